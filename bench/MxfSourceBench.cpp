// The MXF clip source over clips of about 1 GiB written by mxfsynth into a temporary folder (removed at
// exit): readImage and readFrame of every frame of a 3840x2160 ProRes clip with two 24-bit streams beside
// cat of the file and ffmpeg's stream copy, and getAllDynamicMetadata of a 4K ULVORAW clip beside cat.
#include "ClipSynth.h"
#include "DalvLib/Input/MxfSource.h"
#include "DalvLib/MxfInitializer.h"
#include "support/ClipReadLoops.h"
#include "support/ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

const char* const kNoClip = "could not write the clip";

const ScratchFolder& folder()
{
    return ScratchFolder::get(DALV_BENCH_SCRATCH_PARENT, "mxfsource_bench");
}

// Writes the clip once; empty when that fails.
std::string makeClip(const std::string& name, const DalvTools::SynthOptions& options)
{
    if (!folder().ok())
        return {};
    const std::string path = folder().file(name);
    try {
        const DalvLib::MxfInitializer library;
        DalvTools::FileSink sink(path);
        DalvTools::writeSyntheticClip(options, sink);
        sink.close();
    } catch (const std::exception&) {
        return {};
    }
    return path;
}

const std::string& proResClip()
{
    static const std::string path = [] {
        DalvTools::SynthOptions o;
        o.picture = DalvTools::SynthPicture::ProRes;
        o.width = 3840;
        o.height = 2160;
        o.proResProfile = 3; // HQ
        o.audioStreams = 2;
        o.distinctPictures = 8;
        o.cameraMetadata = true;
        o.frames = 1;
        // About 1 GiB: the frame count from the size of the first picture.
        const auto first = DalvTools::drawPictures(o, 1);
        o.frames = static_cast<std::uint32_t>((std::uint64_t{1} << 30) / (first[0].size() + 2 * 5760));
        return makeClip("prores.mxf", o);
    }();
    return path;
}

const std::string& rawClip()
{
    static const std::string path = [] {
        DalvTools::SynthOptions o;
        o.picture = DalvTools::SynthPicture::UlvoRaw;
        o.width = 4096;
        o.height = 2160;
        o.distinctPictures = 2;
        o.cameraMetadata = true;
        o.frames = static_cast<std::uint32_t>((std::uint64_t{1} << 30) / (std::uint64_t{4096} * 2160 * 3 / 2));
        return makeClip("ulvoraw.mxf", o);
    }();
    return path;
}

void BM_CatProRes(benchmark::State& state)
{
    BenchSupport::runCommand(state, proResClip(), "cat '" + proResClip() + "' > /dev/null", kNoClip);
}
BENCHMARK(BM_CatProRes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegCopyProRes(benchmark::State& state)
{
    BenchSupport::runCommand(state, proResClip(),
        "ffmpeg -nostdin -v error -i '" + proResClip() + "' -map 0 -c copy -f null - > /dev/null 2>&1", kNoClip);
}
BENCHMARK(BM_FfmpegCopyProRes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadImageProRes(benchmark::State& state)
{
    if (proResClip().empty())
        return state.SkipWithError(kNoClip);
    DalvLib::Input::MxfSource source(proResClip());
    BenchSupport::readEveryImage(state, source);
}
BENCHMARK(BM_ReadImageProRes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadFrameProRes(benchmark::State& state)
{
    if (proResClip().empty())
        return state.SkipWithError(kNoClip);
    DalvLib::Input::MxfSource source(proResClip());
    BenchSupport::readEveryFrame(state, source);
}
BENCHMARK(BM_ReadFrameProRes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CatUlvoRaw(benchmark::State& state)
{
    BenchSupport::runCommand(state, rawClip(), "cat '" + rawClip() + "' > /dev/null", kNoClip);
}
BENCHMARK(BM_CatUlvoRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

// A fresh source each time: the first full scan fills its cache.
void BM_AllDynamicMetadataUlvoRaw(benchmark::State& state)
{
    if (rawClip().empty())
        return state.SkipWithError(kNoClip);
    std::size_t frames = 0;
    for (auto _ : state) {
        DalvLib::Input::MxfSource source(rawClip());
        frames = source.getAllDynamicMetadata(DalvLib::Input::CancellationToken{}).size();
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.SetBytesProcessed(state.iterations() * BenchSupport::fileBytes(rawClip()));
}
BENCHMARK(BM_AllDynamicMetadataUlvoRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
