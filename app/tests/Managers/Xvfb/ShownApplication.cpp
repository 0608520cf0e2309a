/*
 * Brings up the main window and its builder for a test and takes them down again. A test calls
 * build, then show, then end, since the later steps use the objects build creates. A failed step
 * records a test failure and returns false.
 */
#include "ShownApplication.h"

#include "Core/EmbeddedResources.h"
#include "Presentation/Style/CustomStyle.h"
#include "TestHome.h"
#include "Utils/AppPaths.h"
#include "Utils/AppSettings.h"
#include "Utils/UiHelpers.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace AppTestSupport {

bool ShownApplication::build(Look look, const std::function<void()>& beforeSetup)
{
    registerEmbeddedResources();
    ensureApplication();
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        ADD_FAILURE() << "the window tests need the xcb platform, not " << QGuiApplication::platformName().toStdString();
        return false;
    }
    if (look == Look::Styled) {
        QApplication::setStyle(new CustomStyle);
        QApplication::setPalette(QApplication::style()->standardPalette());
        loadApplicationFonts();
    }
    // This version was welcomed already: no modal box over the viewer.
    AppSettings::setLastWelcomeVersion(QLatin1String(AppPaths::kVersion));
    window = std::make_unique<DalvMainWindow>();
    builder = std::make_unique<ApplicationBuilder>();
    builder->build();
    // Runs before the builder is given the window.
    if (beforeSetup)
        beforeSetup();
    builder->setup(window.get());
    return true;
}

bool ShownApplication::show(int width, int height)
{
    window->resize(width, height);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) {
        ADD_FAILURE() << "the window was not exposed";
        return false;
    }
    return true;
}

int ShownApplication::quit()
{
    // A quit() before exec() has no effect, so a zero timer delivers it inside the loop.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    return QCoreApplication::exec();
}

void ShownApplication::destroy()
{
    // The builder goes first, as setup() handed it a raw pointer to the window.
    builder.reset();
    window.reset();
}

int ShownApplication::end()
{
    // With no builder, as after a failed platform check, the loop is skipped and the code is 0.
    const int code = builder ? quit() : 0;
    destroy();
    return code;
}

QAction* ShownApplication::action(const char* name) const
{
    // The builder's action wins over the window's of the same name; null if neither has one.
    auto* found = builder->findChild<QAction*>(QLatin1String(name));
    return found != nullptr ? found : window->findChild<QAction*>(QLatin1String(name));
}

} // namespace AppTestSupport
