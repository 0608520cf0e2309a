/*
 * Measures the per-item cost of a parallel loop, the scaling of a large frame beside a plain copy
 * of its bytes, and the writing and parsing of a 1000-frame metadata document. Scaling and copying
 * share one pseudo-random source frame, and the two document benchmarks share one set of sample
 * frames. Both are made on first use and then kept until exit. No benchmark needs another to have
 * run, so any of them can be selected alone.
 */
#include "DalvLib/ImageUtils.h"
#include "DalvLib/JsonMetadataConverter.h"
#include "DalvLib/PoolStl.h"
#include "SampleMetadata.h"
#include "Utils/ImageScaling.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Overhead of a parallel loop per item: a loop over n items whose body does almost nothing.
void BM_ParallelLoopPerItem(benchmark::State& state)
{
    const auto n = static_cast<std::uint64_t>(state.range(0));
    // The atomic add gives each item a visible effect, so the loop can't be optimised away.
    // Relaxed order is enough because only the total matters.
    std::atomic<std::uint64_t> sum{0};
    for (auto _ : state) {
        std::for_each(poolstl::execution::par, poolstl::iota_iter<std::uint64_t>(0), poolstl::iota_iter<std::uint64_t>(n),
                      [&](std::uint64_t i) { sum.fetch_add(i, std::memory_order_relaxed); });
    }
    benchmark::DoNotOptimize(sum.load());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
// With 1 item the figure is mostly the cost of starting and joining a loop; with 1048576 that cost
// is spread thin. Real time is used because pool threads do work that the calling thread's CPU
// time would miss.
BENCHMARK(BM_ParallelLoopPerItem)->Arg(1)->Arg(64)->Arg(4096)->Arg(1 << 20)->UseRealTime();

constexpr std::uint32_t kSrcW = 4096, kSrcH = 2160, kDstW = 1920, kDstH = 1080;

const std::vector<std::uint8_t>& sourceFrame()
{
    static const std::vector<std::uint8_t> frame = [] {
        // Four 16-bit channels take 8 bytes a pixel, so the frame is 4096 * 2160 * 8 = 70778880
        // bytes. Starting with size_t keeps the product out of 32-bit arithmetic.
        std::vector<std::uint8_t> f(std::size_t{kSrcW} * kSrcH * 8);
        // The fixed seed gives the same frame in every run, so results can be compared.
        std::mt19937 rng(1);
        for (auto& b : f)
            b = static_cast<std::uint8_t>(rng());
        return f;
    }();
    return frame;
}

// Lanczos-3 4096x2160 -> 1920x1080 RGBA16, megapixels (of output) per second; arg = worker count (0 = all).
void BM_ScaleImage(benchmark::State& state)
{
    // Made outside the loop, so starting threads is not timed. The policy below only points to the
    // pool, which therefore has to outlive it.
    task_thread_pool::task_thread_pool pool(static_cast<unsigned>(state.range(0)));
    const poolstl::execution::parallel_policy policy{&pool};
    std::vector<std::uint8_t> dst(std::size_t{kDstW} * kDstH * 8);
    const auto& src = sourceFrame();
    for (auto _ : state) {
        DalvLib::scaleImageOnPool(policy, src.data(), dst.data(), kSrcW, kSrcH, kDstW, kDstH);
        benchmark::DoNotOptimize(dst.data());
    }
    state.counters["threads"] = pool.thread_count();
    // One output frame is 1920 * 1080 / 1e6 = 2.0736 megapixels, and kIsRate divides by the
    // elapsed time: 10 frames in 0.5 s show as about 41.5.
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(kDstW) * kDstH / 1e6 * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScaleImage)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// A memcpy of the same source bytes, for scale.
void BM_MemcpySourceFrame(benchmark::State& state)
{
    const auto& src = sourceFrame();
    // Allocated and filled with zeros before the loop, so the first touch of its pages is not
    // timed as copying.
    std::vector<std::uint8_t> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}
BENCHMARK(BM_MemcpySourceFrame)->Unit(benchmark::kMillisecond);

const std::vector<DalvLib::DynamicMetadata>& thousandFrames()
{
    static const auto frames = DalvLib::Testing::sampleFrames(1000);
    return frames;
}

void BM_WriteDocument1000Frames(benchmark::State& state)
{
    const DalvLib::StaticMetadata m = DalvLib::Testing::sampleStaticMetadata();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = DalvLib::JsonMetadataConverter::metadataToJson(m, thousandFrames(), {});
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteDocument1000Frames)->Unit(benchmark::kMillisecond);

void BM_ReadDocument1000Frames(benchmark::State& state)
{
    // The document is written before the loop, so only parsing is timed.
    const std::string text =
        DalvLib::JsonMetadataConverter::metadataToJson(DalvLib::Testing::sampleStaticMetadata(), thousandFrames(), {});
    for (auto _ : state) {
        DalvLib::StaticMetadata m;
        // Static and frame metadata are read by two calls that are each given the whole text; the
        // byte rate below counts that text once per pass.
        DalvLib::JsonMetadataConverter::staticFromJson(text, m);
        const auto frames = DalvLib::JsonMetadataConverter::dynamicFromJson(text);
        benchmark::DoNotOptimize(frames.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadDocument1000Frames)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
