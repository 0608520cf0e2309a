// Verify Clip of a 4K ULVORAW clip and of a 4K Vrx-coded one (every frame's picture checked against its
// camera checksum, as the Verification panel's job does it) beside `cat` of the same file to /dev/null.
// The clips (DALV_BENCH_VERIFY_FRAMES frames, default 48, 4096 x 2160) are written once and read again for
// every run, so both read them from the page cache when they fit and the figures compare the checking with
// a plain read; the cold turns drop the file from the page cache before each read.
#include "ClipSynth.h"
#include "Core/Verification/VerificationJobs.h"
#include "DalvLib/Input/Compare.h"
#include "DalvLib/Input/MxfSource.h"
#include "DalvLib/MxfInitializer.h"
#include "DalvCrc32c/Crc32c.h"
#include "support/ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::uint32_t frameCount()
{
    const char* frames = std::getenv("DALV_BENCH_VERIFY_FRAMES");
    const unsigned long n = frames != nullptr ? std::strtoul(frames, nullptr, 10) : 0;
    return n > 0 ? static_cast<std::uint32_t>(n) : 48;
}

std::string writeClip(DalvTools::SynthPicture picture, const char* name)
{
    const std::string file = ScratchFolder::get(DALV_BENCH_SCRATCH_PARENT, "dalv_verification_bench").file(name);
    DalvTools::SynthOptions options;
    options.picture = picture;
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
}

const std::string& rawClip()
{
    static const std::string path = writeClip(DalvTools::SynthPicture::UlvoRaw, "A001C001.mxf");
    return path;
}

const std::string& vrxClip()
{
    static const std::string path = writeClip(DalvTools::SynthPicture::Vrx, "A001C002.mxf");
    return path;
}

std::int64_t clipBytes(const std::string& path) { return static_cast<std::int64_t>(std::filesystem::file_size(path)); }

// Drops the file's pages from the page cache (written out first), so the next read comes from the disk.
void evict(benchmark::State& state, const std::string& path)
{
    state.PauseTiming();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fdatasync(fd) != 0 || ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0)
        state.SkipWithError("the clip could not be dropped from the page cache");
    if (fd >= 0)
        ::close(fd);
    state.ResumeTiming();
}

void verifyClip(benchmark::State& state, const std::string& path, bool cold = false)
{
    const DalvLib::MxfInitializer library;
    const QString clip = QString::fromStdString(path);
    VerificationJobs jobs({QStringLiteral("bench"), QStringLiteral("1")});
    for (auto _ : state) {
        if (cold)
            evict(state, path);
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
    state.SetBytesProcessed(state.iterations() * clipBytes(path));
    state.counters["frames"] = frameCount();
}

void cat(benchmark::State& state, const std::string& path, bool cold = false)
{
    const std::string command = "cat '" + path + "' >/dev/null";
    for (auto _ : state) {
        if (cold)
            evict(state, path);
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("cat failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * clipBytes(path));
}

// The file read in pieces of state.range(0) KiB by pread into one buffer, nothing checked: what a read of
// each size costs beside `cat`.
void readInPieces(benchmark::State& state, const std::string& path)
{
    const std::size_t piece = static_cast<std::size_t>(state.range(0)) << 10;
    std::vector<std::uint8_t> buffer(piece);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("the clip could not be opened");
        return;
    }
    for (auto _ : state) {
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(fd, buffer.data(), piece, at);
            if (n <= 0)
                break;
            at += n;
        }
        benchmark::ClobberMemory();
    }
    ::close(fd);
    state.SetBytesProcessed(state.iterations() * clipBytes(path));
}

// The clip library's check alone (no job, no panel): the clip opened and every picture checked on this thread.
void checkClip(benchmark::State& state, const std::string& path)
{
    const DalvLib::MxfInitializer library;
    for (auto _ : state) {
        DalvLib::Input::MxfSource source(path);
        DalvLib::Input::FrameDifferences differences;
        if (!DalvLib::Input::verifyVideoFrameChecksums(source, differences, nullptr, {}).first) {
            state.SkipWithError("the clip did not verify");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * clipBytes(path));
}

// The file read in 256 KiB pieces, each piece's CRC computed at once: the least a check of every byte costs.
void readAndCrc(benchmark::State& state, const std::string& path)
{
    constexpr std::size_t piece = std::size_t{256} << 10;
    std::vector<std::uint8_t> buffer(piece);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("the clip could not be opened");
        return;
    }
    std::uint32_t crc = 0;
    for (auto _ : state) {
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(fd, buffer.data(), piece, at);
            if (n <= 0)
                break;
            crc = DalvCrc32c::crc32cExtend(crc, buffer.data(), static_cast<std::size_t>(n));
            at += n;
        }
        benchmark::DoNotOptimize(crc);
    }
    ::close(fd);
    state.SetBytesProcessed(state.iterations() * clipBytes(path));
}

void BM_VerifyClip4kUlvoraw(benchmark::State& state) { verifyClip(state, rawClip()); }
void BM_CheckClip4kUlvoraw(benchmark::State& state) { checkClip(state, rawClip()); }
void BM_ReadAndCrc(benchmark::State& state) { readAndCrc(state, rawClip()); }
void BM_Cat(benchmark::State& state) { cat(state, rawClip()); }
void BM_ReadInPieces(benchmark::State& state) { readInPieces(state, rawClip()); }
void BM_VerifyClip4kUlvorawCold(benchmark::State& state) { verifyClip(state, rawClip(), true); }
void BM_CatCold(benchmark::State& state) { cat(state, rawClip(), true); }
void BM_VerifyClip4kVrx(benchmark::State& state) { verifyClip(state, vrxClip()); }
void BM_CatVrx(benchmark::State& state) { cat(state, vrxClip()); }

} // namespace

// The clip is written before either is timed; then the two in turns A B B A.
BENCHMARK(BM_Cat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Name("BM_Cat/warm-up");
BENCHMARK(BM_VerifyClip4kUlvoraw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Cat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Cat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_VerifyClip4kUlvoraw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ReadInPieces)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Arg(128)->Arg(256)->Arg(1024);
BENCHMARK(BM_ReadAndCrc)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CheckClip4kUlvoraw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
// From the disk: the file dropped from the page cache before each read, both in turns A B B A.
BENCHMARK(BM_VerifyClip4kUlvorawCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CatCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CatCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_VerifyClip4kUlvorawCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CatVrx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Name("BM_CatVrx/warm-up");
BENCHMARK(BM_VerifyClip4kVrx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CatVrx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CatVrx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_VerifyClip4kVrx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

BENCHMARK_MAIN();
