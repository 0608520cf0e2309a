// Frame writers at 4096 x 2160 over frames drawn once into memory, each beside ffmpeg doing the same job:
// ExrWriter (half and float, uncompressed and ZIP) beside ffmpeg's exr encoder, TifWriter (16-bit RGB)
// beside ffmpeg's tiff encoder, ProResWriter (HQ and 4444) beside prores_ks into the null muxer at the
// same thread count. Every run reports frames per second ("fps"); files are replaced by every frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ClipSynth.h"
#include "DalvLib/HostMemBlock.h"
#include "DalvLib/Input/MxfSource.h"
#include "DalvLib/MxfInitializer.h"
#include "DalvLib/Output/ExrWriter.h"
#include "DalvLib/Output/MxfWriter.h"
#include "DalvLib/Output/ProResWriter.h"
#include "DalvLib/Output/TifWriter.h"
#include "support/ScratchFolder.h"

namespace {

using namespace DalvLib;

// 4096 x 2160 is 8,847,360 pixels, so one RGBA float frame takes 141,557,760 bytes. The sizes
// below are widened with std::size_t before multiplying.
constexpr std::uint32_t kWidth = 4096;
constexpr std::uint32_t kHeight = 2160;
// The number of frames handled in each benchmark iteration. setFps multiplies by it, so every
// timed loop, and every raw file given to ffmpeg, has to cover exactly this many frames.
constexpr std::uint32_t kFrames = 2;

const ScratchFolder& folder() { return ScratchFolder::get(DALV_BENCH_SCRATCH_PARENT, "framewriter_bench"); }

// A smooth scene with a little per-frame variation, c channels per pixel, as floats in [0, 1.2).
float sceneValue(std::uint32_t x, std::uint32_t y, std::uint32_t c, std::uint32_t frame)
{
    const float u = static_cast<float>(x) / kWidth;
    const float v = static_cast<float>(y) / kHeight;
    // The product of sine and cosine stays within -1 to 1, so the result swings by 0.6 around 0.6.
    // The channel number shifts both phases and the frame number only the sine, which makes
    // channels and frames differ.
    return 0.6f + 0.6f * std::sin(6.0f * u + 4.0f * v + static_cast<float>(c) + 0.3f * static_cast<float>(frame)) *
                      std::cos(3.0f * v - static_cast<float>(c));
}

const std::vector<std::vector<float>>& rgbaFrames()
{
    // Drawn on the first call and kept until the process ends. Callers fetch the frames before
    // their timing loop, so the drawing is not measured.
    static const std::vector<std::vector<float>> frames = [] {
        std::vector<std::vector<float>> f(kFrames, std::vector<float>(std::size_t{kWidth} * kHeight * 4));
        for (std::uint32_t n = 0; n < kFrames; ++n)
            for (std::uint32_t y = 0; y < kHeight; ++y)
                for (std::uint32_t x = 0; x < kWidth; ++x)
                    for (std::uint32_t c = 0; c < 4; ++c)
                        f[n][(std::size_t{y} * kWidth + x) * 4 + c] = c == 3 ? 1.0f : sceneValue(x, y, c, n);
        return f;
    }();
    return frames;
}

// The same frames as 16-bit samples: RGB for the TIFF writer, AYCbCr (y416) for the ProRes writer.
std::vector<std::vector<std::uint16_t>> ushortFrames(bool aycbcr)
{
    std::vector<std::vector<std::uint16_t>> out(kFrames);
    for (std::uint32_t n = 0; n < kFrames; ++n) {
        const std::vector<float>& in = rgbaFrames()[n];
        const std::size_t pixels = std::size_t{kWidth} * kHeight;
        out[n].resize(pixels * (aycbcr ? 4 : 3));
        for (std::size_t i = 0; i < pixels; ++i) {
            // Dividing by 1.2 brings the scene into 0 to 1, and the min keeps rounding from
            // passing 1, where the 16-bit casts below would overflow. A scene value of 0.6 becomes
            // 0.5, then 32767 in the RGB branch, because the cast truncates.
            const float r = std::min(in[i * 4] / 1.2f, 1.0f), g = std::min(in[i * 4 + 1] / 1.2f, 1.0f),
                        b = std::min(in[i * 4 + 2] / 1.2f, 1.0f);
            if (!aycbcr) {
                out[n][i * 3] = static_cast<std::uint16_t>(r * 65535);
                out[n][i * 3 + 1] = static_cast<std::uint16_t>(g * 65535);
                out[n][i * 3 + 2] = static_cast<std::uint16_t>(b * 65535);
                continue;
            }
            // BT.709, video range on 16 bits.
            const float yy = 0.2126f * r + 0.7152f * g + 0.0722f * b;
            // Four samples per pixel in the order alpha, Y, Cb, Cr, with alpha fully opaque.
            // rawFile relies on this order when it picks its planes.
            out[n][i * 4] = 0xFFFF;
            // The 8-bit video levels are scaled by 256: black gives 16 * 256 = 4096 and white 235
            // * 256 = 60160.
            out[n][i * 4 + 1] = static_cast<std::uint16_t>((16 + 219 * yy) * 256);
            // The divisor is twice the largest possible b - yy, which bounds the quotient to -0.5
            // to 0.5. Grey gives 128 * 256 = 32768, and pure blue (yy = 0.0722) gives 240 * 256 =
            // 61440. The Cr line does the same for red.
            out[n][i * 4 + 2] = static_cast<std::uint16_t>((128 + 224 * (b - yy) / 1.8556f) * 256);
            out[n][i * 4 + 3] = static_cast<std::uint16_t>((128 + 224 * (r - yy) / 1.5748f) * 256);
        }
    }
    return out;
}

// Raw input files for ffmpeg, written once: planar float GBRA, packed rgb48le, planar yuv444p16le.
std::string rawFile(const char* kind)
{
    // The kind is both part of the file name and ffmpeg's pixel format name, so each format has
    // its own file. One that is already there is used again, which spares later runs the
    // conversion.
    const std::string path = folder().file(std::string("frames_") + kind + ".raw");
    if (std::ifstream(path).good())
        return path;
    std::ofstream out(path, std::ios::binary);
    const std::size_t pixels = std::size_t{kWidth} * kHeight;
    if (std::strcmp(kind, "gbrapf32le") == 0) {
        std::vector<float> plane(pixels);
        for (const auto& f : rgbaFrames())
            for (const std::size_t c : {1u, 2u, 0u, 3u}) {
                for (std::size_t i = 0; i < pixels; ++i)
                    plane[i] = f[i * 4 + c];
                out.write(reinterpret_cast<const char*>(plane.data()), static_cast<std::streamsize>(pixels * 4));
            }
    } else if (std::strcmp(kind, "rgb48le") == 0) {
        // The packed format has the same sample order as the frames in memory, so each frame goes
        // out in one write of 6 bytes per pixel.
        for (const auto& f : ushortFrames(false))
            out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size() * 2));
    } else {
        std::vector<std::uint16_t> plane(pixels);
        for (const auto& f : ushortFrames(true))
            for (const std::size_t c : {1u, 2u, 3u}) {
                for (std::size_t i = 0; i < pixels; ++i)
                    plane[i] = f[i * 4 + c];
                out.write(reinterpret_cast<const char*>(plane.data()), static_cast<std::streamsize>(pixels * 2));
            }
    }
    return path;
}

// Call it after the timing loop, when the iteration count is final. kIsRate divides by the
// measured time, which is wall time under UseRealTime: 10 iterations in 4 seconds give 10 * 2 / 4
// = 5 fps.
void setFps(benchmark::State& state)
{
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kFrames), benchmark::Counter::kIsRate);
}

// The caller's argument string is complete before this function starts, so writing the raw input
// file stays out of the timing. What is timed includes starting the ffmpeg process and reading
// that file.
void ffmpegRun(benchmark::State& state, const std::string& arguments)
{
    if (!folder().ok() || std::system("command -v ffmpeg >/dev/null 2>&1") != 0)
        return state.SkipWithError("no scratch folder or no ffmpeg");
    // -y lets ffmpeg replace the output of the previous iteration without asking.
    const std::string command = "ffmpeg -v error -y " + arguments;
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            return state.SkipWithError(("failed: " + command).c_str());
    setFps(state);
}

std::string rawInput(const char* pixFmt)
{
    // Raw video has no header, so format and size must be stated, and they must come before -i to
    // apply to the input. ffmpeg cuts the file into frames by that size. The quotes keep a path
    // with spaces in one piece for the shell.
    return "-f rawvideo -pix_fmt " + std::string(pixFmt) + " -s " + std::to_string(kWidth) + "x" +
           std::to_string(kHeight) + " -i '" + rawFile(pixFmt) + "' ";
}

StaticMetadata exrClip()
{
    StaticMetadata sm;
    sm.application.pixelFormat = PixelFormat::RgbaFloatInterleaved;
    // Height comes first here. The display rectangle below covers the whole picture, and its
    // aspect ratio 256/135 is 4096/2160 reduced by 16.
    sm.imageSize.storedSize = {kHeight, kWidth};
    sm.imageSize.displayRect = {"256/135", kHeight, 0, 0, kWidth};
    sm.color.sceneColorEncoding = {Sdk::Primaries::Gamvo4, Sdk::WhitePoint::D65, Sdk::TransferCurve::Linear};
    sm.projectRate.timebase = "25/1";
    return sm;
}

// Args: 0 half / 1 float, 0 uncompressed / 1 zip.
void BM_ExrWriter4k(benchmark::State& state)
{
    if (!folder().ok())
        return state.SkipWithError("cannot make the scratch folder");
    const std::vector<std::vector<float>>& frames = rgbaFrames();
    const StaticMetadata sm = exrClip();
    Output::ExrWriter writer(folder().file("frame.exr"));
    writer.setOutputFormat(state.range(1) != 0 ? ExrCompression::Zip : ExrCompression::Uncompressed,
                           state.range(0) != 0 ? DataType::F32 : DataType::F16);
    writer.open(sm);
    DynamicMetadata dm;
    dm.sensorState.exposureTime = "1/50";
    dm.sensorState.sensorSampleRate = "25/1";
    for (auto _ : state)
        for (std::uint32_t n = 0; n < kFrames; ++n) {
            const std::vector<float>& f = frames[n];
            // The block is built from a mutable pointer, hence the const_cast. The pixels must
            // stay unchanged, since rgbaFrames() hands the same ones to later runs. The size is in
            // bytes, 4 per float.
            writer.push(n, std::make_shared<HostMemBlock>(reinterpret_cast<std::uint8_t*>(const_cast<float*>(f.data())),
                                                          f.size() * 4),
                        {}, dm, sm);
        }
    setFps(state);
}
// Runs all four combinations of sample type and compression. BM_FfmpegExr4k uses the same
// arguments, so results with equal arguments belong together.
BENCHMARK(BM_ExrWriter4k)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegExr4k(benchmark::State& state)
{
    // -update 1 makes ffmpeg write every frame to the same file name, as the writer's benchmark
    // does with frame.exr.
    ffmpegRun(state, rawInput("gbrapf32le") + "-c:v exr -compression " + (state.range(1) != 0 ? "zip16" : "none") +
                         " -format " + (state.range(0) != 0 ? "float" : "half") + " -update 1 '" +
                         folder().file("ffmpeg.exr") + "'");
}
BENCHMARK(BM_FfmpegExr4k)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TifWriterRgb16_4k(benchmark::State& state)
{
    if (!folder().ok())
        return state.SkipWithError("cannot make the scratch folder");
    // Static because the library may call this function several times while it settles the
    // iteration count; the conversion then happens once, before the loop.
    static const std::vector<std::vector<std::uint16_t>> frames = ushortFrames(false);
    StaticMetadata sm;
    sm.application.pixelFormat = PixelFormat::RgbUShortInterleaved;
    sm.imageSize.storedSize = {kHeight, kWidth};
    Output::TifWriter writer(folder().file("frame.tif"));
    writer.open(sm);
    DynamicMetadata dm;
    for (auto _ : state)
        for (std::uint32_t n = 0; n < kFrames; ++n)
            writer.push(n,
                        std::make_shared<HostMemBlock>(reinterpret_cast<std::uint8_t*>(const_cast<std::uint16_t*>(frames[n].data())),
                                                       frames[n].size() * 2),
                        {}, dm, sm);
    setFps(state);
}
BENCHMARK(BM_TifWriterRgb16_4k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegTiffRgb48_4k(benchmark::State& state)
{
    ffmpegRun(state, rawInput("rgb48le") + "-c:v tiff -compression_algo raw -update 1 '" + folder().file("ffmpeg.tif") + "'");
}
BENCHMARK(BM_FfmpegTiffRgb48_4k)->Unit(benchmark::kMillisecond)->UseRealTime();

// The metadata of a one-frame 4K ProRes clip of the generator and of its frame, as the MXF source reads them.
std::pair<StaticMetadata, DynamicMetadata> proResClip()
{
    const std::string path = folder().file("template_prores.mxf");
    {
        // The inner scope ends the library object and the sink before the file is opened for
        // reading.
        const MxfInitializer library;
        DalvTools::SynthOptions o;
        o.picture = DalvTools::SynthPicture::ProRes;
        o.width = kWidth;
        o.height = kHeight;
        o.frames = 1;
        o.partitionSeconds = 1;
        o.cameraMetadata = true;
        DalvTools::FileSink sink(path);
        DalvTools::writeSyntheticClip(o, sink);
        sink.close();
    }
    std::pair<StaticMetadata, DynamicMetadata> clip;
    {
        // The source lives only in this block, so it is gone before the file is removed. The
        // metadata pair outlives it.
        Input::MxfSource source(path);
        clip = {source.getStaticMetadata(), source.getDynamicMetadata(0)};
    }
    folder().remove(path);
    // The clip's own pixel format is replaced by that of the samples ushortFrames(true) makes,
    // which are what the writer is given.
    clip.first.application.pixelFormat = PixelFormat::AYCbCrUShortInterleaved;
    return clip;
}

// Arg: the video codec (1 HQ, 4 4444).
void BM_ProResWriter4k(benchmark::State& state)
{
    if (!folder().ok())
        return state.SkipWithError("cannot make the scratch folder");
    static const std::vector<std::vector<std::uint16_t>> frames = ushortFrames(true);
    const auto [sm, dm0] = proResClip();
    for (auto _ : state) {
        // A new writer for each iteration, so opening and closing the MXF file count towards the
        // time, spread over only two frames.
        Output::ProResWriter writer(std::make_unique<Output::MxfWriter>(folder().file("prores.mxf")),
                                    static_cast<Metadata::VideoCodec>(state.range(0)));
        writer.open(sm);
        for (std::uint32_t n = 0; n < kFrames; ++n) {
            // dm0 is const and is copied for each frame, so nothing push changes in dm carries
            // over to the next one.
            DynamicMetadata dm = dm0;
            writer.push(n,
                        std::make_shared<HostMemBlock>(reinterpret_cast<std::uint8_t*>(const_cast<std::uint16_t*>(frames[n].data())),
                                                       frames[n].size() * 2),
                        {}, dm, sm);
        }
        writer.close();
    }
    setFps(state);
}
BENCHMARK(BM_ProResWriter4k)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// prores_ks profile 3 (HQ) or 4 (4444), as many threads as the platform encoder stand-in uses.
void BM_FfmpegProResKs4k(benchmark::State& state)
{
    const bool fourFourFour = state.range(0) == 4;
    // ffmpeg's conversion from 16-bit 4:4:4 to the 10-bit format of the profile is part of its
    // time. The null muxer discards the encoded frames, so no output file is written. If the
    // thread count is unknown, hardware_concurrency() returns 0, which leaves the choice to
    // ffmpeg.
    ffmpegRun(state, rawInput("yuv444p16le") + "-threads " + std::to_string(std::thread::hardware_concurrency()) +
                         " -c:v prores_ks -profile:v " + (fourFourFour ? "4 -pix_fmt yuv444p10le" : "3 -pix_fmt yuv422p10le") +
                         " -f null -");
}
BENCHMARK(BM_FfmpegProResKs4k)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
