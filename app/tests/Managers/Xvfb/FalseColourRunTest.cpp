#include "Managers/ViewerManager.h"
#include "Presentation/Viewer/VulkanRendererWrapper.h"
#include "ShownApplication.h"
#include "TestHome.h"
#include "Utils/AppPaths.h"

#include <QAction>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

// False colour switched on over a still frame of the default (Tonra4) clip: the still is shown again so its log
// signal reaches the false colour, which is then drawn without any frame being played.
TEST(FalseColourRun, SwitchedOnOverAStillFrameItIsDrawn)
{
    TestHome home;
    AppTestSupport::ShownApplication app;
    ASSERT_TRUE(app.build(AppTestSupport::ShownApplication::Look::Styled));
    auto& window = app.window;
    auto& builder = app.builder;
    auto* viewer = builder->findChild<ViewerManager*>();
    auto* wrapper = builder->findChild<VulkanRendererWrapper*>();
    ASSERT_TRUE(viewer && wrapper);
    std::vector<std::uint64_t> frames;
    QObject::connect(
        viewer, &ViewerManager::frameDisplayed, window.get(), [&frames](std::uint64_t f) { frames.push_back(f); },
        Qt::QueuedConnection);
    ASSERT_TRUE(app.show(1600, 1000));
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

    EXPECT_EQ(app.end(), 0);
}
