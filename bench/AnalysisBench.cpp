// The scopes' cost per frame (1080p and 4K, the viewer's RGBA ushort and the log signal's float RGB): histogram
// with statistics over every pixel (scalar and vector counting), waveform, parade and vectorscope on the samples
// the scopes' worker takes (read from the frame or from the sampled copy), one whole update before and now, and
// beside them the reading of the frame alone and ffmpeg's signalstats+waveform filters on the same RGBA
// picture, converted to 10-bit 4:4:4 for them (ten frames per run, the process start-up shared among them).
#include <DalvAnalysis/BandPool.h>
#include <DalvAnalysis/FalseColour.h>
#include <DalvAnalysis/Measurement.h>
#include <DalvAnalysis/Vectorscope.h>
#include <DalvAnalysis/Waveform.h>

#include <benchmark/benchmark.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using namespace DalvAnalysis;

// The worker's trace budget before (ScopesWorker): every second pixel of 1080p, every fourth of 4K.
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

#if defined(__x86_64__)
// round(v * 1023 / 65535) of eight 16-bit samples.
__attribute__((target("avx2"))) inline __m256i codesBefore(__m256i v)
{
    const __m256i x = _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(v, 10), v), _mm256_set1_epi32(32767));
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(x, _mm256_srli_epi32(x, 16)), _mm256_set1_epi32(1)), 16);
}

// The vector counting of 16-bit pictures as it was before its counts were set apart: two copies of four
// channels of 1024 counts, 16 KiB and 4 KiB apart, no shortcut for equal pixels (one thread, whole rows).
__attribute__((target("avx2"))) void countRowsVectorBefore(const ImageView& image,
    std::array<std::array<std::array<std::uint32_t, kCodes>, kChannels>, 2>& copies, const double uw[3])
{
    const __m256i byChannel = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2,
        3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m256i halves = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256d wr = _mm256_set1_pd(uw[0]), wg = _mm256_set1_pd(uw[1]), wb = _mm256_set1_pd(uw[2]);
    const __m256d zero = _mm256_setzero_pd(), top = _mm256_set1_pd(double(kTopCode)), rounding = _mm256_set1_pd(0.5);
    auto& a = copies[0];
    auto& b = copies[1];
    alignas(32) std::uint32_t codes[16];
    for (std::uint32_t row = 0; row < image.height; ++row) {
        const auto* p = reinterpret_cast<const std::uint16_t*>(image.data + row * image.pitch);
        for (std::uint32_t i = 0; i + 4 <= image.width; i += 4, p += 16) {
            __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            v = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, byChannel), halves);
            const __m256i rg = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(v));
            const __m256i ba = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1));
            _mm256_store_si256(reinterpret_cast<__m256i*>(codes), codesBefore(rg));
            _mm256_store_si256(reinterpret_cast<__m256i*>(codes + 8), codesBefore(ba));
            const __m256d r = _mm256_cvtepi32_pd(_mm256_castsi256_si128(rg));
            const __m256d g = _mm256_cvtepi32_pd(_mm256_extracti128_si256(rg, 1));
            const __m256d bl = _mm256_cvtepi32_pd(_mm256_castsi256_si128(ba));
            __m256d luma = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(wr, r), _mm256_mul_pd(wg, g)), _mm256_mul_pd(wb, bl));
            luma = _mm256_min_pd(_mm256_max_pd(_mm256_add_pd(luma, rounding), zero), top);
            _mm_store_si128(reinterpret_cast<__m128i*>(codes + 12), _mm256_cvttpd_epi32(luma));
            for (int k = 0; k < 4; ++k) {
                auto& bins = (k & 1) == 0 ? a : b;
                ++bins[0][codes[k]];
                ++bins[1][codes[4 + k]];
                ++bins[2][codes[8 + k]];
                ++bins[3][codes[12 + k]];
            }
        }
    }
}
#endif

// The one-thread vector counting of 16-bit pictures before (kept above) and now, on the bench's noisy picture
// (flat 0) and on a flat grey one (flat 1). Arguments: width, height, flat, now.
void BM_CountingBeforeAndNow(benchmark::State& state)
{
#if defined(__x86_64__)
    const Picture& noisy = picture(state.range(0), state.range(1));
    static std::vector<std::uint16_t> grey;
    grey.assign(noisy.u16.size(), 30000);
    const ImageView view = state.range(2) != 0
        ? ImageView{reinterpret_cast<const std::uint8_t*>(grey.data()), grey.size() * 2, noisy.width, noisy.height,
              std::uint64_t(noisy.width) * 8, PixelLayout::RgbaU16}
        : viewOf(noisy, false);
    if (!vectorCountingAvailable()) {
        state.SkipWithError("no AVX2");
        return;
    }
    const LumaWeights w;
    const double uw[3] = {w.r * kTopCode / 65535.0, w.g * kTopCode / 65535.0, w.b * kTopCode / 65535.0};
    FrameCounter counter;
    Histogram h;
    auto copies = std::make_unique<std::array<std::array<std::array<std::uint32_t, kCodes>, kChannels>, 2>>();
    for (auto _ : state) {
        if (state.range(3) != 0) {
            counter.count(view, std::nullopt, w, nullptr, h);
            benchmark::DoNotOptimize(h.bins.data());
        } else {
            *copies = {};
            countRowsVectorBefore(view, *copies, uw);
            benchmark::DoNotOptimize(copies->data());
        }
    }
#else
    state.SkipWithError("x86 only");
#endif
}

// The false-colour picture in stops as it was made before: every pixel read with readLog (three decodes and a
// log2) and sorted with bandOf; the reference the library's picture is timed beside.
std::vector<std::uint8_t> falseColourBefore(const ImageView& image, const LogCurve& curve, const LumaWeights& w)
{
    const std::span<const FalseColourBand> bands = falseColourBands(FalseColourScale::LogStops);
    std::vector<std::uint8_t> out(std::size_t(image.width) * image.height * 4);
    for (std::uint32_t row = 0; row < image.height; ++row) {
        const auto* p = reinterpret_cast<const float*>(image.data + row * image.pitch);
        std::uint8_t* q = &out[std::size_t(row) * image.width * 4];
        for (std::uint32_t i = 0; i < image.width; ++i, p += 3, q += 4) {
            const LogReading reading = readLog(curve, w, p[0], p[1], p[2]);
            const std::optional<std::size_t> band
                = bandOf(FalseColourScale::LogStops, reading.stops, reading.clipped, reading.crushed);
            if (band) {
                q[0] = bands[*band].colour[0];
                q[1] = bands[*band].colour[1];
                q[2] = bands[*band].colour[2];
            } else {
                const double grey = std::clamp(w.r * p[0] + w.g * p[1] + w.b * p[2], 0.0, 1.0);
                q[0] = q[1] = q[2] = static_cast<std::uint8_t>(std::lround(grey * 255.0));
            }
            q[3] = 255;
        }
    }
    return out;
}

// Arguments: width, height, 1 for the reference made as before. The log signal of the gradient, Tonra4.
void BM_FalseColourStops(benchmark::State& state)
{
    const Picture& p = picture(static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
    const ImageView view = viewOf(p, true);
    const LogCurve curve = *logCurveNamed("Tonra4");
    const bool before = state.range(2) != 0;
    if (falseColourBefore(view, curve, LumaWeights{})
        != falseColourPicture(view, FalseColourScale::LogStops, curve, LumaWeights{})) {
        state.SkipWithError("the pictures differ");
        return;
    }
    for (auto _ : state) {
        std::vector<std::uint8_t> out = before ? falseColourBefore(view, curve, LumaWeights{})
                                               : falseColourPicture(view, FalseColourScale::LogStops, curve, LumaWeights{});
        benchmark::DoNotOptimize(out.data());
    }
}

// The picture as false colour's worker makes it on a fitted 4K view: step 2, a clip plane of that step, the
// buffer kept; the log signal of the gradient squeezed into the curve's range of a camera picture (codes 0.1 to
// 0.85). Arguments: 1 for eight pixels at a time (where the processor has AVX2), 0 one at a time; the pixels
// shown across and down (0 0: every block of the step; 1330 702: the image fitted into a 1330-pixel-wide view).
void BM_FalseColourAtStep(benchmark::State& state)
{
    const Picture& p = picture(4096, 2160);
    static const std::vector<float> squeezed = [&] {
        std::vector<float> codes(p.f32.size());
        for (std::size_t i = 0; i < codes.size(); ++i)
            codes[i] = 0.1f + 0.75f * p.f32[i];
        return codes;
    }();
    const ImageView view{reinterpret_cast<const std::uint8_t*>(squeezed.data()), squeezed.size() * 4, p.width,
        p.height, std::uint64_t(p.width) * 12, PixelLayout::RgbF32};
    const LogCurve curve = *logCurveNamed("Tonra4");
    constexpr std::uint32_t kStep = 2;
    std::vector<std::uint8_t> plane(std::size_t(p.width / kStep) * (p.height / kStep));
    for (std::size_t i = 0; i < plane.size(); i += 97)
        plane[i] = 1;
    const Counting counting = state.range(0) != 0 ? Counting::Fastest : Counting::Scalar;
    if (counting == Counting::Fastest && !vectorCountingAvailable())
        state.SetLabel("no AVX2: scalar");
    std::vector<std::uint8_t> one;
    std::vector<std::uint8_t> other;
    if (!falseColourPictureAtStep(view, FalseColourScale::LogStops, curve, LumaWeights{}, plane, kStep, one, kStep,
            Counting::Scalar)
        || !falseColourPictureAtStep(view, FalseColourScale::LogStops, curve, LumaWeights{}, plane, kStep, other,
            kStep, Counting::Fastest)
        || one != other) {
        state.SkipWithError("the pictures differ");
        return;
    }
    const ShownSize shown{std::uint32_t(state.range(1)), std::uint32_t(state.range(2))};
    for (auto _ : state) {
        falseColourPictureShown(
            view, FalseColourScale::LogStops, curve, LumaWeights{}, plane, kStep, shown, one, kStep, counting);
        benchmark::DoNotOptimize(one.data());
    }
}

// Arguments: width, height, 1 for the log signal.
void BM_HistogramAndStatisticsBefore(benchmark::State& state)
{
    const ImageView view = viewOf(picture(state.range(0), state.range(1)), state.range(2) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(statisticsOf(histogramBefore(view, LumaWeights{})));
}

// Arguments: width, height, 1 for the log signal, threads (1: the caller alone; n: n - 1 helpers of a pool, as
// the scopes' worker has), 1 for the vector counting (0: the scalar counting alone).
void BM_HistogramAndStatistics(benchmark::State& state)
{
    const ImageView view = viewOf(picture(state.range(0), state.range(1)), state.range(2) != 0);
    BandPool pool(static_cast<std::size_t>(std::max<std::int64_t>(1, state.range(3)) - 1));
    const Counting counting = state.range(4) != 0 ? Counting::Fastest : Counting::Scalar;
    if (counting == Counting::Fastest && !vectorCountingAvailable())
        state.SetLabel("no AVX2: scalar");
    for (auto _ : state)
        benchmark::DoNotOptimize(statisticsOf(histogramOf(view, std::nullopt, LumaWeights{}, &pool, counting)));
}

// The traces read either the frame itself at the worker's step (copy 0, as the worker did before) or the
// sampled copy the counting pass makes (copy 1, as it does now; the copy made before the timing).
struct TraceInput {
    ImageView view;
    std::uint32_t step;
    SampledCopy copy;
};

TraceInput traceInput(benchmark::State& state)
{
    TraceInput in{viewOf(picture(state.range(0), state.range(1)), state.range(2) != 0), 1, {}};
    in.step = samplingStep(Area{0, 0, in.view.width, in.view.height}, kTraceSamples);
    if (state.range(3) != 0) {
        FrameCounter counter;
        Histogram h;
        counter.count(in.view, std::nullopt, LumaWeights{}, nullptr, h, &in.copy, in.step);
        in.view = in.copy.view();
        in.step = 1;
    }
    return in;
}

// The traces' counting: argument 4, 1 for the vector code (AVX2 where present), 0 for the scalar code alone
// (the only code before the vector traces).
Counting countingOf(const benchmark::State& state)
{
    return state.range(4) != 0 ? Counting::Fastest : Counting::Scalar;
}

constexpr Channel kLuma[] = {Channel::Luma};
constexpr Channel kRgb[] = {Channel::Red, Channel::Green, Channel::Blue};

void BM_Waveform(benchmark::State& state)
{
    const TraceInput in = traceInput(state);
    std::vector<DensityGrid> grids;
    for (auto _ : state) {
        waveformInto(in.view, std::nullopt, LumaWeights{}, kLuma, WaveformOptions{512, kCodes, in.step, in.step, countingOf(state)}, grids);
        benchmark::DoNotOptimize(grids.data());
    }
}

void BM_Parade(benchmark::State& state)
{
    const TraceInput in = traceInput(state);
    std::vector<DensityGrid> grids;
    for (auto _ : state) {
        waveformInto(in.view, std::nullopt, LumaWeights{}, kRgb, WaveformOptions{170, kCodes, in.step, in.step, countingOf(state)}, grids);
        benchmark::DoNotOptimize(grids.data());
    }
}

void BM_Vectorscope(benchmark::State& state)
{
    const TraceInput in = traceInput(state);
    DensityGrid grid;
    for (auto _ : state) {
        vectorscopeInto(in.view, std::nullopt, LumaWeights{}, VectorscopeOptions{300, 1.0, in.step, countingOf(state)}, grid);
        benchmark::DoNotOptimize(grid.counts.data());
    }
}

// The three traces (argument: 0 waveform, 1 parade, 2 vectorscope) from the sampled copy of a smooth 4K picture,
// the gradients of picture() without their noise: neighbouring samples share a trace's cell, as in the sky or a
// wall of a camera picture.
void BM_TracesOfASmoothPicture(benchmark::State& state)
{
    static std::vector<std::uint16_t> smooth;
    constexpr std::uint32_t width = 4096;
    constexpr std::uint32_t height = 2160;
    if (smooth.empty()) {
        smooth.resize(std::size_t(width) * height * 4);
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                std::uint16_t* p = &smooth[(std::size_t(y) * width + x) * 4];
                p[0] = static_cast<std::uint16_t>(65535.0 * x / width);
                p[1] = static_cast<std::uint16_t>(65535.0 * y / height);
                p[2] = static_cast<std::uint16_t>(65535.0 * (x + y) / (width + height));
                p[3] = 65535;
            }
        }
    }
    const ImageView view{reinterpret_cast<const std::uint8_t*>(smooth.data()), smooth.size() * 2, width, height,
        std::uint64_t(width) * 8, PixelLayout::RgbaU16};
    FrameCounter counter;
    Histogram h;
    SampledCopy copy;
    const std::uint32_t step = samplingStep(Area{0, 0, width, height}, kTraceSamples);
    counter.count(view, std::nullopt, LumaWeights{}, nullptr, h, &copy, step);
    std::vector<DensityGrid> grids(1);
    for (auto _ : state) {
        if (state.range(0) == 0)
            waveformInto(copy.view(), std::nullopt, LumaWeights{}, kLuma, WaveformOptions{512, kCodes, 1, 1}, grids);
        else if (state.range(0) == 1)
            waveformInto(copy.view(), std::nullopt, LumaWeights{}, kRgb, WaveformOptions{170, kCodes, 1, 1}, grids);
        else
            vectorscopeInto(copy.view(), std::nullopt, LumaWeights{}, VectorscopeOptions{300, 1.0, 1}, grids[0]);
        benchmark::DoNotOptimize(grids[0].counts.data());
    }
}

// One update of the scopes' figures as the worker makes it, on its threads (the worker and `helpers` helpers),
// wall and process CPU time: the histogram and statistics of every pixel, then the waveform, parade and
// vectorscope on the pool (vector_traces: their vector code, or the scalar code they had before it). Before (new
// 0): the scalar counting with fresh counts, each trace reading the frame
// at the worker's step; now (new 1): one vector pass that also makes the sampled copy, the traces from the
// copy, everything kept from the update before; playing (new 2): the statistics of every pixel and the sampled
// copy in one pass without a histogram, the histogram counted on the copy (what the worker does while playing
// on the updates that make the statistics); carried (new 3): the sampled copy alone and its histogram, the
// statistics carried over (the other updates while playing). While playing the histogram of the copy is counted
// beside the traces, its R, G and B bins from the parade's grids and only its luma counted.
void BM_Update(benchmark::State& state)
{
    const ImageView view = viewOf(picture(state.range(0), state.range(1)), state.range(2) != 0);
    const bool now = state.range(3) != 0;
    const bool playing = state.range(3) == 2;
    const bool carried = state.range(3) == 3;
    const Counting traces = state.range(5) != 0 ? Counting::Fastest : Counting::Scalar;
    BandPool pool(static_cast<std::size_t>(state.range(6)));
    const std::uint32_t step = samplingStep(Area{0, 0, view.width, view.height}, std::uint64_t(state.range(4)) * 1000);
    FrameCounter counter;
    SampledCopy copy;
    Histogram h;
    std::array<std::vector<DensityGrid>, 3> grids;
    for (auto _ : state) {
        ImageView traced = view;
        std::uint32_t traceStep = step;
        if (carried) {
            counter.copy(view, std::nullopt, &pool, copy, step);
            traced = copy.view();
            traceStep = 1;
        } else if (playing) {
            Statistics statistics;
            counter.statistics(view, std::nullopt, LumaWeights{}, &pool, statistics, &copy, step);
            benchmark::DoNotOptimize(statistics);
            traced = copy.view();
            traceStep = 1;
        } else if (now) {
            counter.count(view, std::nullopt, LumaWeights{}, &pool, h, &copy, step);
            traced = copy.view();
            traceStep = 1;
            benchmark::DoNotOptimize(statisticsOf(h));
        } else {
            h = histogramOf(view, std::nullopt, LumaWeights{}, &pool, Counting::Scalar);
            benchmark::DoNotOptimize(statisticsOf(h));
        }
        const bool beside = carried || playing;
        pool.run(beside ? 4 : 3, [&](std::size_t i) {
            if (i == 3)
                countLuma(traced, std::nullopt, LumaWeights{}, h);
            else if (i == 0)
                waveformInto(traced, std::nullopt, LumaWeights{}, kLuma, WaveformOptions{512, kCodes, traceStep, traceStep, traces}, grids[0]);
            else if (i == 1)
                waveformInto(traced, std::nullopt, LumaWeights{}, kRgb, WaveformOptions{170, kCodes, traceStep, traceStep, traces}, grids[1]);
            else {
                grids[2].resize(1);
                vectorscopeInto(traced, std::nullopt, LumaWeights{}, VectorscopeOptions{300, 1.0, traceStep, traces}, grids[2][0]);
            }
        });
        if (beside) {
            for (std::size_t c = 0; c < 3; ++c)
                binsOfTrace(grids[1][c], h.bins[c]);
        }
        benchmark::DoNotOptimize(grids[0].data());
        benchmark::DoNotOptimize(h.bins.data());
    }
}

// The floor under any measure of every pixel: reading the whole frame once (its 64-bit words summed), one
// thread. Arguments: width, height, 1 for the log signal.
void BM_ReadFrame(benchmark::State& state)
{
    const Picture& p = picture(state.range(0), state.range(1));
    const bool log = state.range(2) != 0;
    const auto* words = reinterpret_cast<const std::uint64_t*>(log ? static_cast<const void*>(p.f32.data())
                                                                     : static_cast<const void*>(p.u16.data()));
    const std::size_t count = log ? p.f32.size() / 2 : p.u16.size() / 4;
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < count; ++i)
            sum += words[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(count * 8));
}

// The pass over every pixel that keeps only the statistics (what the worker runs while playing), without the
// sampled copy. Arguments: width, height, 1 for the log signal, threads (n - 1 helpers of a pool), widest (1:
// the widest vector code, sixteen float pixels a step where the processor has AVX-512; 0: AVX2 at most).
void BM_StatisticsPass(benchmark::State& state)
{
    const ImageView view = viewOf(picture(state.range(0), state.range(1)), state.range(2) != 0);
    BandPool pool(static_cast<std::size_t>(std::max<std::int64_t>(1, state.range(3)) - 1));
    const Counting counting = state.range(4) != 0 ? Counting::Fastest : Counting::Avx2;
    FrameCounter counter;
    for (auto _ : state) {
        Statistics s;
        counter.statistics(view, std::nullopt, LumaWeights{}, &pool, s, nullptr, 1, counting);
        benchmark::DoNotOptimize(s);
    }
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
            for (int vector : {0, 1}) {
                b->Args({1920, 1080, log, threads, vector});
                b->Args({4096, 2160, log, threads, vector});
            }
        }
    }
    b->ArgNames({"width", "height", "log", "threads", "vector"})->Unit(benchmark::kMillisecond);
}

// Frames, the traces' source (0 the frame at the worker's step, 1 the sampled copy) and their counting (the
// vector code applies to the copy only: 16-bit samples at step 1).
void framesAndCopy(benchmark::internal::Benchmark* b)
{
    for (int log : {0, 1}) {
        for (const auto& [copy, vector] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{1, 1}}) {
            b->Args({1920, 1080, log, copy, vector});
            b->Args({4096, 2160, log, copy, vector});
        }
    }
    b->ArgNames({"width", "height", "log", "copy", "vector"})->Unit(benchmark::kMillisecond);
}

// Frames, before or now, the traces' budget of samples in thousands (600 the worker's), and the traces'
// counting (0 scalar, as before the vector traces; 1 the vector code).
void framesBeforeAndNow(benchmark::internal::Benchmark* b)
{
    for (int log : {0, 1}) {
        for (const auto& [now, samples, vector] : {std::tuple{0, 600, 0}, std::tuple{1, 600, 0}, std::tuple{1, 600, 1},
                 std::tuple{1, 250, 0}}) {
            b->Args({1920, 1080, log, now, samples, vector, 2});
            b->Args({4096, 2160, log, now, samples, vector, 2});
        }
        // Standing still against playing, side by side, and playing with the statistics carried over.
        for (int now : {2, 3}) {
            b->Args({1920, 1080, log, now, 600, 1, 2});
            b->Args({4096, 2160, log, now, 600, 1, 2});
        }
        // The worker with fewer helpers (0: the worker's thread alone).
        for (int helpers : {0, 1}) {
            b->Args({1920, 1080, log, 1, 600, 1, helpers});
            b->Args({4096, 2160, log, 1, 600, 1, helpers});
        }
        // Playing, the worker's thread alone: the CPU an update takes without the helpers' hand-overs.
        for (int now : {2, 3})
            b->Args({4096, 2160, log, now, 600, 1, 0});
    }
    b->ArgNames({"width", "height", "log", "new", "trace_k", "vector_traces", "helpers"})->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
}

BENCHMARK(BM_HistogramAndStatisticsBefore)->Apply(frames);
BENCHMARK(BM_HistogramAndStatistics)->Apply(framesAndThreads);
BENCHMARK(BM_CountingBeforeAndNow)
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int flat : {0, 1}) {
            for (int now : {0, 1}) {
                b->Args({1920, 1080, flat, now});
                b->Args({4096, 2160, flat, now});
            }
        }
    })
    ->ArgNames({"width", "height", "flat", "now"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Waveform)->Apply(framesAndCopy);
BENCHMARK(BM_Parade)->Apply(framesAndCopy);
BENCHMARK(BM_Vectorscope)->Apply(framesAndCopy);
BENCHMARK(BM_TracesOfASmoothPicture)->DenseRange(0, 2)->ArgName("trace")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Update)->Apply(framesBeforeAndNow);
BENCHMARK(BM_ReadFrame)->Apply(frames);
BENCHMARK(BM_StatisticsPass)
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int log : {0, 1}) {
            for (int threads : {1, 3}) {
                for (int widest : {0, 1}) {
                    b->Args({1920, 1080, log, threads, widest});
                    b->Args({4096, 2160, log, threads, widest});
                }
            }
        }
    })
    ->ArgNames({"width", "height", "log", "threads", "widest"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_FalseColourStops)
    ->Args({4096, 2160, 1})
    ->Args({4096, 2160, 0})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 0})
    ->ArgNames({"width", "height", "before"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FalseColourAtStep)
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({1, 1330, 702})
    ->ArgNames({"eight_at_a_time", "shown_width", "shown_height"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegSignalstatsWaveform)
    ->Args({1920, 1080})
    ->Args({4096, 2160})
    ->ArgNames({"width", "height"})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
