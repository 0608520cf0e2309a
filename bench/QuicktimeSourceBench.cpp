// The QuickTime clip source over a 3840x2160 ProRes 422 HQ .mov of about 1 GiB with two 24-bit stereo
// tracks, made once per run by ffmpeg (two seconds encoded, then looped by stream copy) in a folder next to
// the build tree, removed at exit: readImage and readFrame of every frame beside cat of the file and
// ffmpeg's stream copy of every stream.
#include "DalvLib/Input/QuicktimeSource.h"
#include "support/ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kTargetBytes = std::uint64_t{1} << 30;

const ScratchFolder& folder()
{
    return ScratchFolder::get(DALV_BENCH_SCRATCH_PARENT, "quicktimesource_bench");
}

std::uint64_t fileBytes(const std::string& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

// What the reader needs of an ffmpeg file: a timecode track, the ProRes compressor name and the items.
const char* const kClipOptions = " -timecode 01:00:00:00 -metadata:s:v:0 encoder=\"Apple ProRes 422 HQ\""
                                 " -metadata com.ulvo.camera.CameraModel=\"ULVO Bench\""
                                 " -metadata com.ulvo.camera.SupVersion=4.2"
                                 " -metadata com.ulvo.camera.CameraSerialNumber=B1"
                                 " -metadata com.ulvo.camera.CameraIndex=A"
                                 " -metadata com.ulvo.camera.CameraClipName=A001"
                                 " -movflags use_metadata_tags";

// Made on first use; empty when ffmpeg is missing or fails.
const std::string& clip()
{
    static const std::string path = []() -> std::string {
        if (!folder().ok())
            return {};
        const std::string segment = folder().file("segment.mov");
        const std::string encode
            = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=3840x2160:rate=25"
              " -f lavfi -i sine=frequency=440:sample_rate=48000 -f lavfi -i sine=frequency=880:sample_rate=48000"
              " -map 0:v -map 1:a -map 2:a -t 2 -c:v prores_ks -profile:v 3 -c:a pcm_s24le -ac 2"
            + std::string(kClipOptions) + " '" + segment + "'";
        if (std::system(encode.c_str()) != 0)
            return {};
        const std::uint64_t segmentBytes = fileBytes(segment);
        if (segmentBytes == 0)
            return {};
        const std::uint64_t copies = (kTargetBytes + segmentBytes - 1) / segmentBytes;
        const std::string looped = folder().file("clip.mov");
        const std::string loop = "ffmpeg -nostdin -v error -y -stream_loop " + std::to_string(copies - 1) + " -i '"
            + segment + "' -map 0:v -map 0:a -c copy" + kClipOptions + " '" + looped + "'";
        const bool ok = std::system(loop.c_str()) == 0;
        folder().remove("segment.mov");
        return ok ? looped : std::string{};
    }();
    return path;
}

void runCommand(benchmark::State& state, const std::string& command)
{
    if (clip().empty())
        return state.SkipWithError("could not make the clip with ffmpeg");
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            return state.SkipWithError(("failed: " + command).c_str());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fileBytes(clip())));
}

void BM_CatQuicktime(benchmark::State& state)
{
    runCommand(state, "cat '" + clip() + "' > /dev/null");
}
BENCHMARK(BM_CatQuicktime)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegCopyQuicktime(benchmark::State& state)
{
    runCommand(state, "ffmpeg -nostdin -v error -i '" + clip() + "' -map 0 -c copy -f null - > /dev/null 2>&1");
}
BENCHMARK(BM_FfmpegCopyQuicktime)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadImageQuicktime(benchmark::State& state)
{
    if (clip().empty())
        return state.SkipWithError("could not make the clip with ffmpeg");
    DalvLib::Input::QuicktimeSource source(clip());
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
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fileBytes(clip())));
}
BENCHMARK(BM_ReadImageQuicktime)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadFrameQuicktime(benchmark::State& state)
{
    if (clip().empty())
        return state.SkipWithError("could not make the clip with ffmpeg");
    DalvLib::Input::QuicktimeSource source(clip());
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
    state.counters["channels"] = static_cast<double>(sound.size());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fileBytes(clip())));
}
BENCHMARK(BM_ReadFrameQuicktime)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
