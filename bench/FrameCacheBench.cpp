// The caching clip source in playback: a 4096x2160 ULVORAW clip of 300 frames written by mxfsynth into a
// scratch folder, read in frame order at 24 fps through a 1 GiB frame cache and wrapping at the end, as
// the render chain's reader does. Warm-up: frame 0 is shown and the cache fills its window (the seconds
// it took are a counter); then playback starts at frame 1. Counters: the share of playback reads that
// found their frame ready (no read reached the wrapped source), the peak resident bytes beside the
// budget, and the mean time of a ready read beside a memcpy of the frame's bytes made in the same run. Beside it, every
// frame read directly once, the reads the cache saves. The process's CPU time and minor page faults
// per playback read count the prefetch thread's decodes (reads, copies, fresh pages) with the reads;
// beside them the decodes that reused a released frame's image buffer.
#include "BoundaryLayer/Caches/CachingClipSource.h"
#include "BoundaryLayer/DalvLibUtils.h"
#include "ClipSynth.h"
#include "DalvLib/Input/ClipSourceDecorator.h"
#include "DalvLib/MxfInitializer.h"
#include "support/ScratchFolder.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t kFrames = 300;
constexpr double kFps = 24.0;
constexpr double kBudgetGiB = 1.0;
// The window of the warm-up: all frames the budget holds but one.
constexpr std::uint32_t kWarmUpFrames = 79;
constexpr std::uint32_t kCopySources = 8;
// One pass and a fifth: the reads wrap from the last frame to frame 0.
constexpr std::uint32_t kReads = kFrames + kFrames / 5;

using Clock = std::chrono::steady_clock;

const std::string& rawClip()
{
    static const std::string path = []() -> std::string {
        const ScratchFolder& dir = ScratchFolder::get(DALV_BENCH_SCRATCH_PARENT, "framecache_bench");
        if (!dir.ok())
            return {};
        DalvTools::SynthOptions o;
        o.picture = DalvTools::SynthPicture::UlvoRaw;
        o.width = 4096;
        o.height = 2160;
        o.frames = kFrames;
        o.distinctPictures = 4;
        o.cameraMetadata = true;
        const std::string file = dir.file("ulvoraw4k.mxf");
        try {
            const DalvLib::MxfInitializer library;
            DalvTools::FileSink sink(file);
            DalvTools::writeSyntheticClip(o, sink);
            sink.close();
        } catch (const std::exception&) {
            return {};
        }
        return file;
    }();
    return path;
}

// Counts the frame reads that reach the wrapped source: a read that counts none was served ready.
class CountingSource : public DalvLib::Input::ClipSourceDecorator {
public:
    using ClipSourceDecorator::ClipSourceDecorator;
    void readFrame(std::uint64_t frame, DalvLib::span<std::uint8_t> image,
                   DalvLib::span<DalvLib::span<std::uint8_t>> audio, DalvLib::DynamicMetadata& dm) override
    {
        frameReads.fetch_add(1, std::memory_order_relaxed);
        ClipSourceDecorator::readFrame(frame, image, audio, dm);
    }
    std::atomic<std::uint64_t> frameReads{0};
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct ProcessUse {
    double cpuSeconds;
    long minorFaults;
};

ProcessUse processUse()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    const auto tv = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {tv(use.ru_utime) + tv(use.ru_stime), use.ru_minflt};
}

void BM_CachingSourcePlayback4kUlvoRaw(benchmark::State& state)
{
    if (rawClip().empty())
        return state.SkipWithError("could not write the clip");
    auto opened = DalvQt::DalvLibUtils::createClipSource(QString::fromStdString(rawClip()));
    if (!opened)
        return state.SkipWithError("could not open the clip");
    auto counting = std::make_shared<CountingSource>(std::shared_ptr<DalvLib::Input::IClipSource>(std::move(opened)));
    const std::size_t imageBytes = counting->getImageSize(0);
    std::vector<std::uint8_t> image(imageBytes, 1);
    // The cached frames are far beyond the CPU caches; so are the memcpy's sources.
    std::vector<std::vector<std::uint8_t>> copySources(kCopySources, std::vector<std::uint8_t>(imageBytes, 2));
    std::vector<std::uint8_t> copyTarget(imageBytes, 3);
    DalvLib::DynamicMetadata dm;
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / kFps));

    std::uint64_t counted = 0;
    std::uint64_t ready = 0;
    double readySeconds = 0;
    double copySeconds = 0;
    std::uint64_t peak = 0;
    std::uint64_t capacity = 0;
    double warmUpSeconds = 0;
    double playbackCpu = 0;
    long playbackFaults = 0;
    std::uint64_t reused = 0;
    for (auto _ : state) {
        DalvQt::CachingClipSource source(counting, kBudgetGiB);
        const Clock::time_point warmUp = Clock::now();
        source.readFrame(0, image, {}, dm);
        while (source.frameCache().residentBytes() < std::uint64_t{kWarmUpFrames} * imageBytes &&
               Clock::now() - warmUp < std::chrono::seconds(30))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const Clock::time_point start = Clock::now();
        warmUpSeconds = seconds(start - warmUp);
        const ProcessUse useStart = processUse();
        const std::uint64_t reusedStart = source.frameCache().reusedBufferCount();
        for (std::uint32_t i = 0; i < kReads; ++i) {
            std::this_thread::sleep_until(start + i * period);
            const std::uint64_t before = counting->frameReads.load(std::memory_order_relaxed);
            const Clock::time_point readStart = Clock::now();
            source.readFrame((i + 1) % kFrames, image, {}, dm);
            const Clock::time_point readEnd = Clock::now();
            std::memcpy(copyTarget.data(), copySources[i % kCopySources].data(), imageBytes);
            const Clock::time_point copyEnd = Clock::now();
            benchmark::DoNotOptimize(copyTarget.data());
            ++counted;
            if (counting->frameReads.load(std::memory_order_relaxed) == before) {
                ++ready;
                readySeconds += seconds(readEnd - readStart);
                copySeconds += seconds(copyEnd - readEnd);
            }
        }
        const ProcessUse useEnd = processUse();
        playbackCpu += useEnd.cpuSeconds - useStart.cpuSeconds;
        playbackFaults += useEnd.minorFaults - useStart.minorFaults;
        reused += source.frameCache().reusedBufferCount() - reusedStart;
        peak = std::max(peak, source.frameCache().peakResidentBytes());
        capacity = source.frameCache().capacity();
    }
    state.counters["warm_up_s"] = warmUpSeconds;
    state.counters["hit_ratio"] = counted == 0 ? 0.0 : static_cast<double>(ready) / static_cast<double>(counted);
    state.counters["peak_resident_bytes"] = static_cast<double>(peak);
    state.counters["budget_bytes"] = static_cast<double>(capacity);
    state.counters["ready_read_ms"] = ready == 0 ? 0.0 : 1e3 * readySeconds / static_cast<double>(ready);
    state.counters["memcpy_ms"] = ready == 0 ? 0.0 : 1e3 * copySeconds / static_cast<double>(ready);
    state.counters["ready_read_per_memcpy"] = copySeconds == 0 ? 0.0 : readySeconds / copySeconds;
    const double reads = static_cast<double>(std::max<std::uint64_t>(counted, 1));
    state.counters["process_cpu_ms_per_read"] = 1e3 * playbackCpu / reads;
    state.counters["minor_faults_per_read"] = static_cast<double>(playbackFaults) / reads;
    state.counters["reused_buffers_per_read"] = static_cast<double>(reused) / reads;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kReads * imageBytes));
}
BENCHMARK(BM_CachingSourcePlayback4kUlvoRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The reads the cache saves: every frame once, in order, from the clip itself.
void BM_DirectReads4kUlvoRaw(benchmark::State& state)
{
    if (rawClip().empty())
        return state.SkipWithError("could not write the clip");
    auto source = DalvQt::DalvLibUtils::createClipSource(QString::fromStdString(rawClip()));
    if (!source)
        return state.SkipWithError("could not open the clip");
    std::vector<std::uint8_t> image(source->getImageSize(0));
    DalvLib::DynamicMetadata dm;
    for (auto _ : state) {
        for (std::uint32_t f = 0; f < kFrames; ++f)
            source->readFrame(f, image, {}, dm);
        benchmark::DoNotOptimize(image.data());
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrames * image.size()));
}
BENCHMARK(BM_DirectReads4kUlvoRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
