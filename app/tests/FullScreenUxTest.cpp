/*
 * Checks the full-screen behaviour that installFullScreenUx gives a main window: the menu bar
 * folds to a maximum height of 0, the top edge brings it back, and an escape shortcut comes and
 * goes with full screen. The fixture shows one window with the behaviour installed, and its
 * helpers look up the watcher and the shortcut by object name at each call. Pointer tests move the
 * cursor and then poll the revealer directly, so no result hangs on timing. A parameterised suite
 * at the end checks how the maximized and full-screen bits are taken off a widget and put back.
 */
#include "StyleSupport.h"

#include "Presentation/MainWindow/FullScreenUx.h"
#include "Presentation/MainWindow/FullScreenUxWatcher.h"
#include "Presentation/MainWindow/MenuBarRevealer.h"
#include "Presentation/MainWindow/WindowStateSequencer.h"

#include <QCoreApplication>
#include <QCursor>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

namespace {

using namespace DalvQt::MainWindow;

class FullScreenUxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureStyledApplication();
        delete WindowStateSequencer::instance(); // a fresh one, registered with the bridge
        window = std::make_unique<QMainWindow>();
        window->setCentralWidget(new QLabel(QStringLiteral("centre")));
        window->menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("Quit"));
        window->setGeometry(0, 0, 640, 480);
        installFullScreenUx(*window);
        window->show();
        // A fatal failure here makes gtest skip the test body, so the tests can count on an
        // exposed window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    FullScreenUxWatcher* watcher() const
    {
        return window->findChild<FullScreenUxWatcher*>(QLatin1String(FullScreenUxWatcher::kObjectName),
                                                       Qt::FindDirectChildrenOnly);
    }
    // Null outside full screen, so the tests also use it to see that the shortcut has gone.
    QShortcut* escape() const { return window->findChild<QShortcut*>(QLatin1String(FullScreenUxWatcher::kEscapeName)); }
    int barMaximum() const { return window->menuBar()->maximumHeight(); }

    // Needs a live revealer, so call it only in full screen and with a visible menu bar.
    void pointAt(int dy)
    {
        QCursor::setPos(window->geometry().left() + 50, window->geometry().top() + dy);
        watcher()->revealer()->pollMenuBar();
    }

    std::unique_ptr<QMainWindow> window;
};

TEST_F(FullScreenUxTest, InstallingTwiceKeepsOneWatcher)
{
    installFullScreenUx(*window);
    EXPECT_EQ(window->findChildren<FullScreenUxWatcher*>().size(), 1);
    EXPECT_EQ(escape(), nullptr);
}

TEST_F(FullScreenUxTest, FullScreenFoldsTheMenuBarAndTheTopEdgeRevealsIt)
{
    // A native menu bar is drawn outside the window by the platform, so its height would say
    // nothing about folding.
    ASSERT_FALSE(window->menuBar()->isNativeMenuBar());
    const int before = barMaximum();
    window->showFullScreen();
    ASSERT_NE(watcher()->revealer(), nullptr);
    ASSERT_NE(escape(), nullptr);
    EXPECT_EQ(escape()->key(), QKeySequence(Qt::Key_Escape));
    EXPECT_EQ(escape()->context(), Qt::WindowShortcut);
    EXPECT_EQ(barMaximum(), 0);

    const int barHeight = window->menuBar()->sizeHint().height();
    // Opening and closing have different limits: a folded bar opens at 3 pixels or less, an open
    // one stays until the pointer has passed its whole height. Otherwise it would fold on the way
    // to a menu.
    pointAt(4);
    EXPECT_EQ(barMaximum(), 0) << "4 pixels down is not yet the edge";
    pointAt(3);
    EXPECT_EQ(barMaximum(), before);
    window->menuBar()->resize(window->menuBar()->width(), barHeight);
    pointAt(barHeight);
    EXPECT_EQ(barMaximum(), before) << "stays while the pointer is on the bar";
    pointAt(barHeight + 1);
    EXPECT_EQ(barMaximum(), 0);
    pointAt(2);
    EXPECT_EQ(barMaximum(), before);
    // One pixel down would count as the edge, so only the position to the right of the window can
    // fold the bar.
    QCursor::setPos(window->geometry().right() + 20, window->geometry().top() + 1);
    watcher()->revealer()->pollMenuBar();
    EXPECT_EQ(barMaximum(), 0) << "outside the window";
}

TEST_F(FullScreenUxTest, OpenMenuKeepsTheBarAsItIs)
{
    window->showFullScreen();
    pointAt(1);
    const int revealed = barMaximum();
    ASSERT_NE(revealed, 0);
    QMenu popup;
    popup.addAction(QStringLiteral("item"));
    popup.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 1000));
    // Far below the bar, this poll would fold it but for the popup; the same call does so once the
    // popup is closed.
    pointAt(300);
    EXPECT_EQ(barMaximum(), revealed);
    popup.close();
    pointAt(300);
    EXPECT_EQ(barMaximum(), 0);
}

TEST_F(FullScreenUxTest, LeavingFullScreenGivesTheFoldedBarItsHeightBack)
{
    const int before = barMaximum();
    window->showFullScreen();
    EXPECT_EQ(barMaximum(), 0);
    window->showNormal();
    EXPECT_EQ(barMaximum(), before);
    EXPECT_EQ(watcher()->revealer(), nullptr);
    // A deferred deletion takes effect only when its event is delivered, and no event loop runs
    // here, so the pending events are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(escape(), nullptr);
}

TEST_F(FullScreenUxTest, HiddenMenuBarGetsNoRevealerButEscapeStillWorks)
{
    window->menuBar()->hide();
    window->showFullScreen();
    EXPECT_EQ(watcher()->revealer(), nullptr);
    ASSERT_NE(escape(), nullptr);
    // A Qt::WindowShortcut fires only while its window is active.
    window->activateWindow();
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !window->isFullScreen(); }, 2000));
    EXPECT_TRUE(WindowStateSequencer::instance()->isIdle());
}

TEST_F(FullScreenUxTest, InstallOnAWindowAlreadyInFullScreenStartsTheBehaviour)
{
    QMainWindow other;
    other.menuBar()->addMenu(QStringLiteral("&Edit"));
    other.showFullScreen();
    // The change to full screen is already over, so the installation itself has to pick up the
    // current state.
    installFullScreenUx(other);
    EXPECT_NE(other.findChild<QShortcut*>(QLatin1String(FullScreenUxWatcher::kEscapeName)), nullptr);
    EXPECT_EQ(other.menuBar()->maximumHeight(), 0);
}

// In each row, left and taken together give before again, which is why the round trip can be
// checked against left | taken.
struct StripCase {
    const char* name;
    Qt::WindowStates before;
    Qt::WindowStates taken;
    Qt::WindowStates left;
};

class StripTest : public FullScreenUxTest, public ::testing::WithParamInterface<StripCase> {};

TEST_P(StripTest, TakesOffOnlyMaximizedAndFullScreenAndPutsThemBack)
{
    const StripCase& c = GetParam();
    QWidget widget;
    widget.setWindowState(c.before);
    EXPECT_EQ(stripMaximizedAndFullScreen(widget), c.taken);
    EXPECT_EQ(widget.windowState(), c.left);
    widget.show();
    reapplyMaximizedAndFullScreen(widget, c.taken);
    EXPECT_EQ(widget.windowState(), c.left | c.taken);
}

INSTANTIATE_TEST_SUITE_P(
    States, StripTest,
    ::testing::Values(StripCase{"Normal", Qt::WindowNoState, Qt::WindowNoState, Qt::WindowNoState},
                      StripCase{"Maximized", Qt::WindowMaximized, Qt::WindowMaximized, Qt::WindowNoState},
                      StripCase{"MaximizedFullScreen", Qt::WindowMaximized | Qt::WindowFullScreen,
                                Qt::WindowMaximized | Qt::WindowFullScreen, Qt::WindowNoState},
                      StripCase{"FullScreenActive", Qt::WindowFullScreen | Qt::WindowActive, Qt::WindowFullScreen,
                                Qt::WindowActive}),
    [](const ::testing::TestParamInfo<StripCase>& info) { return std::string(info.param.name); });

} // namespace
