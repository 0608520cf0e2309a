/*
 * Takes a real DalvMainWindow through full screen on an X server: in by the menu action, to the
 * top edge for the menu bar, and out with Escape. The fixture skips on platforms other than xcb
 * and starts openbox when it is found; without a running window manager the check on the exact
 * screen geometry is left out. The test only moves the cursor and leaves it to the running program
 * to notice, so each step waits for its result with a time limit.
 */
#include "StyleSupport.h"
#include "TestHome.h"

#include "Presentation/MainWindow/DalvMainWindow.h"
#include "Presentation/MainWindow/WindowStateSequencer.h"

#include <QAction>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using DalvQt::MainWindow::WindowStateSequencer;

// Under a real X server (Xvfb), with openbox as window manager when it is installed.
class FullScreenWindowSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureStyledApplication();
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            GTEST_SKIP() << "needs the xcb platform";
        }
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (!openbox.isEmpty()) {
            windowManager.start(openbox, {QStringLiteral("--sm-disable")});
            ASSERT_TRUE(windowManager.waitForStarted(5000));
            // It has taken over the screen once it frames a window (or it has gone).
            QWidget probe;
            probe.resize(200, 100);
            probe.show();
            // Frame margins stay null until a window manager decorates the probe. If openbox
            // exits, the wait ends too and the setup goes on; the test later sees from the process
            // state that no manager is there.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return !probe.windowHandle()->frameMargins().isNull() || windowManager.state() != QProcess::Running;
                },
                30000))
                << "openbox does not frame windows";
        }
        delete WindowStateSequencer::instance();
    }
    void TearDown() override
    {
        // TearDown also runs after a skip in SetUp, when no process was started.
        if (windowManager.state() != QProcess::NotRunning) {
            windowManager.terminate();
            windowManager.waitForFinished(5000);
        }
    }

    static QString screenshotPath()
    {
        const QString folder = qEnvironmentVariableIsSet("TEST_TMPDIR") ? qEnvironmentVariable("TEST_TMPDIR")
                                                                         : QDir::tempPath();
        QDir().mkpath(folder);
        return folder + QStringLiteral("/dalv-fullscreen-revealer.png");
    }

    TestHome home;
    QProcess windowManager;
};

TEST_F(FullScreenWindowSystemTest, MenuTogglesFullScreenTheTopEdgeRevealsTheBarAndEscapeLeaves)
{
    DalvMainWindow window;
    window.restoreSettings();
    window.show();
    window.applyRestoredWindowState();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 30000));
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window, 15000));
    const QRect screen = window.screen()->geometry();

    window.findChild<QAction*>(QStringLiteral("FullScreenAction"))->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isFullScreen(); }, 15000));
    // The window can report full screen while the sequencer still has steps to do, so the test
    // waits for both before it measures anything.
    ASSERT_TRUE(QTest::qWaitFor([] { return WindowStateSequencer::instance()->isIdle(); }, 20000));
    if (windowManager.state() == QProcess::Running) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.geometry() == screen; }, 15000))
            << "geometry " << window.geometry().width() << "x" << window.geometry().height();
    }
    QMenuBar* bar = window.menuBar();
    EXPECT_TRUE(QTest::qWaitFor([bar] { return bar->height() == 0; }, 15000)) << "the bar folds away";

    QCursor::setPos(window.geometry().left() + 200, window.geometry().top() + 1);
    ASSERT_TRUE(QTest::qWaitFor([bar] { return bar->height() > 0; }, 15000)) << "the top edge reveals the bar";
    // Gives the revealed bar time to be painted before the screen is grabbed. The picture is for a
    // person to look at: the test checks that it was saved, not what it shows.
    QTest::qWait(200);
    const QPixmap shot = window.screen()->grabWindow(0);
    EXPECT_TRUE(shot.save(screenshotPath())) << screenshotPath().toStdString();

    QCursor::setPos(window.geometry().left() + 200, window.geometry().top() + 400);
    EXPECT_TRUE(QTest::qWaitFor([bar] { return bar->height() == 0; }, 15000)) << "and folds it again further down";

    // The key reaches the shortcut only in an active window, and activation may have been lost
    // since the start.
    window.activateWindow();
    QTest::keyClick(&window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isFullScreen(); }, 15000));
    EXPECT_TRUE(QTest::qWaitFor([bar] { return bar->height() > 0; }, 15000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.geometry() != screen; }, 15000));
}

} // namespace
