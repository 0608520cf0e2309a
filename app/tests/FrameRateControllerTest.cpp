#include "PlaybackTestSupport.h"
#include "TestHome.h"

#include "Presentation/Playback/FrameRateController.h"
#include "Presentation/Playback/PlaybackControlModel.h"
#include "Presentation/Playback/PlaybackController.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using PlayerEnums::FrameRate;

struct PeriodCase {
    FrameRate rate;
    std::int64_t periodUs;
};

class PeriodTable : public ::testing::TestWithParam<PeriodCase> { };

TEST_P(PeriodTable, GivesThePeriodOfTheRate)
{
    FrameRateController controller(nullptr);
    controller.setFrameRate(GetParam().rate);
    EXPECT_EQ(controller.periodUs(), GetParam().periodUs);
}

// Auto without a clip and Maximum never wait.
INSTANTIATE_TEST_SUITE_P(AllRates, PeriodTable,
    ::testing::Values(PeriodCase{PlayerEnums::FPS_1, 1000000}, PeriodCase{PlayerEnums::FPS_2, 500000},
        PeriodCase{PlayerEnums::FPS_5, 200000}, PeriodCase{PlayerEnums::FPS_10, 100000},
        PeriodCase{PlayerEnums::FPS_23_976, 41708}, PeriodCase{PlayerEnums::FPS_24, 41666},
        PeriodCase{PlayerEnums::FPS_25, 40000}, PeriodCase{PlayerEnums::FPS_29_97, 33366},
        PeriodCase{PlayerEnums::FPS_30, 33333}, PeriodCase{PlayerEnums::FPS_48, 20833},
        PeriodCase{PlayerEnums::FPS_50, 20000}, PeriodCase{PlayerEnums::FPS_59_94, 16683},
        PeriodCase{PlayerEnums::FPS_60, 16666}, PeriodCase{PlayerEnums::FPS_90, 11111},
        PeriodCase{PlayerEnums::FPS_96, 10416}, PeriodCase{PlayerEnums::FPS_120, 8333},
        PeriodCase{PlayerEnums::FPS_AUTO, 0}, PeriodCase{PlayerEnums::FPS_MAX, 0}));

struct ClipRateCase {
    std::string name;
    double clipRate;
    std::int64_t periodUs;
};

class ClipRates : public ::testing::TestWithParam<ClipRateCase> {
protected:
    void SetUp() override { ensureApplication(); }
};

TEST_P(ClipRates, AutoPacesOnlyUsableRates)
{
    SteppingClock clock;
    FrameRateController controller(clock.clock(), nullptr);
    FakeClipInfo clip(10, GetParam().clipRate);
    controller.setActiveClipInfo(&clip);
    EXPECT_EQ(controller.periodUs(), GetParam().periodUs);
    if (GetParam().periodUs == 0) {
        const int before = clock.readings;
        controller.waitForNextFrame();
        EXPECT_EQ(clock.readings - before, 1) << "returns at once";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ClipRates,
    ::testing::Values(ClipRateCase{"Rate24", 24.0, 41666}, ClipRateCase{"Zero", 0.0, 0},
        ClipRateCase{"Negative", -25.0, 0}, ClipRateCase{"NotANumber", std::nan(""), 0},
        ClipRateCase{"Infinite", std::numeric_limits<double>::infinity(), 0},
        ClipRateCase{"BeyondTheMicrosecondRange", 1e-300, 0}, ClipRateCase{"Smallest", 5e-324, 0},
        ClipRateCase{"HalfFrameClampedToOneSecond", 0.5, 1000000}),
    [](const ::testing::TestParamInfo<ClipRateCase>& info) { return info.param.name; });

TEST(FrameRateControllerTest, ALateFrameTakesOneReadingAndStartsTheNextPeriodAfterTheLoop)
{
    SteppingClock clock;
    FrameRateController controller(clock.clock(), nullptr);
    controller.setFrameRate(PlayerEnums::FPS_24);
    clock.now += 50ms;
    clock.readings = 0;
    controller.waitForNextFrame();
    EXPECT_EQ(clock.readings, 2);
    EXPECT_EQ(controller.periodStart(), clock.last);
}

TEST(FrameRateControllerTest, AnEarlyFrameWaitsOutThePeriod)
{
    SteppingClock clock;
    FrameRateController controller(clock.clock(), nullptr);
    const auto start = controller.periodStart();
    controller.setFrameRate(PlayerEnums::FPS_24);
    clock.step = 10ms;
    clock.readings = 0;
    controller.waitForNextFrame();
    // Readings at 10, 20, 30, 40 and 50 ms end the loop at the first one past 41.666 ms; one more
    // starts the next period.
    EXPECT_EQ(clock.readings, 6);
    EXPECT_EQ(controller.periodStart(), clock.last);
    EXPECT_EQ(controller.periodStart() - start, 60ms);
}

// On the steady clock the wait still lasts the whole period but sleeps through it: a spinning
// wait used a core for the whole period.
// Both the pacing on its own and the one the application's playback controller makes.
TEST(FrameRateControllerTest, TheSteadyClocksWaitLastsThePeriodAsleep)
{
    PlaybackControlModel model;
    PlaybackController playback(&model, nullptr);
    FrameRateController alone(nullptr);
    for (FrameRateController* controller : {&alone, playback.frameRateController()}) {
        const char* const which = controller == &alone ? "on its own" : "of the playback controller";
        controller->setFrameRate(PlayerEnums::FPS_10);
        const auto cpu = [] {
            timespec t{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
        };
        controller->waitForNextFrame();
        const auto start = controller->periodStart();
        const auto cpuStart = cpu();
        controller->waitForNextFrame();
        const auto cpuUsed = cpu() - cpuStart;
        EXPECT_GE(controller->periodStart() - start, 100ms) << which;
        EXPECT_LT(cpuUsed, 30ms) << "a wait of 100 ms used " << std::chrono::duration<double, std::milli>(cpuUsed).count()
                                 << " ms of CPU, pacing " << which;
    }
}

TEST(FrameRateControllerTest, MaximumAndAutoWithoutAClipNeverSpin)
{
    for (FrameRate rate : {PlayerEnums::FPS_MAX, PlayerEnums::FPS_AUTO}) {
        SteppingClock clock;
        clock.step = 0ns;
        FrameRateController controller(clock.clock(), nullptr);
        controller.setFrameRate(rate);
        clock.readings = 0;
        controller.waitForNextFrame();
        EXPECT_EQ(clock.readings, 1) << rate;
    }
}

TEST(FrameRateControllerTest, AnotherRateKeepsThePeriodStart)
{
    SteppingClock clock;
    FrameRateController controller(clock.clock(), nullptr);
    controller.setFrameRate(PlayerEnums::FPS_24);
    const auto start = controller.periodStart();
    controller.setFrameRate(PlayerEnums::FPS_60);
    EXPECT_EQ(controller.periodStart(), start);
    EXPECT_EQ(controller.periodUs(), 16666);
}

TEST(FrameRateControllerTest, UnknownRatesAreRefusedWithoutThrowingWhereFramesArePaced)
{
    ensureApplication();
    FrameRateController controller(nullptr);
    controller.setFrameRate(PlayerEnums::FPS_25);
    QtMessageCapture capture;
    controller.setFrameRate(static_cast<FrameRate>(18));
    controller.setFrameRate(static_cast<FrameRate>(-1));
    EXPECT_EQ(controller.selectedFrameRate(), PlayerEnums::FPS_25);
    EXPECT_EQ(controller.periodUs(), 40000);
    EXPECT_EQ(controller.framesPerSecond(), 25.0);
    EXPECT_EQ(capture.warnings().size(), 2);
    try {
        (void)controller.framesPerSecond(static_cast<FrameRate>(18));
        FAIL() << "an unknown rate was accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Unknown frame rate!");
    }
}

TEST(FrameRateControllerTest, AutoFollowsTheClipAndANullClipKeepsThePeriod)
{
    ensureApplication();
    FrameRateController controller(nullptr);
    EXPECT_EQ(controller.framesPerSecond(), -1.0);
    FakeClipInfo clip(10, 25.0);
    controller.setActiveClipInfo(&clip);
    EXPECT_EQ(controller.framesPerSecond(), 25.0);
    EXPECT_EQ(controller.periodUs(), 40000);
    controller.setActiveClipInfo(nullptr);
    EXPECT_EQ(controller.framesPerSecond(), -1.0);
    EXPECT_EQ(controller.periodUs(), 40000);
    controller.setFrameRate(PlayerEnums::FPS_MAX);
    EXPECT_EQ(controller.framesPerSecond(), std::numeric_limits<double>::max());
}

} // namespace

namespace {

// A run paced by a frame clock (the sound heard) that has frame f due at 200 s + f x 40 ms, at 25 fps. Each
// frame reaches the pacing at its own moment, the work before it done (the decode, a loaded core); the
// table says which frames are late and by how much, and whether a newer frame waits behind each one. The
// clock only moves by its readings (1 us each).
struct DeadlineCase {
    std::string name;
    std::vector<std::int64_t> arrivalUs; // of frame f, against its due time (positive: late)
    bool mayDrop;
    std::vector<bool> shown;             // the pacing's verdict per frame
    std::vector<bool> successorReady = {}; // per frame; empty: the pacing is not told
};

class FixedDeadlines : public ::testing::TestWithParam<DeadlineCase> { };

TEST_P(FixedDeadlines, ALateFrameShiftsNoLaterDeadlineAndOneLateByMoreThanItsPeriodIsGivenUp)
{
    const DeadlineCase& c = GetParam();
    SteppingClock clock;
    FrameRateController controller(clock.clock(), nullptr);
    controller.setFrameRate(PlayerEnums::FPS_25);
    const FrameRateController::TimePoint origin{std::chrono::seconds(200)};
    const auto dueOf = [origin](std::uint64_t f) { return origin + std::chrono::milliseconds(40) * static_cast<int>(f); };
    controller.setFrameClock([&](std::uint64_t f) -> std::optional<FrameRateController::TimePoint> { return dueOf(f); });
    for (std::size_t f = 0; f < c.arrivalUs.size(); ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const auto arrival = dueOf(f) + std::chrono::microseconds(c.arrivalUs[f]);
        ASSERT_GE(arrival, clock.now) << "the table's arrivals go back in time";
        clock.now = arrival;
        FrameRateController::SuccessorReady successorReady;
        if (!c.successorReady.empty())
            successorReady = [&c, f] { return static_cast<bool>(c.successorReady.at(f)); };
        const bool shown = controller.waitForFrame(f, c.mayDrop, successorReady);
        EXPECT_EQ(shown, static_cast<bool>(c.shown[f]));
        // An early frame leaves at its own deadline, whatever the frames before it did; a late one at once.
        const auto left = controller.periodStart();
        const auto expected = std::max(dueOf(f), arrival);
        EXPECT_GE(left, expected);
        EXPECT_LT(left - expected, 20us) << "left " << std::chrono::duration_cast<std::chrono::microseconds>(left - expected).count()
                                         << " us after its deadline";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FixedDeadlines,
    ::testing::Values(
        DeadlineCase{"OnTime", {-5000, -30000, -1000, -39000}, true, {true, true, true, true}},
        // 25 ms late (less than a period): shown at once; the next still leaves at its own deadline, not a
        // period after the late one.
        DeadlineCase{"LateLessThanAPeriod", {-5000, 25000, -10000, -10000}, true, {true, true, true, true}},
        // 45 ms late: given up; the next, on time or a little late, is shown.
        DeadlineCase{"LateMoreThanAPeriod", {-5000, 45000, 6000, -20000}, true, {true, false, true, true}},
        DeadlineCase{"LateMoreThanAPeriodKept", {-5000, 45000, 6000, -20000}, false, {true, true, true, true}},
        // A stall of three periods: the frames queued behind it are late too; each is judged on its own (how
        // many in a row may go is the run's to say).
        DeadlineCase{"Stall", {0, 125000, 86000, 47000, 8000, -30000}, true, {true, false, false, false, true, true}},
        // Late by more than a period with nothing newer ready: shown late rather than leaving the older
        // picture up; with a newer one ready, given up; the later frames keep their deadlines either way.
        DeadlineCase{"LateWithoutSuccessorShown", {-5000, 45000, 6000, -20000}, true, {true, true, true, true},
            {true, false, true, true}},
        DeadlineCase{"LateWithSuccessorGivenUp", {-5000, 45000, 6000, -20000}, true, {true, false, true, true},
            {false, true, false, false}},
        // The stall's frames: only those a newer frame waits behind go.
        DeadlineCase{"StallWithSuccessorsLate", {0, 125000, 86000, 47000, 8000, -30000}, true,
            {true, false, true, false, true, true}, {true, true, false, true, false, false}}),
        [](const ::testing::TestParamInfo<DeadlineCase>& info) { return info.param.name; });

} // namespace

// Where the frame clock knows no frame (no sound playing), Maximum, and a frame clock that says a frame is
// due far ahead: the period's pacing, no wait at all, and a wait of the longest period at most.
TEST(FrameRateControllerTest, TheFrameClockPacesOnlyTheFramesItKnowsAndNeverHoldsLongerThanTheLongestPeriod)
{
    {
        SteppingClock clock;
        FrameRateController controller(clock.clock(), nullptr);
        controller.setFrameRate(PlayerEnums::FPS_25);
        controller.setFrameClock([](std::uint64_t) { return std::optional<FrameRateController::TimePoint>(); });
        const auto start = controller.periodStart();
        EXPECT_TRUE(controller.waitForFrame(7, true));
        EXPECT_GE(controller.periodStart() - start, 40ms) << "unknown to the frame clock: paced by the period";
        EXPECT_LT(controller.periodStart() - start, 41ms);
    }
    {
        SteppingClock clock;
        FrameRateController controller(clock.clock(), nullptr);
        controller.setFrameRate(PlayerEnums::FPS_MAX);
        controller.setFrameClock([&clock](std::uint64_t) {
            return std::optional<FrameRateController::TimePoint>(clock.now + std::chrono::seconds(5));
        });
        clock.readings = 0;
        EXPECT_TRUE(controller.waitForFrame(1, true));
        EXPECT_LE(clock.readings, 2) << "Maximum waits for nothing";
    }
    {
        SteppingClock clock;
        clock.step = 100us;
        FrameRateController controller(clock.clock(), nullptr);
        controller.setFrameRate(PlayerEnums::FPS_25);
        const auto far = clock.now + std::chrono::seconds(30);
        controller.setFrameClock([far](std::uint64_t) { return std::optional<FrameRateController::TimePoint>(far); });
        const auto before = clock.now;
        EXPECT_TRUE(controller.waitForFrame(1, true));
        EXPECT_LE(controller.periodStart() - before, std::chrono::microseconds(FrameRateController::kMaxPeriodUs) + 1ms);
        EXPECT_GE(controller.periodStart() - before, std::chrono::microseconds(FrameRateController::kMaxPeriodUs));
    }
}

// The run's side of giving up late frames: only a forward run's, never the clip's last frame nor more than
// kMaxDropsInRow in a row (a machine too slow for the rate still moves the picture on); reverse runs and
// stopped frames are always drawn.
TEST(FrameRateControllerTest, ARunGivesUpLateFramesButNeverItsLastNorTooManyInARow)
{
    ensureApplication();
    SteppingClock clock;
    PlaybackControlModel model;
    PlaybackController controller(&model, clock.clock(), nullptr);
    FakeClipInfo clip(10, 25.0);
    controller.setActiveClipInfo(&clip);
    // Every frame a second late.
    controller.frameRateController()->setFrameClock([&clock](std::uint64_t) {
        return std::optional<FrameRateController::TimePoint>(clock.now - std::chrono::seconds(1));
    });
    const auto verdicts = [&] {
        std::string v;
        for (std::uint64_t f = 0; f < 10; ++f)
            v += controller.paceFrame(f) ? 'S' : 'd';
        return v;
    };
    model.setPlayerState(PlayerEnums::PLAY);
    // Each frame waiting when its turn comes (the clock moves only by its readings).
    const std::string forward = verdicts();
    EXPECT_EQ(forward, "dddddSdddS");
    EXPECT_EQ(controller.framesDropped(), 8u);
    model.setPlayerState(PlayerEnums::PLAYREVERSE);
    EXPECT_EQ(verdicts(), "SSSSSSSSSS");
    model.setPlayerState(PlayerEnums::STOP);
    EXPECT_EQ(verdicts(), "SSSSSSSSSS");
    EXPECT_EQ(controller.framesDropped(), 8u);
    // Three frames the render chain left out count towards the limit.
    model.setPlayerState(PlayerEnums::PLAY);
    controller.noteFramesLeftOut(3);
    EXPECT_EQ(verdicts(), "ddSdddddSS");
    EXPECT_EQ(controller.framesDropped(), 15u);
}
