// Verify Clip of a 4K ULVORAW clip and of a 4K Vrx-coded one (every frame's picture checked against its
// camera checksum, as the Verification panel's job does it) beside `cat` of the same file to /dev/null.
// The clips (DALV_BENCH_VERIFY_FRAMES frames, default 48, 4096 x 2160) are written once and read again for
// every run, so both read them from the page cache when they fit and the figures compare the checking with
// a plain read; the cold turns drop the file from the page cache before each read.
#include "ClipSynth.h"
#include "Core/Verification/VerificationJobs.h"
#include "DalvLib/Input/Compare.h"
#include "DalvLib/Input/MxfSource.h"
#include "DalvLib/Input/PieceChecksums.h"
#include "DalvLib/MxfInitializer.h"
#include "DalvCrc32c/Crc32c.h"
#include "support/ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <atomic>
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

// The file read by this thread in pieces of range(0) KiB into the ring of the clip library's piece
// checksums (range(1) slots), each piece's CRC computed on the ring's own thread beside the reads, a
// result every 13 MiB (about a 4K picture): whether the checksum hides behind the reads on another core.
void readRingCrc(benchmark::State& state, const std::string& path)
{
    const std::size_t piece = static_cast<std::size_t>(state.range(0)) << 10;
    const std::size_t slotCount = static_cast<std::size_t>(state.range(1));
    constexpr off_t kPicture = off_t{13} << 20;
    const off_t size = static_cast<off_t>(clipBytes(path));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("the clip could not be opened");
        return;
    }
    DalvLib::Input::PieceChecksums ring(slotCount);
    for (auto _ : state) {
        for (off_t at = 0; at < size;) {
            std::uint8_t* slot = ring.acquire(piece);
            const off_t pictureEnd = std::min(size, (at / kPicture + 1) * kPicture);
            const ssize_t n = ::pread(fd, slot, static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(piece), pictureEnd - at)), at);
            if (n <= 0) {
                state.SkipWithError("the clip could not be read");
                break;
            }
            at += n;
            ring.submit(static_cast<std::size_t>(n), at == pictureEnd, static_cast<std::uint64_t>(at));
            DalvLib::Input::PieceChecksums::Result done;
            while (ring.tryNext(done))
                benchmark::DoNotOptimize(done.crc);
        }
        DalvLib::Input::PieceChecksums::Result done;
        while (ring.waitNext(done))
            benchmark::DoNotOptimize(done.crc);
    }
    ::close(fd);
    state.SetBytesProcessed(state.iterations() * clipBytes(path));
}

// The same reads into range(1) slotCount of range(0) KiB in turn, nothing checked: what the reads alone cost
// when their buffers rotate.
void readIntoRing(benchmark::State& state, const std::string& path)
{
    const std::size_t piece = static_cast<std::size_t>(state.range(0)) << 10;
    std::vector<std::vector<std::uint8_t>> ring(static_cast<std::size_t>(state.range(1)), std::vector<std::uint8_t>(piece));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("the clip could not be opened");
        return;
    }
    for (auto _ : state) {
        std::size_t next = 0;
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(fd, ring[next].data(), piece, at);
            if (n <= 0)
                break;
            at += n;
            next = (next + 1) % ring.size();
        }
        benchmark::ClobberMemory();
    }
    ::close(fd);
    state.SetBytesProcessed(state.iterations() * clipBytes(path));
}

// The file read in range(0) KiB pieces by two threads in turn, each piece's CRC computed by the thread
// that read it (while it is in that core's cache) as the other reads the next: the reads one at a time in
// file order (a turn passed on once a read returns), the CRCs chained in order.
void readAndCrcTwoThreads(benchmark::State& state, const std::string& path)
{
    const std::size_t piece = static_cast<std::size_t>(state.range(0)) << 10;
    const off_t size = static_cast<off_t>(clipBytes(path));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("the clip could not be opened");
        return;
    }
    const auto await = [](const std::atomic<std::uint64_t>& turn, std::uint64_t mine) {
        for (int i = 0; i < 2000 && turn.load(std::memory_order_acquire) != mine; ++i)
            __builtin_ia32_pause();
        for (std::uint64_t now; (now = turn.load(std::memory_order_acquire)) != mine;)
            turn.wait(now, std::memory_order_acquire);
    };
    const auto pass = [](std::atomic<std::uint64_t>& turn, std::uint64_t next) {
        turn.store(next, std::memory_order_release);
        turn.notify_all();
    };
    for (auto _ : state) {
        std::atomic<std::uint64_t> readTurn{0}, crcTurn{0};
        std::uint32_t crc = 0; // passed on with crcTurn
        const auto work = [&](std::uint64_t first) {
            std::vector<std::uint8_t> buffer(piece);
            for (std::uint64_t k = first;; k += 2) {
                await(readTurn, k);
                const off_t at = static_cast<off_t>(k * piece);
                if (at >= size) {
                    pass(readTurn, k + 1);
                    return;
                }
                const ssize_t n = ::pread(fd, buffer.data(), piece, at);
                pass(readTurn, k + 1);
                await(crcTurn, k);
                if (n > 0)
                    crc = DalvCrc32c::crc32cExtend(crc, buffer.data(), static_cast<std::size_t>(n));
                pass(crcTurn, k + 1);
            }
        };
        std::thread second(work, 1);
        work(0);
        second.join();
        benchmark::DoNotOptimize(crc);
    }
    ::close(fd);
    state.SetBytesProcessed(state.iterations() * clipBytes(path));
}

// From the disk: the file dropped from the page cache, then read in 256 KiB pieces, each piece's CRC at
// once; range(0) 1 asks for sequential readahead first (posix_fadvise), as cat does.
void readAndCrcCold(benchmark::State& state, const std::string& path)
{
    constexpr std::size_t piece = std::size_t{256} << 10;
    std::vector<std::uint8_t> buffer(piece);
    std::uint32_t crc = 0;
    for (auto _ : state) {
        evict(state, path);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            state.SkipWithError("the clip could not be opened");
            break;
        }
        if (state.range(0) != 0)
            (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(fd, buffer.data(), piece, at);
            if (n <= 0)
                break;
            crc = DalvCrc32c::crc32cExtend(crc, buffer.data(), static_cast<std::size_t>(n));
            at += n;
        }
        ::close(fd);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(state.iterations() * clipBytes(path));
}

void BM_VerifyClip4kUlvoraw(benchmark::State& state) { verifyClip(state, rawClip()); }
void BM_CheckClip4kUlvoraw(benchmark::State& state) { checkClip(state, rawClip()); }
void BM_ReadAndCrc(benchmark::State& state) { readAndCrc(state, rawClip()); }
void BM_Cat(benchmark::State& state) { cat(state, rawClip()); }
void BM_ReadInPieces(benchmark::State& state) { readInPieces(state, rawClip()); }
void BM_ReadRingCrc(benchmark::State& state) { readRingCrc(state, rawClip()); }
void BM_ReadAndCrcTwoThreads(benchmark::State& state) { readAndCrcTwoThreads(state, rawClip()); }
void BM_ReadIntoRing(benchmark::State& state) { readIntoRing(state, rawClip()); }
void BM_ReadAndCrcCold(benchmark::State& state) { readAndCrcCold(state, rawClip()); }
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
// The checksum on a second thread: pieces and slots in turns, then the reads alone into the same rings.
BENCHMARK(BM_ReadRingCrc)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)
    ->Args({256, 3})->Args({1024, 4})->Args({4096, 2})->Args({4096, 2})->Args({1024, 4})->Args({256, 3});
BENCHMARK(BM_ReadAndCrcTwoThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)
    ->Arg(256)->Arg(1024)->Arg(1024)->Arg(256);
BENCHMARK(BM_ReadIntoRing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)
    ->Args({256, 1})->Args({256, 3})->Args({1024, 4})->Args({4096, 2});
BENCHMARK(BM_ReadAndCrc)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CheckClip4kUlvoraw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
// From the disk: the file dropped from the page cache before each read, both in turns A B B A.
BENCHMARK(BM_VerifyClip4kUlvorawCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CatCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CatCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_VerifyClip4kUlvorawCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Sequential readahead asked for or not, in turns A B B A.
BENCHMARK(BM_ReadAndCrcCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Arg(0)->Arg(1)->Arg(1)->Arg(0);
BENCHMARK(BM_CatVrx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Name("BM_CatVrx/warm-up");
BENCHMARK(BM_VerifyClip4kVrx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CatVrx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CatVrx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_VerifyClip4kVrx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

BENCHMARK_MAIN();
