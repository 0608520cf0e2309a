/*
 * Checks the full-screen queries and the transition handler in two settings: with plain Qt window
 * states, where no transition is ever reported, and with a test backend that begins and ends
 * transitions on demand. The handler is shared by the whole process, so a newly set one replaces
 * the last.
 */
#include "StyleSupport.h"
#include "TransitionTestBackend.h"

#include "Presentation/MainWindow/NativeWindowBridge.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using namespace DalvQt::MainWindow;

class NativeWindowBridgeTest : public ::testing::Test {
protected:
    void SetUp() override { ensureStyledApplication(); }
    // The handlers capture locals of the test by reference, so none may stay installed after it
    // ends.
    void TearDown() override { setFullScreenTransitionChangedHandler({}); }
};

TEST_F(NativeWindowBridgeTest, OffTheNativePlatformQtsWindowStatesAnswer)
{
    int calls = 0;
    setFullScreenTransitionChangedHandler([&calls] { ++calls; });
    QWidget window;
    window.show();
    disableWindowManagerAnimations(window);
    EXPECT_FALSE(isNativeFullScreen(window));
    window.showFullScreen();
    EXPECT_TRUE(isNativeFullScreen(window));
    EXPECT_FALSE(isFullScreenTransitionInFlight(window));
    EXPECT_FALSE(anyFullScreenTransitionInFlight());
    window.showNormal();
    EXPECT_FALSE(isNativeFullScreen(window));
    EXPECT_FALSE(anyMouseButtonPressed());
    // Leaves time for a queued call to arrive before the count is checked.
    QTest::qWait(20);
    EXPECT_EQ(calls, 0) << "the handler is stored, never called";
}

TEST_F(NativeWindowBridgeTest, BackendReportsEachTransitionNoticeToTheLastHandler)
{
    TransitionTestBackend backend;
    int first = 0;
    int second = 0;
    setFullScreenTransitionChangedHandler([&first] { ++first; });
    setFullScreenTransitionChangedHandler([&second] { ++second; });
    QWidget window;
    backend.beginTransition(window);
    backend.beginTransition(window); // a repeated will-enter notice
    EXPECT_TRUE(isFullScreenTransitionInFlight(window));
    EXPECT_TRUE(anyFullScreenTransitionInFlight());
    backend.endTransition(window);
    EXPECT_FALSE(anyFullScreenTransitionInFlight());
    EXPECT_EQ(first, 0);
    // Two begin notices and one end make 3; the repeated begin is passed on, yet a single end
    // finishes the transition.
    EXPECT_EQ(second, 3);
    setFullScreenTransitionChangedHandler({});
    backend.beginTransition(window);
    EXPECT_EQ(second, 3);
    backend.endTransition(window);
}

} // namespace
