// The settings road under a burst of edits: a decoder whose reconfiguration takes 20 ms, 200 edits within
// one second, and the time from the last edit to its announcement beside one bare reconfiguration. Also
// what one edit costs the GUI thread.
#include "BoundaryLayer/SettingsParameterizer.h"
#include "GatedSdkAdapter.h"
#include "Presentation/ClipSettings/ClipSettingsModel.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kReconfiguration = 20ms;
constexpr int kEdits = 200;
constexpr auto kBurst = 1s;

void edit(DalvQt::SettingsParameterizer& parameterizer, int exposure)
{
    ClipSettingsModel model;
    model.setExposure(exposure);
    parameterizer.onClipSettingsUpdated(&model);
}

void BM_BurstOfEdits(benchmark::State& state)
{
    BoundaryTesting::GatedSdkAdapter adapter;
    std::atomic<std::uint32_t> lastApplied{0};
    adapter.onSetDecoderParameters = [&](const DalvLib::Sdk::DecoderParameters& p) {
        std::this_thread::sleep_for(kReconfiguration);
        lastApplied = p.exposureIndexOverride.value_or(0);
    };
    double bareSeconds = 0.0;
    double latencySeconds = 0.0;
    int round = 0;
    for (auto _ : state) {
        // The bare call of the same adapter, in the same run.
        DalvLib::Sdk::UlvoRawDecoderParameters bare;
        const auto bareStart = Clock::now();
        adapter.setDecoderParameters(bare);
        bareSeconds = std::chrono::duration<double>(Clock::now() - bareStart).count();

        DalvQt::SettingsParameterizer parameterizer(&adapter);
        std::mutex mutex;
        std::condition_variable done;
        Clock::time_point announcedAt;
        bool announced = false;
        const int first = 1000 + round * kEdits;
        const auto last = static_cast<std::uint32_t>(first + kEdits - 1);
        QObject::connect(&parameterizer, &DalvQt::SettingsParameterizer::newParametrization, [&] {
            if (lastApplied.load() == last) {
                const std::lock_guard lock(mutex);
                announcedAt = Clock::now();
                announced = true;
                done.notify_all();
            }
        });
        const auto start = Clock::now();
        Clock::time_point lastEdit;
        for (int i = 0; i < kEdits; ++i) {
            std::this_thread::sleep_until(start + kBurst * i / kEdits);
            lastEdit = Clock::now();
            edit(parameterizer, first + i);
        }
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return announced; });
        latencySeconds = std::chrono::duration<double>(announcedAt - lastEdit).count();
        state.SetIterationTime(latencySeconds);
        ++round;
    }
    state.counters["bare_call_ms"] = bareSeconds * 1e3;
    state.counters["last_edit_to_announce_ms"] = latencySeconds * 1e3;
    state.counters["in_bare_calls"] = latencySeconds / bareSeconds;
}
BENCHMARK(BM_BurstOfEdits)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// One edit on the GUI thread: conversion and queueing; the worker applies at once meanwhile.
void BM_OneEditOnTheGuiThread(benchmark::State& state)
{
    BoundaryTesting::GatedSdkAdapter adapter;
    DalvQt::SettingsParameterizer parameterizer(&adapter);
    ClipSettingsModel model;
    int exposure = 100;
    for (auto _ : state) {
        model.setExposure(++exposure);
        parameterizer.onClipSettingsUpdated(&model);
    }
}
BENCHMARK(BM_OneEditOnTheGuiThread)->Iterations(20000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
