// Clip recovery through the render engine: a 4096x2160 ULVORAW recording with two sound streams, cut
// before its footer by mxfsynth, recovered into a new MXF clip in the same scratch folder (open with the
// in-memory recovery, every frame read and written, the clip finalised and named), beside `cat CLIP > OUT`
// in that folder; MB/s are the source's bytes. The parts apart, on the same clip: reading every frame's
// picture and sound, the CRC-32C the writer adds to each picture, a memcpy of the pictures, and the MXF
// writer alone pushing the frames from memory. The job's counters also tell how many allocations of 1 MiB
// or more it made, and how many of them came after frame 0 was written (the frame buffer grows once; no
// frame allocates one after it). The recovery and cat also run in turns, for their ratio on a loaded
// machine. Last, five fast jobs at once on small clips: the longest stall of a 1 ms timer on the GUI
// thread, the stalls over 16 ms and the updates it took in, with a bare receiver and with the recovery
// manager feeding its panel.
#include "BoundaryLayer/Caches/ClipCache.h"
#include "BoundaryLayer/Caches/ClipSourceCache.h"
#include "ClipSynth.h"
#include "Core/Rendering/RenderEngine.h"
#include "DalvLib/HostMemBlock.h"
#include "DalvLib/Input/AudioFrameBuffer.h"
#include "DalvLib/Input/Compare.h"
#include "DalvLib/Input/MxfSource.h"
#include "DalvLib/MxfInitializer.h"
#include "DalvLib/Output/MxfWriter.h"
#include "Managers/RecoveryManager.h"
#include "support/ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMainWindow>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
std::atomic<std::uint64_t> gLargeAllocations{0};
constexpr std::size_t kLarge = 1u << 20;
} // namespace

void* operator new(std::size_t size)
{
    if (size >= kLarge)
        gLargeAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    if (size >= kLarge)
        gLargeAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr std::uint32_t kFrames = 200;
using Clock = std::chrono::steady_clock;

const ScratchFolder& scratch() { return ScratchFolder::get(DALV_BENCH_SCRATCH_PARENT, "recovery_bench"); }

std::uint64_t fileBytes(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::string cutClip(const std::string& name, std::uint32_t width, std::uint32_t height, std::uint32_t frames)
{
    if (!scratch().ok())
        return {};
    DalvTools::SynthOptions o;
    o.picture = DalvTools::SynthPicture::UlvoRaw;
    o.width = width;
    o.height = height;
    o.frames = frames;
    o.audioStreams = 2;
    o.distinctPictures = 4;
    o.cameraMetadata = true;
    o.finalise = false;
    const std::string file = scratch().file(name);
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

const std::string& clip4k()
{
    static const std::string path = cutClip("cut4k.mxf", 4096, 2160, kFrames);
    return path;
}

void setBytes(benchmark::State& state, std::uint64_t bytes)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6 * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

// Writes back what earlier runs left dirty in the scratch folder's file system, so that every timed copy,
// the recovery's and cat's alike, starts from the same page cache state and none pays for the writeback
// of another (the 2.7 GB clip written just before the first run, above all). Called while paused.
void settleWriteback()
{
    const int fd = ::open(scratch().path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

// One job to its end; false when it did not finish. The GUI thread sleeps in its event loop meanwhile.
// afterFirstFrame, when given, gets the allocations of 1 MiB or more made from the update of frame 0 on;
// startSeconds the time from the request to the job's start (the clip opened and recovered in memory).
bool recover(const std::string& clip, const std::string& output, std::uint64_t* afterFirstFrame = nullptr,
             double* startSeconds = nullptr)
{
    DalvQt::ClipSourceCache sources;
    auto cache = std::make_shared<DalvQt::ClipCache>(&sources);
    RenderEngine engine(cache, nullptr);
    int last = -1;
    QEventLoop loop;
    QObject receiver;
    const QString out = QString::fromStdString(output);
    std::uint64_t atFirstFrame = 0;
    const auto requested = Clock::now();
    QObject::connect(&engine, &RenderEngine::renderJobUpdated, &receiver, [&](RenderEngine::RenderJob job) {
        last = job.status;
        if (job.status == 0 && startSeconds)
            *startSeconds = std::chrono::duration<double>(Clock::now() - requested).count();
        if (job.status == 1 && job.currentFrame == 0)
            atFirstFrame = gLargeAllocations.load();
        // The final update is the last one and comes once the job's entry is gone.
        if ((job.status == 3 || job.status == 4) && !engine.hasJob(out))
            loop.quit();
    });
    engine.onClipToRecoverRequested(QString::fromStdString(clip), out);
    if (engine.hasJob(out))
        loop.exec();
    if (afterFirstFrame)
        *afterFirstFrame = atFirstFrame != 0 ? gLargeAllocations.load() - atFirstFrame : 0;
    return last == 4;
}

void BM_RecoverCut4kUlvoRaw(benchmark::State& state)
{
    if (clip4k().empty())
        return state.SkipWithError("could not write the clip");
    const std::string output = scratch().file("cut4k_recovered.mxf");
    std::uint64_t large = 0;
    std::uint64_t afterFirstFrame = 0;
    double startSeconds = 0;
    settleWriteback();
    for (auto _ : state) {
        const std::uint64_t before = gLargeAllocations.load();
        if (!recover(clip4k(), output, &afterFirstFrame, &startSeconds))
            return state.SkipWithError("the recovery failed");
        large = gLargeAllocations.load() - before;
        state.PauseTiming();
        scratch().remove("cut4k_recovered.mxf");
        settleWriteback();
        state.ResumeTiming();
    }
    setBytes(state, fileBytes(clip4k()));
    state.counters["frames"] = kFrames;
    state.counters["largeAllocations"] = static_cast<double>(large);
    state.counters["largeAllocationsAfterFrame0"] = static_cast<double>(afterFirstFrame);
    state.counters["startMs"] = startSeconds * 1e3;
}

// The recovery and cat in turns, each from the same settled page cache, so that the load of a shared
// machine, which changes from minute to minute, weighs on both alike: the time is the recovery's, catMB/s
// cat's over the same runs, and ofCat the recovery's MB/s as a fraction of cat's.
void BM_RecoverBesideCat(benchmark::State& state)
{
    if (clip4k().empty())
        return state.SkipWithError("could not write the clip");
    const std::string recovered = scratch().file("cut4k_recovered.mxf");
    const std::string copied = scratch().file("cut4k_cat.mxf");
    const std::string command = "cat '" + clip4k() + "' > '" + copied + "'";
    double recoverSeconds = 0;
    double catSeconds = 0;
    settleWriteback();
    for (auto _ : state) {
        auto start = Clock::now();
        if (std::system(command.c_str()) != 0)
            return state.SkipWithError("cat failed");
        catSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        scratch().remove("cut4k_cat.mxf");
        settleWriteback();
        start = Clock::now();
        if (!recover(clip4k(), recovered))
            return state.SkipWithError("the recovery failed");
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        recoverSeconds += seconds;
        state.SetIterationTime(seconds);
        scratch().remove("cut4k_recovered.mxf");
        settleWriteback();
    }
    const double mb = static_cast<double>(fileBytes(clip4k())) / 1e6 * static_cast<double>(state.iterations());
    state.counters["MB/s"] = recoverSeconds > 0 ? mb / recoverSeconds : 0;
    state.counters["catMB/s"] = catSeconds > 0 ? mb / catSeconds : 0;
    state.counters["ofCat"] = recoverSeconds > 0 ? catSeconds / recoverSeconds : 0;
}

void BM_CatSameBytes(benchmark::State& state)
{
    if (clip4k().empty())
        return state.SkipWithError("could not write the clip");
    const std::string output = scratch().file("cut4k_cat.mxf");
    const std::string command = "cat '" + clip4k() + "' > '" + output + "'";
    settleWriteback();
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            return state.SkipWithError("cat failed");
        state.PauseTiming();
        scratch().remove("cut4k_cat.mxf");
        settleWriteback();
        state.ResumeTiming();
    }
    setBytes(state, fileBytes(clip4k()));
}

// The recovered source of the clip, opened once.
DalvLib::Input::MxfSource& source4k()
{
    static const std::unique_ptr<DalvLib::Input::MxfSource> source = [] {
        auto s = std::make_unique<DalvLib::Input::MxfSource>(clip4k());
        s->recover();
        return s;
    }();
    return *source;
}

void BM_PartRead(benchmark::State& state)
{
    if (clip4k().empty())
        return state.SkipWithError("could not write the clip");
    DalvLib::Input::MxfSource& source = source4k();
    std::vector<std::uint8_t> image(source.getImageSize(0));
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (std::uint64_t f = 0; f < kFrames; ++f) {
            source.readImage(f, DalvLib::span<std::uint8_t>(image.data(), image.size()));
            DalvLib::Input::AudioFrameBuffer audio(source, f);
            source.readAudio(f, DalvLib::span<DalvLib::span<std::uint8_t>>(audio.channels.data(), audio.channels.size()));
            bytes += image.size();
            for (const auto& c : audio.channels)
                bytes += c.size();
        }
    }
    setBytes(state, bytes);
}

void BM_PartCrc32c(benchmark::State& state)
{
    const std::size_t frameBytes = 4096u * 2160u * 3u / 2u;
    std::vector<std::uint8_t> frame(frameBytes, 7);
    std::uint32_t crc = 0;
    for (auto _ : state) {
        for (std::uint32_t f = 0; f < kFrames; ++f)
            crc = DalvLib::computeCrc32c(frame.data(), frame.size(), crc);
        benchmark::DoNotOptimize(crc);
    }
    setBytes(state, std::uint64_t{frameBytes} * kFrames);
}

void BM_PartCopy(benchmark::State& state)
{
    const std::size_t frameBytes = 4096u * 2160u * 3u / 2u;
    // Sources beyond the CPU caches, as frames read from the page cache are.
    std::vector<std::vector<std::uint8_t>> sources(4, std::vector<std::uint8_t>(frameBytes, 1));
    std::vector<std::uint8_t> target(frameBytes, 2);
    for (auto _ : state) {
        for (std::uint32_t f = 0; f < kFrames; ++f)
            std::memcpy(target.data(), sources[f % sources.size()].data(), frameBytes);
        benchmark::ClobberMemory();
    }
    setBytes(state, std::uint64_t{frameBytes} * kFrames);
}

void BM_PartWrite(benchmark::State& state)
{
    if (clip4k().empty())
        return state.SkipWithError("could not write the clip");
    DalvLib::Input::MxfSource& source = source4k();
    const DalvLib::StaticMetadata metadata = source.getStaticMetadata();
    std::vector<std::uint8_t> image(source.getImageSize(0));
    source.readImage(0, DalvLib::span<std::uint8_t>(image.data(), image.size()));
    DalvLib::Input::AudioFrameBuffer audio(source, 0);
    source.readAudio(0, DalvLib::span<DalvLib::span<std::uint8_t>>(audio.channels.data(), audio.channels.size()));
    std::vector<DalvLib::span<const std::uint8_t>> spans;
    for (const auto& c : audio.channels)
        spans.emplace_back(c.data(), c.size());
    const std::string output = scratch().file("cut4k_written.mxf");
    settleWriteback();
    for (auto _ : state) {
        DalvLib::Output::MxfWriter writer(output);
        writer.open(metadata);
        for (std::uint64_t f = 0; f < kFrames; ++f) {
            DalvLib::DynamicMetadata dm = source.getDynamicMetadata(f);
            writer.push(f, std::make_shared<DalvLib::HostMemBlock>(image.data(), image.size()),
                        DalvLib::span<const DalvLib::span<const std::uint8_t>>(spans.data(), spans.size()), dm,
                        metadata);
        }
        writer.close();
        state.PauseTiming();
        scratch().remove("cut4k_written.mxf");
        settleWriteback();
        state.ResumeTiming();
    }
    setBytes(state, fileBytes(clip4k()));
}

void BM_GuiStallsFiveFastJobs(benchmark::State& state)
{
    std::vector<std::string> clips;
    for (int i = 0; i < 5; ++i)
        clips.push_back(cutClip("small" + std::to_string(i) + ".mxf", 512, 256, 300));
    for (const auto& c : clips)
        if (c.empty())
            return state.SkipWithError("could not write the clips");
    const bool withPanel = state.range(0) != 0;
    double worstMs = 0;
    std::uint64_t updates = 0;
    std::uint64_t longStalls = 0;
    for (auto _ : state) {
        DalvQt::ClipSourceCache sources;
        auto cache = std::make_shared<DalvQt::ClipCache>(&sources);
        RenderEngine engine(cache, nullptr);
        // The application's receiver: every update goes through the manager into the model, the rows
        // and the summary of the panel, shown in a main window.
        std::optional<QMainWindow> window;
        std::optional<RecoveryManager> manager;
        if (withPanel) {
            window.emplace();
            manager.emplace(&engine, nullptr);
            manager->setNoticeHandler([](RenderEngine::NoticeType, const QString&, const QString&) {});
            manager->init(&*window);
            window->resize(1200, 800);
            window->show();
        }
        int finished = 0;
        updates = 0;
        QEventLoop loop;
        QObject receiver;
        QObject::connect(&engine, &RenderEngine::renderJobUpdated, &receiver, [&](RenderEngine::RenderJob job) {
            ++updates;
            if (job.status >= 3 && job.frameCount == 0 && ++finished == 5)
                loop.quit();
        });
        QElapsedTimer sinceTick;
        sinceTick.start();
        double worst = 0;
        longStalls = 0;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const double ms = static_cast<double>(sinceTick.nsecsElapsed()) / 1e6;
            worst = std::max(worst, ms);
            if (ms > 16)
                ++longStalls;
            sinceTick.restart();
        });
        tick.start();
        for (int i = 0; i < 5; ++i) {
            const std::string out = "small" + std::to_string(i) + "_recovered.mxf";
            scratch().remove(out);
            engine.onClipToRecoverRequested(QString::fromStdString(clips[i]), QString::fromStdString(scratch().file(out)));
        }
        if (finished < 5)
            loop.exec();
        tick.stop();
        worstMs = worst;
        manager.reset();
        window.reset();
        for (int i = 0; i < 5; ++i)
            scratch().remove("small" + std::to_string(i) + "_recovered.mxf");
    }
    state.counters["worstGuiStallMs"] = worstMs;
    state.counters["stallsOver16ms"] = static_cast<double>(longStalls);
    state.counters["updates"] = static_cast<double>(updates);
}

BENCHMARK(BM_RecoverCut4kUlvoRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CatSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RecoverBesideCat)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_PartRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PartCrc32c)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PartCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PartWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// 0: a bare receiver; 1: the recovery manager with its panel in a shown main window.
BENCHMARK(BM_GuiStallsFiveFastJobs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
