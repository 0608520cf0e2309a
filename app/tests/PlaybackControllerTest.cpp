/*
 * Checks which frames the playback controller asks for, as start frame, count and step, for a
 * given transport state, repeat mode, frame on display and clip length. The model holds state,
 * repeat mode and displayed frame, the controller reads and changes them, and a log or a fake
 * chain listens to the render signal. One table calls the controller directly, others report
 * frames from a second thread and then run the event loop, and another lets the chain play whole
 * runs. The remaining tests cover clip changes, the measured and announced rates and the model's
 * change signals. The model is declared before the controller because the controller is given its
 * address.
 */
#include "PlaybackTestSupport.h"
#include "TestHome.h"

#include "Presentation/Playback/FrameRateController.h"
#include "Presentation/Playback/PlaybackControlModel.h"
#include "Presentation/Playback/PlaybackController.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace {

using PlayerEnums::PlayerState;
using PlayerEnums::RepeatMode;
using Triple = std::tuple<std::uint64_t, std::uint64_t, std::int64_t>;

// Records every render request of a controller.
struct RequestLog {
    explicit RequestLog(PlaybackController& controller)
    {
        // With the controller as context object, an emission on another thread is queued to the
        // controller's thread, so the vector is filled on one thread only. The lambda keeps the
        // address of this log, which must therefore not be copied or moved while connected.
        QObject::connect(&controller, &PlaybackController::renderFrames, &controller,
            [this](std::uint64_t s, std::uint64_t c, std::int64_t step) { requests.emplace_back(s, c, step); });
    }
    std::vector<Triple> requests;
};

class PlaybackControllerTest : public ::testing::Test {
protected:
    // Runs before each test body, so an application object is there before events are processed.
    void SetUp() override { ensureApplication(); }
};

// One row of the direct request table: the situation before the call, then the requests and the
// state it must leave.
struct RequestCase {
    std::string name;
    PlayerState state;
    RepeatMode repeat;
    // No value means that no frame has been displayed yet, which differs from frame 0: PLAY then
    // starts at 0 instead of at 1 in clips longer than one frame.
    std::optional<std::uint64_t> displayed;
    std::uint64_t frameCount;
    // Compared in order and in full, so an extra or repeated request fails the row.
    std::vector<Triple> expected;
    PlayerState finalState;
};

class RequestFramesTable : public ::testing::TestWithParam<RequestCase> {
protected:
    void SetUp() override { ensureApplication(); }
};

// Sets the situation up piece by piece and reads the log straight after the call, without running
// the event loop. The requests must therefore be emitted inside requestFrames on this thread,
// together with any state change it makes.
TEST_P(RequestFramesTable, RequestsTheRunsAndEndsInTheState)
{
    const RequestCase& c = GetParam();
    PlaybackControlModel model;
    PlaybackController controller(&model, nullptr);
    FakeClipInfo clip(c.frameCount, 24.0);
    // Without a clip the state change requests nothing.
    model.setPlayerState(c.state);
    model.setRepeatMode(c.repeat);
    controller.setActiveClipInfo(&clip);
    if (c.displayed) {
        // Set after the clip, because taking on a new clip clears the displayed frame.
        model.setDisplayedFrame(*c.displayed);
    }
    // Connected last, so that requests made while the clip is being set do not enter the
    // comparison.
    RequestLog log(controller);
    controller.requestFrames();
    EXPECT_EQ(log.requests, c.expected);
    EXPECT_EQ(model.playerState(), c.finalState);
}

constexpr auto kOnce = RepeatMode::ONCE;
constexpr auto kRepeat = RepeatMode::REPEAT;
constexpr auto kPingPong = RepeatMode::PINGPONG;

// A run begins next to the frame on display: PLAY on frame 4 of 10 gives {5, 5, 1}, frames 5 to 9,
// and reverse gives {3, 4, -1}, frames 3 to 0. At an end the repeat mode decides: on frame 9 ONCE
// asks for 9 again and stops, REPEAT starts over at 0, and PINGPONG turns with {8, 9, -1}. Steps
// and jumps end in STOP; away from the ends they request the current frame first and then the
// target, as 3 and then 4. Frame 15 of a 10 frame clip is taken as 9, and an empty clip gives no
// request and keeps its state.
INSTANTIATE_TEST_SUITE_P(Table, RequestFramesTable,
    ::testing::Values(RequestCase{"OneFrameClipPlay", PlayerEnums::PLAY, kOnce, std::nullopt, 1, {{0, 1, 1}, {0, 1, 1}},
                          PlayerEnums::STOP},
        RequestCase{"OneFrameClipStop", PlayerEnums::STOP, kOnce, 0, 1, {{0, 1, 1}}, PlayerEnums::STOP},
        RequestCase{
            "OneFrameClipStepBack", PlayerEnums::STEPBACK, kRepeat, 0, 1, {{0, 1, 1}, {0, 1, 1}}, PlayerEnums::STOP},
        RequestCase{"StopWithoutFrame", PlayerEnums::STOP, kOnce, std::nullopt, 10, {{0, 1, 1}}, PlayerEnums::STOP},
        RequestCase{"StopOnFrame", PlayerEnums::STOP, kOnce, 6, 10, {{6, 1, 1}}, PlayerEnums::STOP},
        RequestCase{"StaleFrameBeyondClip", PlayerEnums::STOP, kOnce, 15, 10, {{9, 1, 1}}, PlayerEnums::STOP},
        RequestCase{"ClipWithoutFrames", PlayerEnums::PLAY, kOnce, std::nullopt, 0, {}, PlayerEnums::PLAY},
        RequestCase{"PlayFromFrameZero", PlayerEnums::PLAY, kOnce, 0, 10, {{0, 10, 1}}, PlayerEnums::PLAY},
        RequestCase{"PlayWithoutFrame", PlayerEnums::PLAY, kOnce, std::nullopt, 10, {{0, 10, 1}}, PlayerEnums::PLAY},
        RequestCase{"PlayFromMiddle", PlayerEnums::PLAY, kOnce, 4, 10, {{5, 5, 1}}, PlayerEnums::PLAY},
        RequestCase{"PlayOnLastOnce", PlayerEnums::PLAY, kOnce, 9, 10, {{9, 1, 1}}, PlayerEnums::STOP},
        RequestCase{"PlayOnLastRepeat", PlayerEnums::PLAY, kRepeat, 9, 10, {{0, 10, 1}}, PlayerEnums::PLAY},
        RequestCase{"PlayOnLastPingPong", PlayerEnums::PLAY, kPingPong, 9, 10, {{8, 9, -1}}, PlayerEnums::PLAYREVERSE},
        RequestCase{"ReverseWithoutFrame", PlayerEnums::PLAYREVERSE, kOnce, std::nullopt, 10, {{9, 10, -1}},
            PlayerEnums::PLAYREVERSE},
        RequestCase{
            "ReverseFromMiddle", PlayerEnums::PLAYREVERSE, kOnce, 4, 10, {{3, 4, -1}}, PlayerEnums::PLAYREVERSE},
        RequestCase{"ReverseOnZeroOnce", PlayerEnums::PLAYREVERSE, kOnce, 0, 10, {{0, 1, 1}}, PlayerEnums::STOP},
        RequestCase{
            "ReverseOnZeroRepeat", PlayerEnums::PLAYREVERSE, kRepeat, 0, 10, {{9, 10, -1}}, PlayerEnums::PLAYREVERSE},
        RequestCase{
            "ReverseOnZeroPingPong", PlayerEnums::PLAYREVERSE, kPingPong, 0, 10, {{0, 10, 1}}, PlayerEnums::PLAY},
        RequestCase{"StepForwardOnLast", PlayerEnums::STEPFORWARD, kOnce, 9, 10, {{9, 1, 1}}, PlayerEnums::STOP},
        RequestCase{"StepForward", PlayerEnums::STEPFORWARD, kOnce, 3, 10, {{3, 1, 1}, {4, 1, 1}}, PlayerEnums::STOP},
        RequestCase{"StepForwardWithoutFrame", PlayerEnums::STEPFORWARD, kOnce, std::nullopt, 10,
            {{0, 1, 1}, {0, 1, 1}}, PlayerEnums::STOP},
        RequestCase{"StepBackOnZero", PlayerEnums::STEPBACK, kOnce, 0, 10, {{0, 1, 1}}, PlayerEnums::STOP},
        RequestCase{"StepBack", PlayerEnums::STEPBACK, kOnce, 5, 10, {{5, 1, 1}, {4, 1, -1}}, PlayerEnums::STOP},
        RequestCase{"LastFrame", PlayerEnums::CLIPNEXT, kOnce, 2, 10, {{2, 1, 1}, {9, 1, 1}}, PlayerEnums::STOP},
        RequestCase{"StartFrame", PlayerEnums::CLIPBACK, kOnce, 7, 10, {{7, 1, 1}, {0, 1, 1}}, PlayerEnums::STOP}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return info.param.name; });

// With no clip set, PLAY and an explicit request emit nothing, and a reported frame is dropped
// altogether: it neither counts for the rate nor becomes the model's displayed frame.
TEST_F(PlaybackControllerTest, WithoutAClipNothingIsRequestedAndNoFrameIsHandled)
{
    PlaybackControlModel model;
    PlaybackController controller(&model, nullptr);
    RequestLog log(controller);
    int rates = 0;
    QObject::connect(&controller, &PlaybackController::actualFrameRate, [&rates](double, double) { ++rates; });
    model.setPlayerState(PlayerEnums::PLAY);
    controller.requestFrames();
    controller.onFrameDisplayed(3);
    EXPECT_TRUE(log.requests.empty());
    EXPECT_EQ(rates, 0);
    EXPECT_FALSE(model.displayedFrame().has_value());
}

// A frame number has a meaning only within its clip, so a different clip clears it. The next
// request then starts at frame 0 instead of at 7.
TEST_F(PlaybackControllerTest, ChangingTheClipForgetsTheDisplayedFrame)
{
    PlaybackControlModel model;
    PlaybackController controller(&model, nullptr);
    FakeClipInfo first(10, 24.0);
    FakeClipInfo second(20, 25.0);
    controller.setActiveClipInfo(&first);
    model.setDisplayedFrame(7);
    // Setting the clip that is already active must count as no change and keep frame 7.
    controller.setActiveClipInfo(&first);
    EXPECT_EQ(model.displayedFrame(), std::optional<std::uint64_t>(7));
    controller.setActiveClipInfo(&second);
    EXPECT_FALSE(model.displayedFrame().has_value());
    // Only the explicit request below is to be compared, so the log is connected after both clip
    // changes.
    RequestLog log(controller);
    controller.requestFrames();
    EXPECT_EQ(log.requests, (std::vector<Triple>{{0, 1, 1}}));
}

// A frame reported on another thread; then the queued work runs on this one.
struct ThreadedCase {
    std::string name;
    PlayerState state;
    RepeatMode repeat;
    // The frame number the other thread reports as shown.
    std::uint64_t frame;
    std::vector<Triple> expected;
    PlayerState finalState;
    // No value means the model has forgotten its frame, as it does when a forward loop starts
    // again at 0.
    std::optional<std::uint64_t> displayedAfter;
};

class FrameDisplayedOnOutputThread : public ::testing::TestWithParam<ThreadedCase> {
protected:
    void SetUp() override { ensureApplication(); }
};

// Calls onFrameDisplayed on a second thread, as a render worker does, and checks before and after
// the event loop runs. Nothing may be requested until the loop runs, since model and requests
// belong to the GUI thread.
TEST_P(FrameDisplayedOnOutputThread, QueuesTheNextRun)
{
    const ThreadedCase& c = GetParam();
    PlaybackControlModel model;
    PlaybackController controller(&model, nullptr);
    controller.onSelectedFrameRateChanged(PlayerEnums::FPS_MAX);
    FakeClipInfo clip(5, 24.0);
    model.setPlayerState(c.state);
    model.setRepeatMode(c.repeat);
    controller.setActiveClipInfo(&clip);
    RequestLog log(controller);
    std::thread output([&] { controller.onFrameDisplayed(c.frame); });
    // Joining first means the report is complete and its work queued before the checks, so the
    // outcome does not depend on thread timing.
    output.join();
    EXPECT_TRUE(log.requests.empty()) << "requests must wait for the GUI thread";
    // Runs the queued work on this thread; the requests, the state and the displayed frame are
    // compared only after it.
    QCoreApplication::processEvents();
    EXPECT_EQ(log.requests, c.expected);
    EXPECT_EQ(model.playerState(), c.finalState);
    EXPECT_EQ(model.displayedFrame(), c.displayedAfter);
}

// The clip has frames 0 to 4, so 4 ends a forward run and 0 a backward one. The backward loop puts
// frame 4 in the model and asks for {3, 4, -1}, so 4 itself is not requested again. A turn is
// expected to send the same request twice, which is harmless to a receiver where the last request
// wins. With ONCE the end frame is requested once more as a still and the state becomes STOP;
// frame 2 in the middle requests nothing.
INSTANTIATE_TEST_SUITE_P(Table, FrameDisplayedOnOutputThread,
    ::testing::Values(
        ThreadedCase{"ForwardRepeat", PlayerEnums::PLAY, kRepeat, 4, {{0, 5, 1}}, PlayerEnums::PLAY, std::nullopt},
        ThreadedCase{"BackwardRepeat", PlayerEnums::PLAYREVERSE, kRepeat, 0, {{3, 4, -1}}, PlayerEnums::PLAYREVERSE, 4},
        ThreadedCase{
            "ForwardPingPong", PlayerEnums::PLAY, kPingPong, 4, {{3, 4, -1}, {3, 4, -1}}, PlayerEnums::PLAYREVERSE, 4},
        ThreadedCase{
            "BackwardPingPong", PlayerEnums::PLAYREVERSE, kPingPong, 0, {{0, 5, 1}, {0, 5, 1}}, PlayerEnums::PLAY, 0},
        ThreadedCase{"ForwardOnce", PlayerEnums::PLAY, kOnce, 4, {{4, 1, 1}}, PlayerEnums::STOP, 4},
        ThreadedCase{"BackwardOnce", PlayerEnums::PLAYREVERSE, kOnce, 0, {{0, 1, 1}}, PlayerEnums::STOP, 0},
        ThreadedCase{"MiddleFrameGoesOn", PlayerEnums::PLAY, kRepeat, 2, {}, PlayerEnums::PLAY, 2}),
    [](const ::testing::TestParamInfo<ThreadedCase>& info) { return info.param.name; });

// A frame that failed to draw, reported on the output thread after the frame before it was shown: at the
// clip's ends the run ends, loops or turns as after a frame shown, and the transport keeps the frame shown.
struct NotShownCase {
    std::string name;
    PlayerState state;
    RepeatMode repeat;
    // The frame the model holds as displayed before the failure is reported.
    std::uint64_t shown;
    // The frame reported as not drawn, the next one after the shown frame in the direction of
    // play.
    std::uint64_t failed;
    std::vector<Triple> expected;
    PlayerState finalState;
    std::optional<std::uint64_t> displayedAfter;
};

class FrameNotShownOnOutputThread : public ::testing::TestWithParam<NotShownCase> {
protected:
    void SetUp() override { ensureApplication(); }
};

// Differs from the test for shown frames in that the model already holds a displayed frame, and
// the failed number must not replace it.
TEST_P(FrameNotShownOnOutputThread, EndsTheRunAtTheClipsEnds)
{
    const NotShownCase& c = GetParam();
    PlaybackControlModel model;
    PlaybackController controller(&model, nullptr);
    controller.onSelectedFrameRateChanged(PlayerEnums::FPS_MAX);
    FakeClipInfo clip(5, 24.0);
    model.setPlayerState(c.state);
    model.setRepeatMode(c.repeat);
    controller.setActiveClipInfo(&clip);
    // Must follow the clip, which would clear it, and come before the log, so that only the
    // reaction to the failure is recorded.
    model.setDisplayedFrame(c.shown);
    RequestLog log(controller);
    std::thread output([&] { controller.onFrameNotShown(c.failed); });
    output.join();
    EXPECT_TRUE(log.requests.empty()) << "requests must wait for the GUI thread";
    QCoreApplication::processEvents();
    EXPECT_EQ(log.requests, c.expected);
    EXPECT_EQ(model.playerState(), c.finalState);
    EXPECT_EQ(model.displayedFrame(), c.displayedAfter);
}

// New runs are counted from the frame still on screen, not from the failed one. With 3 shown and 4
// failed, ONCE asks for 3 again and PINGPONG for {2, 3, -1}, frames 2 to 0. With 1 shown and 0
// failed, the turn forward is {2, 3, 1}, frames 2 to 4. Only a forward loop leaves the model
// without a frame, and a failure in the middle changes nothing.
INSTANTIATE_TEST_SUITE_P(Table, FrameNotShownOnOutputThread,
    ::testing::Values(
        NotShownCase{"ForwardOnce", PlayerEnums::PLAY, kOnce, 3, 4, {{3, 1, 1}}, PlayerEnums::STOP, 3},
        NotShownCase{"ForwardRepeat", PlayerEnums::PLAY, kRepeat, 3, 4, {{0, 5, 1}}, PlayerEnums::PLAY, std::nullopt},
        NotShownCase{"ForwardPingPong", PlayerEnums::PLAY, kPingPong, 3, 4, {{2, 3, -1}, {2, 3, -1}},
            PlayerEnums::PLAYREVERSE, 3},
        NotShownCase{"BackwardOnce", PlayerEnums::PLAYREVERSE, kOnce, 1, 0, {{1, 1, 1}}, PlayerEnums::STOP, 1},
        NotShownCase{"BackwardPingPong", PlayerEnums::PLAYREVERSE, kPingPong, 1, 0, {{2, 3, 1}, {2, 3, 1}},
            PlayerEnums::PLAY, 1},
        NotShownCase{"MiddleFrameGoesOn", PlayerEnums::PLAY, kRepeat, 1, 2, {}, PlayerEnums::PLAY, 1}),
    [](const ::testing::TestParamInfo<NotShownCase>& info) { return info.param.name; });

// Runs the event loop until the chain has shown the number of frames.
void runUntil(const FakeChain& chain, std::size_t frames)
{
    // The limit keeps a stalled chain from hanging the test: the wait just ends and the caller's
    // comparison fails on the short list.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (chain.displayed().size() < frames && std::chrono::steady_clock::now() < deadline) {
        // The chain starts its requests from this thread's event loop, so sleeping here instead
        // would let no run begin.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Cuts off what the chain showed beyond the compared part before it was stopped. Taking the
// smaller size keeps resize from padding a short list with zeros, which would look like shown
// frames 0.
std::vector<std::uint64_t> firstFrames(const FakeChain& chain, std::size_t count)
{
    std::vector<std::uint64_t> frames = chain.displayed();
    frames.resize(std::min(frames.size(), count));
    return frames;
}

struct OrderCase {
    std::string name;
    PlayerState start;
    RepeatMode repeat;
    std::vector<std::uint64_t> expected;
};

class FrameOrderAtMaximum : public ::testing::TestWithParam<OrderCase> {
protected:
    void SetUp() override { ensureApplication(); }
};

// Plays whole runs in which each reported end frame leads to the next request, and compares the
// order of frames shown rather than single requests.
TEST_P(FrameOrderAtMaximum, FollowsTheRepeatMode)
{
    const OrderCase& c = GetParam();
    PlaybackControlModel model;
    PlaybackController controller(&model, nullptr);
    controller.onSelectedFrameRateChanged(PlayerEnums::FPS_MAX);
    FakeClipInfo clip(4, 24.0);
    controller.setActiveClipInfo(&clip);
    model.setRepeatMode(c.repeat);
    // Made after the controller so that it is destroyed first, which joins its worker before the
    // controller goes. It must also be connected before the start state is set, as that change
    // sends the first request.
    FakeChain chain(controller);
    model.setPlayerState(c.start);
    runUntil(chain, c.expected.size());
    model.setPlayerState(PlayerEnums::STOP);
    // Joins the worker, so the list no longer grows while it is compared.
    chain.stop();
    EXPECT_EQ(firstFrames(chain, c.expected.size()), c.expected);
}

// Over the frames 0 to 3, the second backward loop begins at 2, because 3 already stands as
// displayed when the loop restarts. In ping-pong the turn at the end shows 3 once, while the turn
// at the start shows 0 twice. ONCE shows 3 a second time, as the still requested on stopping.
INSTANTIATE_TEST_SUITE_P(Table, FrameOrderAtMaximum,
    ::testing::Values(OrderCase{"TwoLoopsForward", PlayerEnums::PLAY, kRepeat, {0, 1, 2, 3, 0, 1, 2, 3}},
        OrderCase{"TwoLoopsBackward", PlayerEnums::PLAYREVERSE, kRepeat, {3, 2, 1, 0, 2, 1, 0, 2, 1, 0}},
        OrderCase{"TwoPingPongCycles", PlayerEnums::PLAY, kPingPong, {0, 1, 2, 3, 2, 1, 0, 0, 1, 2, 3, 2, 1, 0}},
        OrderCase{"OnceStopsAtTheEnd", PlayerEnums::PLAY, kOnce, {0, 1, 2, 3, 3}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

// The second value of the signal is the rate in force; with FPS_MAX it is the largest double, and
// a single reported frame is enough to send it.
TEST_F(PlaybackControllerTest, AtMaximumTheMeasuredRateComesWithTheLargestDouble)
{
    PlaybackControlModel model;
    PlaybackController controller(&model, nullptr);
    controller.onSelectedFrameRateChanged(PlayerEnums::FPS_MAX);
    FakeClipInfo clip(100, 24.0);
    controller.setActiveClipInfo(&clip);
    std::vector<double> active;
    QObject::connect(
        &controller, &PlaybackController::actualFrameRate, &controller,
        [&active](double, double rate) { active.push_back(rate); }, Qt::DirectConnection);
    model.setPlayerState(PlayerEnums::PLAY);
    controller.onFrameDisplayed(1);
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0], std::numeric_limits<double>::max());
}

// The pacing waits before a frame is drawn; the meter stamps the frame when it is on screen. A clock the
// test moves stands for the draws: a slow draw shows in the measured rate, the pacing's period does not.
TEST_F(PlaybackControllerTest, TheRateIsMeasuredFromThePresentsAndThePacingFromItsOwnWaits)
{
    std::atomic<std::int64_t> nowMs{0};
    // Reads the time from the test's variable, so time passes only where the test adds to it and
    // the result is exact.
    const FrameRateController::Clock clock = [&nowMs] {
        return FrameRateController::TimePoint(std::chrono::milliseconds(nowMs.load()));
    };
    PlaybackControlModel model;
    PlaybackController controller(&model, clock, nullptr);
    controller.onSelectedFrameRateChanged(PlayerEnums::FPS_10);
    FakeClipInfo clip(100, 24.0);
    controller.setActiveClipInfo(&clip);
    std::vector<double> measured;
    QObject::connect(
        &controller, &PlaybackController::actualFrameRate, &controller,
        [&measured](double fps, double) { measured.push_back(fps); }, Qt::DirectConnection);
    model.setPlayerState(PlayerEnums::PLAY);
    // Each frame: the pacing (which only reads this clock, so the test moves it to the period's end), then
    // the draw of the given length, then the present.
    std::vector<std::int64_t> presents;
    const auto frame = [&](std::uint64_t number, std::int64_t drawMs) {
        controller.paceFrame();
        nowMs += drawMs;
        // The clock stands still between this stamp and the report, so the controller can only
        // read the same present time.
        presents.push_back(nowMs.load());
        controller.onFrameDisplayed(number);
        // Fills the frame up to 100 ms. For the 605 ms draw this is negative and sets the clock
        // back, which is why the slow frame has to be the last one.
        nowMs += 100 - drawMs; // the rest of the 10 fps period
    };
    // The first pacing ends at once: a period has passed since the controller was made.
    nowMs = 100;
    // Two warm-up frames, then draws of 5, 5 and 605 ms: the last picture comes 700 ms after the one before.
    for (std::uint64_t f = 0; f < 4; ++f)
        frame(f, 5);
    frame(4, 605);
    ASSERT_EQ(measured.size(), 5u);
    // Over the stamps kept after the warm-up (frames 2, 3 and 4), by their present times.
    const double expected = 2.0 * 1000.0 / static_cast<double>(presents[4] - presents[2]);
    // The presents fall at 105, 205, 305, 405 and 1105 ms. Two intervals from 305 to 1105 take 800
    // ms, which gives 2.5 fps, where the pacing periods alone would give 10.
    EXPECT_NEAR(measured.back(), expected, 1e-9) << "presents at " << presents[2] << " and " << presents[4] << " ms";
}

// Before any choice the announced rate is FPS_AUTO. The list holds exactly two entries, so
// selecting a rate only stores it and emitActiveFrameRate is what sends it.
TEST_F(PlaybackControllerTest, AnnouncesTheSelectedRate)
{
    PlaybackControlModel model;
    PlaybackController controller(&model, nullptr);
    std::vector<PlayerEnums::FrameRate> rates;
    QObject::connect(&controller, &PlaybackController::activeFrameRate,
        [&rates](PlayerEnums::FrameRate rate) { rates.push_back(rate); });
    controller.emitActiveFrameRate();
    controller.onSelectedFrameRateChanged(PlayerEnums::FPS_50);
    controller.emitActiveFrameRate();
    EXPECT_EQ(rates, (std::vector<PlayerEnums::FrameRate>{PlayerEnums::FPS_AUTO, PlayerEnums::FPS_50}));
}

// Counts signals over repeated values, then checks reading the state by property name and the text
// for known and unknown states.
TEST_F(PlaybackControllerTest, ModelSignalsOnlyOnChangeAndNamesStates)
{
    PlaybackControlModel model;
    int states = 0;
    int frames = 0;
    QObject::connect(&model, &PlaybackControlModel::playerStateChanged, [&states](PlayerState) { ++states; });
    QObject::connect(&model, &PlaybackControlModel::frameDisplayed, [&frames](std::uint64_t) { ++frames; });
    // A new model is already in STOP, so this sends nothing and only the first PLAY counts.
    model.setPlayerState(PlayerEnums::STOP);
    model.setPlayerState(PlayerEnums::PLAY);
    model.setPlayerState(PlayerEnums::PLAY);
    model.setDisplayedFrame(0);
    model.setDisplayedFrame(0);
    // Clearing sends no frameDisplayed, yet it makes the next 0 a change again, which gives the
    // second frame signal.
    model.resetDisplayedFrame();
    model.setDisplayedFrame(0);
    EXPECT_EQ(states, 1);
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(model.property("playerState").value<PlayerState>(), PlayerEnums::PLAY);
    EXPECT_EQ(PlayerEnums::toString(PlayerEnums::PLAYREVERSE), QStringLiteral("PLAYREVERSE"));
    EXPECT_EQ(PlayerEnums::toString(PlayerEnums::LOOP), QStringLiteral("LOOP"));
    // A value outside the enumeration must give a fixed text.
    EXPECT_EQ(PlayerEnums::toString(static_cast<PlayerState>(42)), QStringLiteral("UNKNOWN"));
}

} // namespace
