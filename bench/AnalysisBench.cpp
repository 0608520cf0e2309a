// The scopes' cost per frame (1080p and 4K, the viewer's RGBA ushort and the log signal's float RGB): histogram
// with statistics over every pixel, waveform, parade and vectorscope on the samples the scopes' worker takes, and
// beside them ffmpeg's signalstats+waveform filters on the same RGBA picture, converted to 10-bit 4:4:4 for them
// (ten frames per run, the process start-up shared among them).
#include <DalvAnalysis/BandPool.h>
#include <DalvAnalysis/Measurement.h>
#include <DalvAnalysis/Vectorscope.h>
#include <DalvAnalysis/Waveform.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace DalvAnalysis;

// The worker's trace budget (ScopesWorker): every second pixel of 1080p, every fourth of 4K.
constexpr std::uint64_t kTraceSamples = 600'000;

struct Picture {
    std::uint32_t width;
    std::uint32_t height;
    std::vector<std::uint16_t> u16;
    std::vector<float> f32;
};

// A smooth gradient with noise, so every code and every grid cell is touched.
const Picture& picture(std::uint32_t width, std::uint32_t height)
{
    static std::vector<Picture> made;
    for (const Picture& p : made) {
        if (p.width == width && p.height == height)
            return p;
    }
    Picture p{width, height, std::vector<std::uint16_t>(std::size_t(width) * height * 4),
        std::vector<float>(std::size_t(width) * height * 3)};
    std::mt19937 random(3);
    std::uniform_int_distribution<int> noise(-800, 800);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * width + x;
            const int base[3] = {int(65535.0 * x / width), int(65535.0 * y / height), int(65535.0 * (x + y) / (width + height))};
            for (int c = 0; c < 3; ++c) {
                const int v = std::clamp(base[c] + noise(random), 0, 65535);
                p.u16[i * 4 + c] = static_cast<std::uint16_t>(v);
                p.f32[i * 3 + c] = static_cast<float>(v / 65535.0);
            }
            p.u16[i * 4 + 3] = 65535;
        }
    }
    made.push_back(std::move(p));
    return made.back();
}

ImageView viewOf(const Picture& p, bool log)
{
    if (log)
        return ImageView{reinterpret_cast<const std::uint8_t*>(p.f32.data()), p.f32.size() * 4, p.width, p.height,
            std::uint64_t(p.width) * 12, PixelLayout::RgbF32};
    return ImageView{reinterpret_cast<const std::uint8_t*>(p.u16.data()), p.u16.size() * 2, p.width, p.height,
        std::uint64_t(p.width) * 8, PixelLayout::RgbaU16};
}

// The histogram as it was counted before (one thread, a table of codes, the luma in double, one set of
// 64-bit counts), kept here as the reference the counting of the library is timed beside.
Histogram histogramBefore(const ImageView& image, const LumaWeights& w)
{
    static const std::vector<std::uint16_t> codes = [] {
        std::vector<std::uint16_t> t(65536);
        for (std::uint32_t v = 0; v < 65536; ++v)
            t[v] = static_cast<std::uint16_t>((v * 1023u + 32767u) / 65535u);
        return t;
    }();
    Histogram h;
    if (image.layout == PixelLayout::RgbaU16) {
        const double wr = w.r * kTopCode / 65535.0;
        const double wg = w.g * kTopCode / 65535.0;
        const double wb = w.b * kTopCode / 65535.0;
        for (std::uint32_t row = 0; row < image.height; ++row) {
            const auto* p = reinterpret_cast<const std::uint16_t*>(image.data + row * image.pitch);
            for (std::uint32_t i = 0; i < image.width; ++i, p += 4) {
                ++h.bins[0][codes[p[0]]];
                ++h.bins[1][codes[p[1]]];
                ++h.bins[2][codes[p[2]]];
                const double luma = wr * p[0] + wg * p[1] + wb * p[2] + 0.5;
                ++h.bins[3][std::min<std::uint32_t>(kTopCode, static_cast<std::uint32_t>(std::max(0.0, luma)))];
            }
        }
    } else {
        for (std::uint32_t row = 0; row < image.height; ++row) {
            const auto* p = reinterpret_cast<const float*>(image.data + row * image.pitch);
            for (std::uint32_t i = 0; i < image.width; ++i, p += 3) {
                const double r = p[0], g = p[1], b = p[2];
                ++h.bins[0][codeOf(r)];
                ++h.bins[1][codeOf(g)];
                ++h.bins[2][codeOf(b)];
                ++h.bins[3][codeOf(w.r * r + w.g * g + w.b * b)];
            }
        }
    }
    h.pixels = std::uint64_t(image.width) * image.height;
    return h;
}

// Arguments: width, height, 1 for the log signal.
void BM_HistogramAndStatisticsBefore(benchmark::State& state)
{
    const ImageView view = viewOf(picture(state.range(0), state.range(1)), state.range(2) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(statisticsOf(histogramBefore(view, LumaWeights{})));
}

// Arguments: width, height, 1 for the log signal, threads (1: the caller alone; n: n - 1 helpers of a pool, as
// the scopes' worker has).
void BM_HistogramAndStatistics(benchmark::State& state)
{
    const ImageView view = viewOf(picture(state.range(0), state.range(1)), state.range(2) != 0);
    BandPool pool(static_cast<std::size_t>(std::max<std::int64_t>(1, state.range(3)) - 1));
    for (auto _ : state)
        benchmark::DoNotOptimize(statisticsOf(histogramOf(view, std::nullopt, LumaWeights{}, &pool)));
}

void BM_Waveform(benchmark::State& state)
{
    const ImageView view = viewOf(picture(state.range(0), state.range(1)), state.range(2) != 0);
    const std::uint32_t step = samplingStep(Area{0, 0, view.width, view.height}, kTraceSamples);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            waveformOf(view, std::nullopt, LumaWeights{}, {Channel::Luma}, WaveformOptions{512, kCodes, step, step}));
}

void BM_Parade(benchmark::State& state)
{
    const ImageView view = viewOf(picture(state.range(0), state.range(1)), state.range(2) != 0);
    const std::uint32_t step = samplingStep(Area{0, 0, view.width, view.height}, kTraceSamples);
    for (auto _ : state)
        benchmark::DoNotOptimize(waveformOf(view, std::nullopt, LumaWeights{},
            {Channel::Red, Channel::Green, Channel::Blue}, WaveformOptions{170, kCodes, step, step}));
}

void BM_Vectorscope(benchmark::State& state)
{
    const ImageView view = viewOf(picture(state.range(0), state.range(1)), state.range(2) != 0);
    const std::uint32_t step = samplingStep(Area{0, 0, view.width, view.height}, kTraceSamples);
    for (auto _ : state)
        benchmark::DoNotOptimize(vectorscopeOf(view, std::nullopt, LumaWeights{}, VectorscopeOptions{300, 1.0, step}));
}

// ffmpeg's signalstats and waveform over ten copies of the RGBA ushort picture; time per frame.
void BM_FfmpegSignalstatsWaveform(benchmark::State& state)
{
    const Picture& p = picture(state.range(0), state.range(1));
    char path[] = "/tmp/dalv-scopes-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no scratch file");
        return;
    }
    close(fd);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(p.u16.data()), std::streamsize(p.u16.size() * 2));
    }
    const std::string command = "ffmpeg -v error -stream_loop 9 -f rawvideo -pix_fmt rgba64le -s " +
                                std::to_string(p.width) + "x" + std::to_string(p.height) + " -i " + path +
                                " -vf format=yuv444p10le,signalstats,waveform -f null - 2>/dev/null";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed (is it installed?)");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 10.0);
    }
    std::remove(path);
}

void frames(benchmark::internal::Benchmark* b)
{
    for (int log : {0, 1}) {
        b->Args({1920, 1080, log});
        b->Args({4096, 2160, log});
    }
    b->ArgNames({"width", "height", "log"})->Unit(benchmark::kMillisecond);
}

void framesAndThreads(benchmark::internal::Benchmark* b)
{
    for (int log : {0, 1}) {
        for (int threads : {1, 2, 4}) {
            b->Args({1920, 1080, log, threads});
            b->Args({4096, 2160, log, threads});
        }
    }
    b->ArgNames({"width", "height", "log", "threads"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_HistogramAndStatisticsBefore)->Apply(frames);
BENCHMARK(BM_HistogramAndStatistics)->Apply(framesAndThreads);
BENCHMARK(BM_Waveform)->Apply(frames);
BENCHMARK(BM_Parade)->Apply(frames);
BENCHMARK(BM_Vectorscope)->Apply(frames);
BENCHMARK(BM_FfmpegSignalstatsWaveform)
    ->Args({1920, 1080})
    ->Args({4096, 2160})
    ->ArgNames({"width", "height"})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
