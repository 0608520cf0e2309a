// The batch look export: a job of 20 creative 33-point LUTs with one display LUT pair (21 looks), its
// time and peak resident size in a child process; the archive step alone against `zip -q` of the same
// look files; and how long a cancel takes to end a running job.
#include "Core/Look/LookExportJob.h"
#include "Core/Look/Types.h"
#include "Core/LookExport/BatchLookBuilder.h"
#include "Core/LookExport/BatchLookJob.h"
#include "Core/LookExport/ZipFileWriter.h"
#include "support/ChildRun.h"
#include "support/ScratchFolder.h"

#include "BoundaryLayer/LookDescriptorUtils.h"
#include "DalvLib/Look/LookFileBuilder.h"

#include <QCoreApplication>
#include <QFutureWatcher>

#include <benchmark/benchmark.h>


#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using BenchSupport::ChildRun;
using BenchSupport::inChild;

namespace Types = DalvQt::Types;
using DalvQt::Look::LookExportJob;
using DalvQt::Look::LookExportLut;

// Each creative LUT gives one look and looks() adds one without any, so 20 here make 21. The job,
// the look files and the "looks" counter all follow this constant.
constexpr int kCreativeLuts = 20;
constexpr int kMeshPoints = 33;

const ScratchFolder& scratch() { return ScratchFolder::get(DALV_BENCH_SCRATCH_PARENT, "dalv_batch_bench"); }

std::string writeCube(const std::string& name, double gain)
{
    const std::string path = scratch().file(name);
    std::FILE* out = std::fopen(path.c_str(), "w");
    std::fprintf(out, "LUT_3D_SIZE %d\n", kMeshPoints);
    // 33 points span 32 intervals, so index 32 lands on 1.0; dividing by 33 would stop at about
    // 0.97.
    const double step = 1.0 / (kMeshPoints - 1);
    for (int b = 0; b < kMeshPoints; ++b)
        for (int g = 0; g < kMeshPoints; ++g)
            for (int r = 0; r < kMeshPoints; ++r)
                std::fprintf(out, "%.6f %.6f %.6f\n", gain * r * step, gain * g * step, gain * b * step);
    std::fclose(out);
    return path;
}

// Made on the first call, which also writes the LUT files, and shared from then on. The benchmarks
// call it or looks() ahead of their timed part for that reason.
const LookExportJob& job()
{
    static const LookExportJob made = [] {
        LookExportJob j;
        j.outputPath = scratch().file("batch.zip");
        // The gain drops by 0.01 per LUT, from 1.00 to 0.81, so no two creative cubes hold the
        // same values.
        for (int i = 0; i < kCreativeLuts; ++i)
            j.cmtLuts.push_back({writeCube("cmt" + std::to_string(i) + ".cube", 1.0 - i * 0.01), Types::Tonra_WideGamut_V4, {}, {}});
        // One pair with an SDR and an HDR half. looks() reads drtLuts[0] directly, so the list
        // must not become empty.
        j.drtLuts.push_back({{writeCube("sdr.cube", 0.9), Types::Video_REC709, {}, {}},
                             {writeCube("hdr.cube", 0.8), Types::Video_REC2100_PQ, {}, {}}});
        return j;
    }();
    return made;
}

// The job's looks, built as the job builds them; also written to the scratch folder for zip.
struct Look {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// Reads the file in binary mode so no byte is translated. A file that can't be opened gives an
// empty vector, not an error.
std::vector<std::uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<Look>& looks()
{
    static const std::vector<Look> built = [] {
        std::vector<Look> result;
        const auto add = [](DalvLib::Look::LookFileBuilder& builder, const LookExportLut& lut) {
            const std::vector<std::uint8_t> cube = fileBytes(lut.lutPath);
            builder.addLut(reinterpret_cast<const char*>(cube.data()), cube.size(),
                           DalvQt::toLibraryColorSpace(static_cast<Types::ColorSpace>(lut.colorSpace)), "lut.cube", {},
                           nullptr, 0);
        };
        // LUTs go in as creative, SDR, HDR. A null cmt leaves out the first, which gives the look
        // with the display pair alone.
        const auto look = [&](const LookExportLut* cmt, const std::string& name) {
            DalvLib::Look::LookFileBuilder builder;
            if (cmt)
                add(builder, *cmt);
            add(builder, job().drtLuts[0].sdr);
            add(builder, job().drtLuts[0].hdr);
            result.push_back({name, builder.build()});
        };
        look(nullptr, "CustomLookNoCMT.qvk4c");
        for (int i = 0; i < kCreativeLuts; ++i)
            look(&job().cmtLuts[i], "cmt" + std::to_string(i) + ".qvk4c");
        // zip can only read files, while ZipFileWriter is fed from memory; writing the same bytes
        // here gives both the same input. Each stream closes at the end of its pass, so the files
        // are complete before looks() returns.
        for (const Look& l : result) {
            std::ofstream out(scratch().file(l.name), std::ios::binary);
            out.write(reinterpret_cast<const char*>(l.bytes.data()), static_cast<std::streamsize>(l.bytes.size()));
        }
        return result;
    }();
    return built;
}

void BM_BatchJob(benchmark::State& state)
{
    // Builds the job and its LUT files before the child starts, so that writing them does not
    // count in the child's time.
    job();
    ChildRun run;
    for (auto _ : state) {
        run = inChild([] {
            // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so
            // both are locals declared before it. The name is a char array because argv needs
            // writable strings.
            int argc = 1;
            char name[] = "batch";
            char* argv[] = {name, nullptr};
            QCoreApplication app(argc, argv);
            QFuture<DalvQt::Result> future = DalvQt::Look::BatchLookBuilder().addLookExportJob(job());
            future.waitForFinished();
            // A future can finish without a result, for example when cancelled, so the count is
            // checked before result() is read. 0 means success, as for a process exit status.
            return future.resultCount() == 1 && future.result().isSuccess() ? 0 : 1;
        });
        if (!run.ok) {
            state.SkipWithError("the job failed");
            return;
        }
        // The time comes from the child's own run, so the loop's wall time is not what gets
        // reported.
        state.SetIterationTime(run.seconds);
    }
    state.counters["looks"] = kCreativeLuts + 1;
    state.counters["peak_MiB"] = run.peakMiB;
}

// The archive step alone: the look files in memory into ZipFileWriter, against zip -q over the same files.
void BM_ArchiveStep(benchmark::State& state)
{
    // Fetched before the loop: the first call builds all looks and writes their files, which must
    // be neither timed nor absent when zip runs.
    const std::vector<Look>& all = looks();
    double ours = 0;
    double zip = 0;
    const std::string ourPath = scratch().file("ours.zip");
    const std::string zipPath = scratch().file("zip.zip");
    // zip runs inside the scratch folder with bare names, so its entries carry no folder part and
    // match the names given to addEntry. The && makes a failed cd show up as a failed command.
    std::string command = "cd '" + scratch().path() + "' && zip -q '" + zipPath + "'";
    for (const Look& l : all)
        command += " '" + l.name + "'";
    for (auto _ : state) {
        // Removed before the clock starts, so each pass writes a new archive and the deletion is
        // not timed.
        std::remove(ourPath.c_str());
        auto start = std::chrono::steady_clock::now();
        {
            ZipFileWriter writer(ourPath);
            // write() is handed a vector of its own, since the looks are const and needed again in
            // the next pass; the copy counts in our time.
            for (const Look& l : all)
                writer.addEntry(l.name).write(std::vector<std::uint8_t>(l.bytes));
            // Closed before isOk() is asked, so an error while finishing the archive is seen too.
            // Close and the writer's destruction both fall inside the measured time.
            writer.close();
            if (!writer.isOk()) {
                state.SkipWithError(writer.result().message());
                return;
            }
        }
        const double oursNow = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // zip adds to an archive that already exists, so a leftover file would change the work it
        // does.
        std::remove(zipPath.c_str());
        start = std::chrono::steady_clock::now();
        // This time includes starting the shell and the zip process.
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("zip failed");
            return;
        }
        const double zipNow = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ours += oursNow;
        zip += zipNow;
        // Only our time becomes the benchmark's time; zip's appears in the counters.
        state.SetIterationTime(oursNow);
    }
    // Mean per pass: 2 s in total over 5 iterations gives 2 * 1000 / 5 = 400 ms.
    state.counters["zip_ms"] = zip * 1000.0 / static_cast<double>(state.iterations());
    // At least 0.8 is wanted: ours no slower than zip by more than a quarter.
    state.counters["zip_over_ours"] = zip / ours;
    state.counters["MiB"] = [&] {
        double bytes = 0;
        for (const Look& l : all)
            bytes += static_cast<double>(l.bytes.size());
        return bytes / 1048576.0;
    }();
}

// From the cancel request to the end of the job, against the build of one look.
void BM_CancelLatency(benchmark::State& state)
{
    job();
    double worstMs = 0;
    double lookMs = 0;
    for (auto _ : state) {
        std::chrono::steady_clock::time_point firstEntry;
        std::chrono::steady_clock::time_point cancelled;
        double measured = 0;
        // Raised by the progress hook and read by isCancelled. It is new for each pass, so an
        // earlier cancel can't end the next job at once.
        std::atomic<bool> asked{false};
        BatchLookJob::Hooks hooks;
        hooks.setProgressRange = [](int, int) {};
        hooks.setProgress = [&](int value, const QString&) {
            // The cancel is requested from inside the progress call that reports 1, so the job is
            // still running and can notice it only at a later isCancelled call.
            if (value == 1) {
                firstEntry = std::chrono::steady_clock::now();
                asked = true;
                cancelled = std::chrono::steady_clock::now();
            }
        };
        auto started = std::chrono::steady_clock::now();
        hooks.isCancelled = [&] { return asked.load(); };
        // The hooks refer to locals of this pass, so run() must be over before the pass ends. The
        // end time is taken right after it returns.
        BatchLookJob(job(), std::move(hooks)).run();
        const auto end = std::chrono::steady_clock::now();
        measured = std::chrono::duration<double, std::milli>(end - cancelled).count();
        // Time from the start to the first progress step. It is overwritten each pass, so the
        // counter shows the last one.
        lookMs = std::chrono::duration<double, std::milli>(firstEntry - started).count();
        // The worst pass is kept because a mean would hide one slow cancel: 40, 55 and 45 ms
        // report 55.
        worstMs = std::max(worstMs, measured);
        state.SetIterationTime(measured / 1000.0);
    }
    state.counters["worst_ms"] = worstMs;
    state.counters["one_look_ms"] = lookMs;
}

} // namespace

// Manual time is needed since the bodies report their own times. With a single iteration, the time
// and peak_MiB describe the same child.
BENCHMARK(BM_BatchJob)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveStep)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CancelLatency)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
