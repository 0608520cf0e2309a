/*
 * Checks the queue that runs window-state jobs step by step from the event loop. Tests enqueue
 * jobs whose steps append to a shared log, let events run, and compare the log, the becameIdle
 * signal and the captured warnings. TransitionTestBackend supplies full-screen transitions that
 * begin, end or never settle on demand. Long time-outs are crossed by advancing the sequencer's
 * step clock, not by waiting for them.
 */
#include "StyleSupport.h"
#include "TestHome.h"
#include "TransitionTestBackend.h"

#include "Presentation/MainWindow/WindowStateSequencer.h"
#include "Presentation/MainWindow/WindowSteps.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using DalvQt::MainWindow::WindowStateSequencer;
namespace WindowSteps = DalvQt::MainWindow::WindowSteps;

// Leaves the guard unset, so such a job runs all its steps. The name matters because it appears in
// the time-out warnings.
WindowStateSequencer::Job job(const char* name, std::vector<WindowStateSequencer::Step> steps)
{
    WindowStateSequencer::Job result;
    result.name = QLatin1String(name);
    result.steps = std::move(steps);
    return result;
}

class WindowStateSequencerTest : public ::testing::Test {
protected:
    void SetUp() override { ensureStyledApplication(); }

    // Lets the sequencer's clock run past the step's time-out, then gives it one poll.
    void passTimeout(int timeoutMs)
    {
        // The extra millisecond puts the clock past the limit, not on it. Nothing is evaluated
        // until the event loop runs, so two poll intervals are waited to be sure that one poll
        // falls within them.
        sequencer.advanceStepClockForTesting(timeoutMs + 1);
        QTest::qWait(WindowStateSequencer::kPollIntervalMs * 2);
    }

    // Declared before the sequencer and so destroyed after it; step lambdas write here.
    std::vector<std::string> log;
    WindowStateSequencer sequencer;
};

TEST_F(WindowStateSequencerTest, JobsOfOneTurnRunInOrderFromOneScheduledCall)
{
    QSignalSpy idle(&sequencer, &WindowStateSequencer::becameIdle);
    sequencer.enqueue(job("first", {WindowSteps::call([this] { log.push_back("a1"); }),
                                    WindowSteps::call([this] { log.push_back("a2"); })}));
    sequencer.enqueue(job("second", {WindowSteps::call([this] { log.push_back("b1"); })}));
    EXPECT_TRUE(log.empty()) << "nothing runs inside enqueue";
    EXPECT_FALSE(sequencer.isIdle());
    // Delivers just the queued calls of this sequencer, without timers. That both jobs finish here
    // proves they share one scheduled run, and the single becameIdle shows there is no idle moment
    // between them.
    QCoreApplication::sendPostedEvents(&sequencer, QEvent::MetaCall);
    EXPECT_EQ(log, (std::vector<std::string>{"a1", "a2", "b1"}));
    EXPECT_EQ(idle.count(), 1);
    EXPECT_TRUE(sequencer.isIdle());
}

TEST_F(WindowStateSequencerTest, JobWithoutStepsLeavesAtOnceAndReportsIdle)
{
    QSignalSpy idle(&sequencer, &WindowStateSequencer::becameIdle);
    sequencer.enqueue(job("empty", {}));
    ASSERT_TRUE(idle.wait(1000));
    EXPECT_TRUE(sequencer.isIdle());
}

TEST_F(WindowStateSequencerTest, FalseGuardDropsTheRestOfItsJobOnly)
{
    bool allowed = true;
    // The guard is asked again between steps: g1 runs and turns it false, g2 is dropped, and the
    // unguarded next job still runs n1.
    WindowStateSequencer::Job guarded = job("guarded", {WindowSteps::call([&] {
                                                            log.push_back("g1");
                                                            allowed = false;
                                                        }),
                                                        WindowSteps::call([this] { log.push_back("g2"); })});
    guarded.guard = [&allowed] { return allowed; };
    sequencer.enqueue(std::move(guarded));
    sequencer.enqueue(job("next", {WindowSteps::call([this] { log.push_back("n1"); })}));
    // Creating the spy after enqueue loses no signal, because jobs start only once the event loop
    // runs.
    QSignalSpy idle(&sequencer, &WindowStateSequencer::becameIdle);
    ASSERT_TRUE(idle.wait(1000));
    EXPECT_EQ(log, (std::vector<std::string>{"g1", "n1"}));
}

TEST_F(WindowStateSequencerTest, WaitingStepKeepsTheSequencerBusyUntilDone)
{
    bool done = false;
    WindowStateSequencer::Step wait;
    // A step with a condition but no action: it does nothing itself and merely holds the queue
    // until the condition is true.
    wait.isDone = [&done] { return done; };
    sequencer.enqueue(job("wait", {wait, WindowSteps::call([this] { log.push_back("after"); })}));
    QTest::qWait(250);
    EXPECT_FALSE(sequencer.isIdle());
    EXPECT_TRUE(log.empty());
    done = true;
    QSignalSpy idle(&sequencer, &WindowStateSequencer::becameIdle);
    ASSERT_TRUE(idle.wait(10000));
    EXPECT_EQ(log, (std::vector<std::string>{"after"}));
    EXPECT_TRUE(sequencer.isIdle());
}

TEST_F(WindowStateSequencerTest, EnterFullScreenThatNeverSettlesTimesOutWithTheJobName)
{
    TransitionTestBackend backend;
    QWidget window;
    window.show();
    // The backend withholds the settled state only. QWidget still reports full screen once asked,
    // which is how the test knows the action ran.
    backend.refuseFullScreen(window);
    QtMessageCapture capture;
    sequencer.enqueue(job("enter for ever", {WindowSteps::enterFullScreen(window),
                                             WindowSteps::call([this] { log.push_back("next"); })}));
    ASSERT_TRUE(QTest::qWaitFor([&window] { return window.isFullScreen(); }, 10000)) << "the step's action ran";
    // The refused state keeps the step waiting: the next one must not start.
    QTest::qWait(250);
    EXPECT_TRUE(log.empty());
    // The expected warning contains 8000 ms, so this test also pins the value of
    // kFullScreenTimeoutMs.
    passTimeout(WindowSteps::kFullScreenTimeoutMs);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !log.empty(); }, 10000));
    EXPECT_EQ(capture.warnings(),
              QStringList{"WindowStateSequencer: \"enter for ever\" - step timed out after 8000 ms, moving on."});
}

TEST_F(WindowStateSequencerTest, StepWaitsForAnotherWindowsTransitionToEnd)
{
    TransitionTestBackend backend;
    QWidget other;
    // The step touches no window at all, yet it has to wait: a transition anywhere holds back the
    // start of the next step.
    backend.beginTransition(other);
    sequencer.enqueue(job("after transition", {WindowSteps::call([this] { log.push_back("ran"); })}));
    QTest::qWait(250);
    EXPECT_TRUE(log.empty());
    QtMessageCapture capture;
    backend.endTransition(other);
    // The end notice posts an evaluation: no poll needed.
    QCoreApplication::sendPostedEvents(&sequencer, QEvent::MetaCall);
    EXPECT_EQ(log, (std::vector<std::string>{"ran"}));
    EXPECT_TRUE(capture.warnings().isEmpty());
}

TEST_F(WindowStateSequencerTest, TransitionThatNeverSettlesDelaysTheStepByItsTimeoutOnly)
{
    TransitionTestBackend backend;
    QWidget other;
    backend.beginTransition(other);
    QtMessageCapture capture;
    sequencer.enqueue(job("impatient", {WindowSteps::call([this] { log.push_back("ran"); })}));
    QTest::qWait(250);
    EXPECT_TRUE(log.empty());
    // Here the wait before a step's start runs out, not the step itself. The step is still
    // executed, and the warning says so instead of reporting a step time-out.
    passTimeout(4000);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !log.empty(); }, 10000));
    EXPECT_EQ(capture.warnings(),
              QStringList{"WindowStateSequencer: \"impatient\" - starting although a full-screen transition never "
                          "settled."});
}

TEST_F(WindowStateSequencerTest, MoveToDisplayReappliesTheGeometryOnEveryPollUntilItHolds)
{
    QWidget window;
    window.setGeometry(10, 10, 200, 100);
    window.show();
    const QRect target(300, 200, 400, 300);
    int asked = 0; // the window system moves the window back for the first few polls
    // The target is supplied by a callable, which the test uses to play the window system. On
    // calls 1 to 5 it puts the window back at (10, 10, 200, 100), whose centre (109, 59) lies
    // outside the target; from call 6 on the requested geometry can hold and the step ends.
    sequencer.enqueue(job("move", {WindowSteps::moveToDisplay(window, [&] {
                                       ++asked;
                                       if (asked < 6) {
                                           window.setGeometry(10, 10, 200, 100);
                                       }
                                       return target;
                                   })}));
    QSignalSpy idle(&sequencer, &WindowStateSequencer::becameIdle);
    ASSERT_TRUE(idle.wait(3000));
    EXPECT_GE(asked, 6);
    // Only the centre is compared, so a platform that adjusts the exact geometry still passes.
    EXPECT_TRUE(target.contains(window.geometry().center()));
}

TEST_F(WindowStateSequencerTest, StepsOfADestroyedWindowDoNothingAndCountAsDone)
{
    auto window = std::make_unique<QWidget>();
    window->show();
    sequencer.enqueue(job("gone", {WindowSteps::enterFullScreen(*window), WindowSteps::exitFullScreen(*window),
                                   WindowSteps::call([this] { log.push_back("end"); })}));
    // The window dies between enqueue and the first run. The steps were given a reference, so they
    // have to notice the destruction themselves and count as done.
    window.reset();
    QSignalSpy idle(&sequencer, &WindowStateSequencer::becameIdle);
    ASSERT_TRUE(idle.wait(1000));
    EXPECT_EQ(log, (std::vector<std::string>{"end"}));
}

TEST_F(WindowStateSequencerTest, DestroyedSequencerIsReplacedAndItsHandlerCleared)
{
    WindowStateSequencer* first = WindowStateSequencer::instance();
    EXPECT_EQ(first->parent(), QCoreApplication::instance());
    EXPECT_EQ(WindowStateSequencer::instance(), first);
    delete first;
    WindowStateSequencer* second = WindowStateSequencer::instance();
    // Comparing with first would prove nothing, since the new object may get the same address.
    // Running a job on it is the real check.
    ASSERT_NE(second, nullptr);
    QSignalSpy idle(second, &WindowStateSequencer::becameIdle);
    second->enqueue(job("fresh", {}));
    EXPECT_TRUE(idle.wait(1000));
}

} // namespace
