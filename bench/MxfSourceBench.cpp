// The MXF clip source over clips of about 1 GiB written by mxfsynth into a temporary folder (removed at
// exit): readImage and readFrame of every frame of a 3840x2160 ProRes clip with two 24-bit streams beside
// cat of the file and ffmpeg's stream copy, and getAllDynamicMetadata of a 4K ULVORAW clip beside cat.
#include "ClipSynth.h"
#include "DalvLib/Input/MxfSource.h"
#include "DalvLib/MxfInitializer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string gDir;

void removeFolder()
{
    std::error_code ec;
    if (!gDir.empty())
        std::filesystem::remove_all(gDir, ec);
}

const std::string& folder()
{
    static const bool made = [] {
        std::string pattern = std::string(DALV_BENCH_SCRATCH_PARENT) + "/mxfsource_bench_XXXXXX";
        if (!mkdtemp(pattern.data()))
            return false;
        gDir = pattern;
        std::atexit(removeFolder);
        return true;
    }();
    static const std::string none;
    return made ? gDir : none;
}

// Writes the clip once; empty when that fails.
std::string makeClip(const std::string& name, const DalvTools::SynthOptions& options)
{
    if (folder().empty())
        return {};
    const std::string path = folder() + "/" + name;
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

std::int64_t fileBytes(const std::string& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<std::int64_t>(size);
}

void runCommand(benchmark::State& state, const std::string& path, const std::string& command)
{
    if (path.empty())
        return state.SkipWithError("could not write the clip");
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            return state.SkipWithError(("failed: " + command).c_str());
    state.SetBytesProcessed(state.iterations() * fileBytes(path));
}

void BM_CatProRes(benchmark::State& state)
{
    runCommand(state, proResClip(), "cat '" + proResClip() + "' > /dev/null");
}
BENCHMARK(BM_CatProRes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegCopyProRes(benchmark::State& state)
{
    runCommand(state, proResClip(),
               "ffmpeg -nostdin -v error -i '" + proResClip() + "' -map 0 -c copy -f null - > /dev/null 2>&1");
}
BENCHMARK(BM_FfmpegCopyProRes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadImageProRes(benchmark::State& state)
{
    if (proResClip().empty())
        return state.SkipWithError("could not write the clip");
    DalvLib::Input::MxfSource source(proResClip());
    const std::uint64_t frames = source.getFrameCount();
    std::vector<std::uint8_t> image;
    for (auto _ : state) {
        for (std::uint64_t n = 0; n < frames; ++n) {
            image.resize(source.getImageSize(n));
            source.readImage(n, image);
        }
        benchmark::DoNotOptimize(image.data());
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.SetBytesProcessed(state.iterations() * fileBytes(proResClip()));
}
BENCHMARK(BM_ReadImageProRes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadFrameProRes(benchmark::State& state)
{
    if (proResClip().empty())
        return state.SkipWithError("could not write the clip");
    DalvLib::Input::MxfSource source(proResClip());
    const std::uint64_t frames = source.getFrameCount();
    std::vector<std::uint8_t> image;
    std::vector<std::vector<std::uint8_t>> sound(source.getAudioChannelCount());
    std::vector<DalvLib::span<std::uint8_t>> spans(sound.size());
    DalvLib::DynamicMetadata metadata;
    for (auto _ : state) {
        for (std::uint64_t n = 0; n < frames; ++n) {
            image.resize(source.getImageSize(n));
            for (std::size_t c = 0; c < sound.size(); ++c) {
                sound[c].resize(source.getAudioDataSize(n, static_cast<std::uint16_t>(c)));
                spans[c] = sound[c];
            }
            source.readFrame(n, image, spans, metadata);
        }
        benchmark::DoNotOptimize(image.data());
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.SetBytesProcessed(state.iterations() * fileBytes(proResClip()));
}
BENCHMARK(BM_ReadFrameProRes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CatUlvoRaw(benchmark::State& state)
{
    runCommand(state, rawClip(), "cat '" + rawClip() + "' > /dev/null");
}
BENCHMARK(BM_CatUlvoRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

// A fresh source each time: the first full scan fills its cache.
void BM_AllDynamicMetadataUlvoRaw(benchmark::State& state)
{
    if (rawClip().empty())
        return state.SkipWithError("could not write the clip");
    std::size_t frames = 0;
    for (auto _ : state) {
        DalvLib::Input::MxfSource source(rawClip());
        frames = source.getAllDynamicMetadata(DalvLib::Input::CancellationToken{}).size();
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.SetBytesProcessed(state.iterations() * fileBytes(rawClip()));
}
BENCHMARK(BM_AllDynamicMetadataUlvoRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
