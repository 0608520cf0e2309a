#include "Utils/TimeMeasure.h"

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Ns = std::chrono::nanoseconds;

// One step of a case: advance the fake clock, then add a stamp (or reset or restart instead).
struct Step {
    Ns advance{0};
    bool reset = false;
    bool restart = false;
};

std::vector<Step> calls(int count, Ns interval)
{
    return std::vector<Step>(static_cast<std::size_t>(count), Step{interval});
}

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<Step> kReset{Step{0ns, true}};
const std::vector<Step> kRestart{Step{0ns, false, true}};

struct RateCase {
    std::string name;
    quint64 warmUp;
    std::vector<Step> steps;
    // The clock moves on by this much at every reading, so a stamp lies after its call's start.
    Ns readingGap;
    double expected;
};

// A clock that only moves when told to.
struct FakeClock {
    TimeMeasure::TimePoint now{std::chrono::seconds(1000)};
    Ns gap{0};
    TimeMeasure::TimePoint read()
    {
        const auto t = now;
        now += gap;
        return t;
    }
};

class TimeMeasureRates : public ::testing::TestWithParam<RateCase> {};

TEST_P(TimeMeasureRates, GivesTheRateOfTheWindow)
{
    const RateCase& c = GetParam();
    FakeClock clock;
    clock.gap = c.readingGap;
    TimeMeasure meter(c.warmUp, [&clock] { return clock.read(); }, nullptr);
    for (const Step& step : c.steps) {
        if (step.reset) {
            meter.reset();
            continue;
        }
        if (step.restart) {
            meter.restart();
            continue;
        }
        clock.now += step.advance;
        meter.addTimestamp();
    }
    const double rate = meter.fps();
    EXPECT_TRUE(std::isfinite(rate));
    EXPECT_DOUBLE_EQ(rate, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, TimeMeasureRates,
    ::testing::Values(
        RateCase{"NewMeter", 2, {}, 0ns, 0.0},
        RateCase{"FirstFrameOnly", 0, calls(1, 40ms), 0ns, 0.0},
        RateCase{"WarmUpTwoThreeCalls", 2, calls(3, 40ms), 0ns, 0.0},
        RateCase{"WarmUpTwoFourCalls", 2, calls(4, 40ms), 0ns, 25.0},
        RateCase{"ZeroInterval", 0, calls(2, 0ns), 0ns, 0.0},
        RateCase{"BelowOneMicrosecond", 0, calls(1, 0ns) + calls(1, 999ns), 0ns, 0.0},
        // 40 ms and 999 ns truncate to 40000 us.
        RateCase{"SpanTruncatedToMicroseconds", 0, calls(2, 40ms + 999ns), 0ns, 25.0},
        // Stamps 20 to 100 stay: the 10 ms intervals before them are pushed out.
        RateCase{"WindowKeeps81Stamps", 2, calls(20, 10ms) + calls(80, 40ms), 0ns, 25.0},
        RateCase{"OneMoreShortIntervalCounts", 2, calls(21, 10ms) + calls(79, 40ms), 0ns,
            80.0 * 1e6 / (79 * 40000 + 10000)},
        // Each reading moves the clock 5 ms: the oldest stamp is read at 45 ms, the last call starts
        // at 90 ms, its own stamp (95 ms) is not the end of the span.
        RateCase{"SpanEndsAtTheLastCall", 0, calls(2, 40ms), 5ms, 1e6 / 45000},
        RateCase{"ResetKeepsEarlierStamps", 1, calls(3, 40ms) + kReset + calls(1, 40ms), 0ns, 2.0 * 1e6 / 80000},
        // A reset during the warm-up restarts it: calls after the reset count from one again.
        RateCase{"ResetDuringWarmUp", 2, calls(1, 40ms) + kReset + calls(3, 40ms), 0ns, 0.0},
        RateCase{"ResetDuringWarmUpThenTwoStamps", 2, calls(1, 40ms) + kReset + calls(4, 20ms), 0ns, 50.0},
        // A restart forgets the stamps before it: a pause and slower calls no longer count.
        RateCase{"RestartForgetsEarlierStamps", 1, calls(3, 200ms) + kRestart + calls(1, 5s) + calls(2, 40ms), 0ns,
            25.0},
        RateCase{"RestartThenOneStamp", 0, calls(3, 40ms) + kRestart + calls(1, 40ms), 0ns, 0.0},
        // What is left of the warm-up stays: with nothing recorded yet, three calls after the restart are not.
        RateCase{"RestartDuringWarmUp", 3, calls(1, 40ms) + kRestart + calls(4, 10ms), 0ns, 0.0},
        RateCase{"RestartDuringWarmUpThenTwoStamps", 3, calls(1, 40ms) + kRestart + calls(5, 10ms), 0ns, 100.0}),
    [](const ::testing::TestParamInfo<RateCase>& info) { return info.param.name; });

TEST(TimeMeasure, SteadyClockGivesAFiniteRate)
{
    TimeMeasure meter(0, nullptr);
    for (int i = 0; i < 100; ++i) {
        meter.addTimestamp();
    }
    const double rate = meter.fps();
    EXPECT_TRUE(std::isfinite(rate));
    EXPECT_GE(rate, 0.0);
}

} // namespace
