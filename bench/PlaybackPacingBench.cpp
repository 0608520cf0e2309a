// Frame pacing of the playback controller with a chain that delivers every frame at once, beside a
// loop that sleeps until each deadline on the same periods. Counters: the interval mean, its standard
// deviation and maximum (microseconds), frames later than 1.5 periods per 1,000, and the core the
// pacing thread ran on.
#include "PlaybackTestSupport.h"

#include "Presentation/Playback/PlaybackControlModel.h"
#include "Presentation/Playback/PlaybackController.h"

#include <benchmark/benchmark.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct RateRow {
    PlayerEnums::FrameRate rate;
    int frames;
};

// 4 s at each fixed rate; Maximum has no period.
constexpr RateRow kRows[] = {{PlayerEnums::FPS_24, 96}, {PlayerEnums::FPS_60, 240}, {PlayerEnums::FPS_MAX, 20000}};

void report(benchmark::State& state, const std::vector<Clock::time_point>& stamps, double periodUs, int cpu)
{
    std::vector<double> intervals;
    for (std::size_t i = 1; i < stamps.size(); ++i) {
        intervals.push_back(std::chrono::duration<double, std::micro>(stamps[i] - stamps[i - 1]).count());
    }
    double mean = 0.0;
    for (double v : intervals) {
        mean += v;
    }
    mean /= static_cast<double>(intervals.size());
    double var = 0.0;
    double maxV = 0.0;
    int late = 0;
    for (double v : intervals) {
        var += (v - mean) * (v - mean);
        maxV = std::max(maxV, v);
        late += periodUs > 0.0 && v > 1.5 * periodUs ? 1 : 0;
    }
    state.counters["mean_us"] = mean;
    state.counters["sigma_us"] = std::sqrt(var / static_cast<double>(intervals.size()));
    state.counters["max_us"] = maxV;
    state.counters["late_per_1000"] = 1000.0 * late / static_cast<double>(intervals.size());
    state.counters["period_us"] = periodUs;
    state.counters["core"] = cpu;
}

// The controller's own path on an output thread (the pacing, then the frame's bookkeeping), state PLAY, a
// clip that never ends.
void BM_PacedBusyWait(benchmark::State& state)
{
    const RateRow row = kRows[state.range(0)];
    PlaybackControlModel model;
    PlaybackController controller(&model, nullptr);
    FakeClipInfo clip(1u << 30, 24.0);
    controller.setActiveClipInfo(&clip);
    controller.onSelectedFrameRateChanged(row.rate);
    model.setPlayerState(PlayerEnums::PLAY);
    const double periodUs = static_cast<double>(controller.frameRateController()->periodUs());
    std::vector<Clock::time_point> stamps;
    int cpu = -1;
    for (auto _ : state) {
        stamps.clear();
        stamps.reserve(static_cast<std::size_t>(row.frames));
        std::thread output([&] {
            for (int f = 0; f < row.frames; ++f) {
                controller.paceFrame();
                controller.onFrameDisplayed(static_cast<std::uint64_t>(f));
                stamps.push_back(Clock::now());
            }
            cpu = sched_getcpu();
        });
        output.join();
    }
    report(state, stamps, periodUs, cpu);
    state.SetLabel(row.rate == PlayerEnums::FPS_MAX ? "Maximum" : (row.rate == PlayerEnums::FPS_24 ? "24" : "60"));
}

// The same periods, each frame sleeping until its deadline from the previous departure.
void BM_SleepUntil(benchmark::State& state)
{
    const RateRow row = kRows[state.range(0)];
    PlaybackControlModel model;
    PlaybackController controller(&model, nullptr);
    controller.onSelectedFrameRateChanged(row.rate);
    const auto periodUs = controller.frameRateController()->periodUs();
    std::vector<Clock::time_point> stamps;
    int cpu = -1;
    for (auto _ : state) {
        stamps.clear();
        stamps.reserve(static_cast<std::size_t>(row.frames));
        std::thread output([&] {
            auto start = Clock::now();
            for (int f = 0; f < row.frames; ++f) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(periodUs));
                start = Clock::now();
                stamps.push_back(start);
            }
            cpu = sched_getcpu();
        });
        output.join();
    }
    report(state, stamps, static_cast<double>(periodUs), cpu);
    state.SetLabel(row.rate == PlayerEnums::FPS_MAX ? "Maximum" : (row.rate == PlayerEnums::FPS_24 ? "24" : "60"));
}

BENCHMARK(BM_PacedBusyWait)->DenseRange(0, 2)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SleepUntil)->DenseRange(0, 2)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
