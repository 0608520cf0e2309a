// Verify Clip of a 4K ULVORAW clip (every frame's picture checked against its camera checksum, as the
// Verification panel's job does it) beside `cat` of the same file to /dev/null. The clip
// (DALV_BENCH_VERIFY_FRAMES frames, default 48, 4096 x 2160) is written once and read again for every run,
// so both read it from the page cache when it fits and the figures compare the checking with a plain read.
#include "ClipSynth.h"
#include "Core/Verification/VerificationJobs.h"
#include "DalvLib/MxfInitializer.h"
#include "support/ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

std::uint32_t frameCount()
{
    const char* frames = std::getenv("DALV_BENCH_VERIFY_FRAMES");
    const unsigned long n = frames != nullptr ? std::strtoul(frames, nullptr, 10) : 0;
    return n > 0 ? static_cast<std::uint32_t>(n) : 48;
}

const std::string& clipPath()
{
    static const std::string path = [] {
        const std::string file = ScratchFolder::get(DALV_BENCH_SCRATCH_PARENT, "dalv_verification_bench").file("A001C001.mxf");
        DalvTools::SynthOptions options;
        options.picture = DalvTools::SynthPicture::UlvoRaw;
        options.width = 4096;
        options.height = 2160;
        options.frames = frameCount();
        options.rateNumerator = 24;
        options.cameraMetadata = true;
        options.distinctPictures = 4;
        const DalvLib::MxfInitializer library;
        DalvTools::FileSink sink(file);
        DalvTools::writeSyntheticClip(options, sink, {});
        return file;
    }();
    return path;
}

std::int64_t clipBytes() { return static_cast<std::int64_t>(std::filesystem::file_size(clipPath())); }

void BM_VerifyClip4kUlvoraw(benchmark::State& state)
{
    const DalvLib::MxfInitializer library;
    const QString clip = QString::fromStdString(clipPath());
    VerificationJobs jobs({QStringLiteral("bench"), QStringLiteral("1")});
    for (auto _ : state) {
        const int id = jobs.verifyClips({clip});
        VerificationJobs::Job ended;
        for (bool done = false; !done;) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            for (const auto& job : jobs.snapshot())
                if (job.id == id && job.finished()) {
                    ended = job;
                    done = true;
                }
        }
        if (ended.state != VerificationJobs::State::Passed || ended.framesDone != frameCount()) {
            state.SkipWithError(("the clip did not verify: " + ended.summary.toStdString()).c_str());
            break;
        }
        jobs.removeFinished();
    }
    state.SetBytesProcessed(state.iterations() * clipBytes());
    state.counters["frames"] = frameCount();
}

void BM_Cat(benchmark::State& state)
{
    const std::string command = "cat '" + clipPath() + "' >/dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("cat failed");
            break;
        }
    state.SetBytesProcessed(state.iterations() * clipBytes());
}

} // namespace

// The clip is written before either is timed.
BENCHMARK(BM_Cat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Name("BM_Cat/warm-up");
BENCHMARK(BM_VerifyClip4kUlvoraw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Cat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_VerifyClip4kUlvoraw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Cat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

BENCHMARK_MAIN();
