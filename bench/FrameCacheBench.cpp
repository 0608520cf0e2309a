// The caching clip source in playback: a 4096x2160 ULVORAW clip of 300 frames written by mxfsynth into a
// scratch folder, read in frame order at 24 fps through a 1 GiB frame cache and wrapping at the end, as
// the render chain's reader does. Warm-up: frame 0 is shown and the cache fills its window (the seconds
// it took are a counter); then playback starts at frame 1. Counters: the share of playback reads that
// found their frame ready (no read reached the wrapped source), the peak resident bytes beside the
// budget, and the mean time of a ready read beside a memcpy of the frame's bytes made in the same run. Beside it, every
// frame read directly once, the reads the cache saves. The process's CPU time and minor page faults
// per playback read count the prefetch thread's decodes (reads, copies, fresh pages) with the reads;
// beside them the decodes that reused a released frame's image buffer.
// Resident memory on the viewer's road without its window: the caching source in front of the render chain
// (reader, SDK and output threads with their recycled blocks) into a sink that keeps nothing, before any
// clip, while the 4K clip plays, a second after the stop, and after a 1080p clip replaced it; beside each,
// the bytes the frame cache holds by design (the rest is the chain's and the process's own).
#include "BoundaryLayer/Caches/CachingClipSource.h"
#include "BoundaryLayer/DalvLibUtils.h"
#include "ClipSynth.h"
#include "DalvLib/Input/ClipSourceDecorator.h"
#include "DalvLib/MxfInitializer.h"
#include "DalvLib/Output/IClipSink.h"
#include "DalvLib/Transform/ImageSdkRenderer.h"
#include "support/ScratchFolder.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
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

std::string writeRawClip(std::uint32_t width, std::uint32_t height, std::uint32_t frames, const char* name)
{
    {
        const ScratchFolder& dir = ScratchFolder::get(DALV_BENCH_SCRATCH_PARENT, "framecache_bench");
        if (!dir.ok())
            return {};
        DalvTools::SynthOptions o;
        o.picture = DalvTools::SynthPicture::UlvoRaw;
        o.width = width;
        o.height = height;
        o.frames = frames;
        o.distinctPictures = 4;
        o.cameraMetadata = true;
        const std::string file = dir.file(name);
        try {
            const DalvLib::MxfInitializer library;
            DalvTools::FileSink sink(file);
            DalvTools::writeSyntheticClip(o, sink);
            sink.close();
        } catch (const std::exception&) {
            return {};
        }
        return file;
    }
}

const std::string& rawClip()
{
    static const std::string path = writeRawClip(4096, 2160, kFrames, "ulvoraw4k.mxf");
    return path;
}

// Shorter than the playback clip: the frame cache's budget holds most of it.
const std::string& rawClipShort()
{
    static const std::string path = writeRawClip(4096, 2160, 100, "ulvoraw4k_short.mxf");
    return path;
}

const std::string& rawClip1080()
{
    static const std::string path = writeRawClip(1920, 1080, 24, "ulvoraw1080.mxf");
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

std::uint64_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0;
    std::uint64_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// Takes rgba/ushort frames and keeps none.
class DroppingSink final : public DalvLib::Output::IClipSink {
public:
    void open(const DalvLib::StaticMetadata&) override { mOpen = true; }
    bool isOpen() const override { return mOpen; }
    void push(std::uint64_t, std::shared_ptr<DalvLib::IMemBlock>, DalvLib::span<const DalvLib::span<const std::uint8_t>>,
              DalvLib::DynamicMetadata&, const DalvLib::StaticMetadata&) override
    {
        frames.fetch_add(1, std::memory_order_relaxed);
    }
    std::vector<DalvLib::PixelFormat> supportedPixelFormats() const override
    {
        return {DalvLib::PixelFormat::RgbaUShortInterleaved};
    }
    DalvLib::Platform platform() const override { return DalvLib::Platform::CPU; }
    bool isUnboxedOutput() const override { return false; }
    void close() override { mOpen = false; }

    std::atomic<std::uint64_t> frames{0};

private:
    bool mOpen = false;
};

std::shared_ptr<DalvQt::CachingClipSource> cachingSource(const std::string& clip)
{
    auto opened = DalvQt::DalvLibUtils::createClipSource(QString::fromStdString(clip));
    if (!opened)
        return {};
    return std::make_shared<DalvQt::CachingClipSource>(std::shared_ptr<DalvLib::Input::IClipSource>(std::move(opened)),
                                                       kBudgetGiB);
}

void BM_ResidentMemoryAcrossPlaybackAndClipChange(benchmark::State& state)
{
    constexpr double kMiB = 1024.0 * 1024.0;
    if (rawClipShort().empty() || rawClip1080().empty())
        return state.SkipWithError("could not write the clips");
    for (auto _ : state) {
        auto sink = std::make_shared<DroppingSink>();
        DalvLib::Sdk::ImageSdkRenderer renderer;
        renderer.setOutput(sink, nullptr);
        renderer.setProcessingDevice(1, 0, nullptr);
        const std::uint64_t before = residentBytes();

        std::shared_ptr<DalvQt::CachingClipSource> clip = cachingSource(rawClipShort());
        if (!clip)
            return state.SkipWithError("could not open the 4K clip");
        renderer.setClipSource(clip);
        renderer.pushRequest(0, 48, 1);
        renderer.wait();
        const std::uint64_t playing = residentBytes();
        const std::uint64_t playingCache = clip->frameCache().residentBytes();

        renderer.flush();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const std::uint64_t stopped = residentBytes();
        const std::uint64_t stoppedCache = clip->frameCache().residentBytes();

        std::shared_ptr<DalvQt::CachingClipSource> small = cachingSource(rawClip1080());
        if (!small)
            return state.SkipWithError("could not open the 1080p clip");
        clip.reset();
        renderer.setClipSource(small);
        renderer.pushRequest(0, 1, 1);
        renderer.wait();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const std::uint64_t changed = residentBytes();
        const std::uint64_t changedCache = small->frameCache().residentBytes();

        state.counters["rss_before_mib"] = double(before) / kMiB;
        state.counters["rss_playing_4k_mib"] = double(playing) / kMiB;
        state.counters["cache_playing_4k_mib"] = double(playingCache) / kMiB;
        state.counters["rss_stopped_mib"] = double(stopped) / kMiB;
        state.counters["cache_stopped_mib"] = double(stoppedCache) / kMiB;
        state.counters["rss_1080p_mib"] = double(changed) / kMiB;
        state.counters["cache_1080p_mib"] = double(changedCache) / kMiB;
        state.counters["frames_shown"] = double(sink->frames.load());
    }
}
BENCHMARK(BM_ResidentMemoryAcrossPlaybackAndClipChange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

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
