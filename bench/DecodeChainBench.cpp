// ProRes decoding through the platform codec (ProResDecoderApple over the VideoToolbox stand-in) beside
// ffmpeg decoding the same .mov into the same 16-bit 4:4:4:4 layout (ayuv64le), and into its native
// planar format (decode only), on one thread and on all cores. Frames per second are items_per_second.
// Fixtures are made once with ffmpeg in a folder next to the build tree, removed at exit or on a signal.
#include <benchmark/benchmark.h>

#include "support/ScratchFolder.h"

#include "DalvLib/HostMemBlock.h"
#include "Input/ProResDecoder/ProResDecoderApple.h"

#include <VideoToolbox/VideoToolbox.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using DalvLib::Metadata::VideoCodec;

struct Clip {
    int width, height;
    bool fourFourFour;
};

constexpr int kFrames = 24;
const Clip kClips[] = {{1920, 1080, false}, {1920, 1080, true}, {3840, 2160, false}, {3840, 2160, true}};

const ScratchFolder& folder()
{
    return ScratchFolder::get(DALV_BENCH_SCRATCH_PARENT, "decodechain_bench");
}

std::string clipName(const Clip& c)
{
    return std::to_string(c.width) + "x" + std::to_string(c.height) + (c.fourFourFour ? "_4444" : "_422hq");
}

struct Fixture {
    std::string mov;
    std::vector<std::vector<std::uint8_t>> frames;
};

// The .mov through prores_ks and its packets, split at each frame's 4-byte big-endian size.
const Fixture* fixture(const Clip& c)
{
    static std::map<std::string, Fixture> made;
    const std::string name = clipName(c);
    if (auto it = made.find(name); it != made.end())
        return it->second.frames.empty() ? nullptr : &it->second;
    Fixture& f = made[name];
    if (!folder().ok())
        return nullptr;
    f.mov = folder().file(name + ".mov");
    const std::string packets = folder().file(name + ".bin");
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc2=s=" + size + ":r=24 -frames:v " +
                             std::to_string(kFrames) + " -pix_fmt " + (c.fourFourFour ? "yuva444p10le" : "yuv422p10le") +
                             " -c:v prores_ks -profile:v " + (c.fourFourFour ? "4" : "3") + " '" + f.mov + "' && ffmpeg -v error -y -i '" +
                             f.mov + "' -c copy -f rawvideo '" + packets + "'";
    if (std::system(make.c_str()) != 0)
        return nullptr;
    std::ifstream in(packets, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (std::size_t at = 0; at + 8 <= bytes.size();) {
        const std::size_t n = std::size_t(bytes[at]) << 24 | std::size_t(bytes[at + 1]) << 16 |
                              std::size_t(bytes[at + 2]) << 8 | bytes[at + 3];
        if (n < 8 || n > bytes.size() - at)
            break;
        f.frames.emplace_back(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + n));
        at += n;
    }
    return f.frames.size() == kFrames ? &f : nullptr;
}

int threadsOf(std::int64_t arg)
{
    return arg ? int(arg) : int(std::thread::hardware_concurrency());
}

// args: clip index, threads (0: all cores), copy into a block of its own after each decode.
void BM_ProResDecoderApple(benchmark::State& state)
{
    const Clip& c = kClips[state.range(0)];
    const Fixture* f = fixture(c);
    if (!f) {
        state.SkipWithError("no ffmpeg fixture");
        return;
    }
    DalvVTSettings settings;
    settings.codecThreads = threadsOf(state.range(1));
    dalvVTSetSettings(settings);
    const bool copy = state.range(2) != 0;
    DalvLib::Input::ProResDecoderApple decoder(c.fourFourFour ? VideoCodec::AppleProRes4444 : VideoCodec::AppleProRes422HQ);
    std::vector<std::uint8_t> block;
    // The session and its buffers are made outside the timing.
    decoder.decode(c.width, c.height,
                   DalvLib::HostMemBlock(const_cast<std::uint8_t*>(f->frames[0].data()), f->frames[0].size()));
    std::size_t n = 0;
    for (auto _ : state) {
        const auto& frame = f->frames[n++ % f->frames.size()];
        const DalvLib::ByteView<const std::uint8_t> image =
            decoder.decode(c.width, c.height, DalvLib::HostMemBlock(const_cast<std::uint8_t*>(frame.data()), frame.size()));
        if (copy) {
            block.resize(image.size);
            std::memcpy(block.data(), image.ptr, image.size);
        }
        benchmark::DoNotOptimize(image.ptr);
    }
    dalvVTSetSettings(DalvVTSettings{});
    state.SetItemsProcessed(std::int64_t(state.iterations()));
    state.SetLabel(clipName(c) + (copy ? " decode+copy" : ""));
}

// args: clip index, threads (0: all cores), 1: -pix_fmt ayuv64le, 0: native format.
void BM_Ffmpeg(benchmark::State& state)
{
    const Clip& c = kClips[state.range(0)];
    const Fixture* f = fixture(c);
    if (!f) {
        state.SkipWithError("no ffmpeg fixture");
        return;
    }
    const std::string command = "ffmpeg -v error -threads " + std::to_string(threadsOf(state.range(1))) + " -i '" +
                                f->mov + "'" + (state.range(2) ? " -pix_fmt ayuv64le" : "") + " -f null -";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kFrames);
    state.SetLabel(clipName(c) + (state.range(2) ? " ayuv64le" : " native"));
}

void clipArgs(benchmark::internal::Benchmark* b)
{
    for (std::int64_t clip = 0; clip < 4; ++clip)
        for (std::int64_t threads : {1, 0})
            for (std::int64_t third : {0, 1})
                b->Args({clip, threads, third});
}

BENCHMARK(BM_ProResDecoderApple)->Apply(clipArgs)->ArgNames({"clip", "threads", "copy"})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ffmpeg)->Apply(clipArgs)->ArgNames({"clip", "threads", "ayuv64"})->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
