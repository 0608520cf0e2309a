// The QuickTime clip source over a 3840x2160 ProRes 422 HQ .mov of about 1 GiB with two 24-bit stereo
// tracks, made once per run by ffmpeg (two seconds encoded, then looped by stream copy) in a folder next to
// the build tree, removed at exit: readImage and readFrame of every frame beside cat of the file and
// ffmpeg's stream copy of every stream.
#include "DalvLib/Input/QuicktimeSource.h"
#include "support/ClipReadLoops.h"
#include "support/ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr std::uint64_t kTargetBytes = std::uint64_t{1} << 30;
const char* const kNoClip = "could not make the clip with ffmpeg";

const ScratchFolder& folder()
{
    return ScratchFolder::get(DALV_BENCH_SCRATCH_PARENT, "quicktimesource_bench");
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
        const auto segmentBytes = static_cast<std::uint64_t>(BenchSupport::fileBytes(segment));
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

void BM_CatQuicktime(benchmark::State& state)
{
    BenchSupport::runCommand(state, clip(), "cat '" + clip() + "' > /dev/null", kNoClip);
}
BENCHMARK(BM_CatQuicktime)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegCopyQuicktime(benchmark::State& state)
{
    BenchSupport::runCommand(
        state, clip(), "ffmpeg -nostdin -v error -i '" + clip() + "' -map 0 -c copy -f null - > /dev/null 2>&1", kNoClip);
}
BENCHMARK(BM_FfmpegCopyQuicktime)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadImageQuicktime(benchmark::State& state)
{
    if (clip().empty())
        return state.SkipWithError(kNoClip);
    DalvLib::Input::QuicktimeSource source(clip());
    BenchSupport::readEveryImage(state, source);
}
BENCHMARK(BM_ReadImageQuicktime)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadFrameQuicktime(benchmark::State& state)
{
    if (clip().empty())
        return state.SkipWithError(kNoClip);
    DalvLib::Input::QuicktimeSource source(clip());
    BenchSupport::readEveryFrame(state, source);
    state.counters["channels"] = static_cast<double>(source.getAudioChannelCount());
}
BENCHMARK(BM_ReadFrameQuicktime)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
