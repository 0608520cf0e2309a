#include "Core/EmbeddedResources.h"
#include "Managers/ApplicationBuilder.h"
#include "Managers/ViewerManager.h"
#include "Presentation/MainWindow/DalvMainWindow.h"
#include "Presentation/Style/CustomStyle.h"
#include "Presentation/Viewer/VulkanRendererWrapper.h"
#include "TestHome.h"
#include "Utils/AppPaths.h"
#include "Utils/AppSettings.h"
#include "Utils/UiHelpers.h"

#include <QAction>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

// False colour switched on over a still frame of the default (Tonra4) clip: the still is shown again so its log
// signal reaches the false colour, which is then drawn without any frame being played.
TEST(FalseColourRun, SwitchedOnOverAStillFrameItIsDrawn)
{
    TestHome home;
    registerEmbeddedResources();
    ensureApplication();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QApplication::setStyle(new CustomStyle);
    loadApplicationFonts();
    AppSettings::setLastWelcomeVersion(QLatin1String(AppPaths::kVersion));

    auto window = std::make_unique<DalvMainWindow>();
    auto builder = std::make_unique<ApplicationBuilder>();
    builder->build();
    builder->setup(window.get());
    auto* viewer = builder->findChild<ViewerManager*>();
    auto* wrapper = builder->findChild<VulkanRendererWrapper*>();
    ASSERT_TRUE(viewer && wrapper);
    std::vector<std::uint64_t> frames;
    QObject::connect(
        viewer, &ViewerManager::frameDisplayed, window.get(), [&frames](std::uint64_t f) { frames.push_back(f); },
        Qt::QueuedConnection);
    window->resize(1600, 1000);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frames.empty(); }, 60000));
    QAction* falseColour = nullptr;
    for (QAction* action : window->findChildren<QAction*>())
        if (action->objectName() == QStringLiteral("FalseColourAction"))
            falseColour = action;
    ASSERT_NE(falseColour, nullptr);
    EXPECT_FALSE(wrapper->falseColourShown());
    falseColour->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return wrapper->falseColourShown(); }, 20000))
        << "false colour was not drawn over the still frame";
    falseColour->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !wrapper->falseColourShown(); }, 20000));

    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    builder.reset();
    window.reset();
}
