// Raw and core decoding of the image SDK stand-in at 4096x2160: the raw decode (MHC, bilinear,
// proxy4x4, bin2x2) and the MHC and bilinear demosaic alone, on one thread and on all cores, beside
// libswscale's bayer_rggb16le to rgb48le (one thread) and a memcpy of the decoded image; the
// core decode with and without its temporal filter; the texture stage alone and after the MHC
// decode (chroma noise reduction, with and without sharpness and detail); the log encoding alone
// on a row's planes in the caches. MP/s counts input megapixels a second; allocs/frame counts heap
// allocations per frame in steady state.
#include "CameraKit.h"
#include "colour/LogEncoder.h"
#include "CoreFrameEncoder.h"
#include "Scene.h"
#include "threading/TaskExecutor.h"
#include "transform/coredecoder/CoreFrameDecoder.h"
#include "transform/rawdecoder/RawFrameDecoder.h"
#include "transform/rawdecoder/TextureFilter.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <thread>
#include <vector>

namespace {

std::atomic<std::uint64_t> gAllocations{0};

} // namespace

void* operator new(std::size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using namespace UlvoImageSdk;
namespace T = Transform::detail;

constexpr std::uint32_t kW = 4096, kH = 2160;

// The kit's chart at 3200 K as a 12-bit mosaic, once.
const std::vector<std::uint16_t>& mosaic()
{
    static const std::vector<std::uint16_t> m = [] {
        const SdkKit::Image camera =
            SdkKit::cameraImage(SdkKit::Scene::chart(kW, kH).image(), "K4RevA", 3200, 0, 800);
        return SdkKit::mosaic(camera, "rggb", 4095, 0);
    }();
    return m;
}

const std::vector<std::uint8_t>& packed()
{
    static const std::vector<std::uint8_t> p = SdkKit::packMosaic(mosaic(), kW, kH, "ulvoraw_uncompressed_12bit", false);
    return p;
}

SharedPtr<Threading::detail::TaskExecutor> executor(std::uint32_t threads)
{
    return Threading::detail::TaskExecutor::create(threads);
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Heap allocations and CPU time of all threads from the start of the timed loop.
struct Meter {
    std::uint64_t allocations = gAllocations.load();
    double cpuSeconds = processCpuSeconds();
};

// MP/s: wall clock; MP/cpu-s: per second of CPU time summed over the threads, which a busy
// machine disturbs less.
void setMegapixels(benchmark::State& state, const Meter& before)
{
    const double frames = double(state.iterations());
    const double megapixels = frames * kW * kH / 1e6;
    state.counters["MP/s"] = benchmark::Counter(megapixels, benchmark::Counter::kIsRate);
    state.counters["MP/cpu-s"] = megapixels / std::max(1e-9, processCpuSeconds() - before.cpuSeconds);
    state.counters["allocs/frame"] = double(gAllocations.load() - before.allocations) / frames;
}

T::RawDecodeSetup rawSetup(T::DemosaicMethod method, std::uint32_t binning)
{
    T::RawDecodeSetup s;
    s.coding = "ulvoraw_uncompressed_12bit";
    s.packing = T::RawPacking::Msb12;
    s.storedWidth = kW;
    s.storedHeight = kH;
    s.frameBytes = packed().size();
    s.phase = *T::cfaPhaseOf("rggb");
    s.crop = {0, 0, kW, kH};
    s.method = method;
    s.binning = binning;
    const std::uint32_t f = method == T::DemosaicMethod::Proxy4x4 ? 4 : binning;
    s.decodedWidth = s.outputWidth = kW / f;
    s.decodedHeight = s.outputHeight = kH / f;
    return s;
}

// args: method (0 MHC, 1 bilinear, 2 proxy4x4, 3 bin2x2), threads (0 = all).
void BM_RawDecode(benchmark::State& state)
{
    const auto methods = std::array{T::DemosaicMethod::Mhc, T::DemosaicMethod::Bilinear, T::DemosaicMethod::Proxy4x4,
                                    T::DemosaicMethod::Mhc};
    const auto kind = state.range(0);
    T::RawFrameDecoder decoder(rawSetup(methods[kind], kind == 3 ? 2 : 1));
    auto exec = executor(static_cast<std::uint32_t>(state.range(1)));
    const T::RawFrameColour colour = T::rawFrameColour(decoder.setup(), 3200, 0, 800);
    std::vector<float> out(std::size_t(decoder.setup().outputWidth) * decoder.setup().outputHeight * 3);
    const std::uint64_t pitch = std::uint64_t(decoder.setup().outputWidth) * 12;
    decoder.decode(packed().data(), kW * 3 / 2, colour, *exec, reinterpret_cast<std::uint8_t*>(out.data()), pitch);
    const Meter before;
    for (auto _ : state) {
        decoder.decode(packed().data(), kW * 3 / 2, colour, *exec, reinterpret_cast<std::uint8_t*>(out.data()), pitch);
        benchmark::DoNotOptimize(out.data());
    }
    setMegapixels(state, before);
}
BENCHMARK(BM_RawDecode)
    ->ArgNames({"method", "threads"})
    ->ArgsProduct({{0, 1, 2, 3}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The clip plane (the pixels made from samples at white) that false colour asks of raw frames, beside the decode it
// follows. args: method (0 MHC, 2 proxy4x4), threads (0 = all), step (1 every pixel; 2 only the pixels a picture at
// half the size reads, as when the view shows a 4K frame fitted).
void BM_RawClipPlane(benchmark::State& state)
{
    const auto method = state.range(0) == 2 ? T::DemosaicMethod::Proxy4x4 : T::DemosaicMethod::Mhc;
    T::RawFrameDecoder decoder(rawSetup(method, 1));
    auto exec = executor(static_cast<std::uint32_t>(state.range(1)));
    const auto step = static_cast<std::uint32_t>(state.range(2));
    std::vector<std::uint8_t> plane(std::size_t((decoder.setup().outputWidth + step - 1) / step) *
                                    ((decoder.setup().outputHeight + step - 1) / step));
    if (!decoder.clipPlane(packed().data(), kW * 3 / 2, *exec, plane.data(), step)) {
        state.SkipWithError("the clip plane failed");
        return;
    }
    const Meter before;
    for (auto _ : state) {
        decoder.clipPlane(packed().data(), kW * 3 / 2, *exec, plane.data(), step);
        benchmark::DoNotOptimize(plane.data());
    }
    setMegapixels(state, before);
}
BENCHMARK(BM_RawClipPlane)
    ->ArgNames({"method", "threads", "step"})
    ->ArgsProduct({{0, 2}, {1, 4}, {1, 2, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A frame's decode (texture on, as a Gen2 clip at full quality) with its clip plane at a step, the plane made by a
// pass of its own over the stored rows (mode 0) or from the rows the decode unpacks (1); args mode, step, threads.
// The time is the plane's alone (plane_cpu_ms its CPU); decode_cpu_ms the decode's, which marks the rows in mode 1.
void BM_RawDecodeAndClipPlane(benchmark::State& state)
{
    T::RawDecodeSetup setup = rawSetup(T::DemosaicMethod::Mhc, 1);
    setup.texture.chromaSigma = 2.5f;
    T::RawFrameDecoder decoder(setup);
    const bool marked = state.range(0) == 1;
    const auto step = static_cast<std::uint32_t>(state.range(1));
    auto exec = executor(static_cast<std::uint32_t>(state.range(2)));
    const T::RawFrameColour colour = T::rawFrameColour(decoder.setup(), 3200, 0, 800);
    std::vector<float> out(std::size_t(kW) * kH * 3);
    const std::uint64_t pitch = std::uint64_t(kW) * 12;
    std::vector<std::uint8_t> plane(std::size_t((decoder.setup().outputWidth + step - 1) / step) *
                                    ((decoder.setup().outputHeight + step - 1) / step));
    double decodeCpu = 0;
    double planeCpu = 0;
    const auto frame = [&](bool timed) {
        if (marked)
            decoder.markClippedWhileDecoding();
        const double cpu0 = processCpuSeconds();
        if (!decoder.decode(packed().data(), kW * 3 / 2, colour, *exec, reinterpret_cast<std::uint8_t*>(out.data()),
                            pitch))
            return false;
        const double cpu1 = processCpuSeconds();
        const auto wall = std::chrono::steady_clock::now();
        const bool ok = decoder.clipPlane(packed().data(), kW * 3 / 2, *exec, plane.data(), step);
        if (timed) {
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count());
            decodeCpu += cpu1 - cpu0;
            planeCpu += processCpuSeconds() - cpu1;
        }
        return ok;
    };
    if (!frame(false)) {
        state.SkipWithError("the decode or the clip plane failed");
        return;
    }
    for (auto _ : state) {
        frame(true);
        benchmark::DoNotOptimize(plane.data());
    }
    const double frames = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["decode_cpu_ms"] = decodeCpu * 1e3 / frames;
    state.counters["plane_cpu_ms"] = planeCpu * 1e3 / frames;
}
// The time counted is the plane's, a small part of each frame: a short one keeps the decodes few.
BENCHMARK(BM_RawDecodeAndClipPlane)
    ->ArgNames({"marked", "step", "threads"})
    ->ArgsProduct({{0, 1, 1, 0}, {2}, {4}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.05)
    ->UseManualTime();

// The MHC raw decode with the texture stage after it, as a Gen2 clip at full quality: chroma
// noise reduction (strength 2.5), with sharpness 20 and detail 3 as well when the first arg is 1;
// threads (0 = all).
void BM_RawDecodeTexture(benchmark::State& state)
{
    T::RawDecodeSetup setup = rawSetup(T::DemosaicMethod::Mhc, 1);
    setup.texture.chromaSigma = 2.5f;
    if (state.range(0) == 1) {
        setup.texture.sharpnessAmount = 20.0f / 35.0f;
        setup.texture.detailAmount = 0.5f * 3.0f / 5.0f;
    }
    T::RawFrameDecoder decoder(setup);
    auto exec = executor(static_cast<std::uint32_t>(state.range(1)));
    const T::RawFrameColour colour = T::rawFrameColour(decoder.setup(), 3200, 0, 800);
    std::vector<float> out(std::size_t(kW) * kH * 3);
    const std::uint64_t pitch = std::uint64_t(kW) * 12;
    decoder.decode(packed().data(), kW * 3 / 2, colour, *exec, reinterpret_cast<std::uint8_t*>(out.data()), pitch);
    const Meter before;
    for (auto _ : state) {
        decoder.decode(packed().data(), kW * 3 / 2, colour, *exec, reinterpret_cast<std::uint8_t*>(out.data()), pitch);
        benchmark::DoNotOptimize(out.data());
    }
    setMegapixels(state, before);
}
BENCHMARK(BM_RawDecodeTexture)
    ->ArgNames({"sharpness_detail", "threads"})
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The texture stage alone over a decoded 4096x2160 RGB picture. args: 0 chroma noise reduction
// (strength 2.5), 1 with sharpness 20 and detail 3 as well; threads (0 = all).
void BM_Texture(benchmark::State& state)
{
    T::TextureSettings settings;
    settings.chromaSigma = 2.5f;
    if (state.range(0) == 1) {
        settings.sharpnessAmount = 20.0f / 35.0f;
        settings.detailAmount = 0.5f * 3.0f / 5.0f;
    }
    std::vector<float> in(std::size_t(kW) * kH * 3);
    for (std::size_t i = 0; i < in.size(); ++i) {
        in[i] = float(mosaic()[i / 3] % 4096) / 4095.0f;
    }
    std::vector<float> out(in.size());
    T::TextureFilter filter(settings, kW, kH, 3);
    auto exec = executor(static_cast<std::uint32_t>(state.range(1)));
    filter.apply(in.data(), *exec, out.data(), std::size_t(kW) * 3, false, false);
    const Meter before;
    for (auto _ : state) {
        filter.apply(in.data(), *exec, out.data(), std::size_t(kW) * 3, false, false);
        benchmark::DoNotOptimize(out.data());
    }
    setMegapixels(state, before);
}
BENCHMARK(BM_Texture)
    ->ArgNames({"sharpness_detail", "threads"})
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The demosaic alone over a float mosaic in memory (rows split by column parity), into planes;
// rows in tiles of 32. args: method (0 MHC, 1 bilinear), threads (0 = all).
void BM_Demosaic(benchmark::State& state)
{
    const std::uint32_t pairs = kW / 2, half = pairs + 2;
    std::vector<float> rows(std::size_t(half) * 2 * kH);
    std::vector<float> row(kW);
    for (std::uint32_t y = 0; y < kH; ++y) {
        for (std::uint32_t x = 0; x < kW; ++x) {
            row[x] = float(mosaic()[std::size_t(y) * kW + x]) / 4095.0f;
        }
        float* even = rows.data() + std::size_t(y) * 2 * half + 1;
        T::splitColumns(row.data(), kW, even, even + half);
        T::mirrorSplitMargins(even, even + half, pairs);
    }
    std::vector<float> out(std::size_t(kW) * kH * 3);
    auto exec = executor(static_cast<std::uint32_t>(state.range(1)));
    const T::CfaPhase phase = *T::cfaPhaseOf("rggb");
    const T::MhcGains gains;
    const bool mhc = state.range(0) == 0;
    constexpr std::uint32_t kTile = 32;
    const std::uint32_t tiles = (kH - 4 + kTile - 1) / kTile;
    const Meter before;
    for (auto _ : state) {
        exec->parallelFor(tiles, [&](std::uint32_t tile) {
            const std::uint32_t y0 = 2 + tile * kTile, y1 = std::min(kH - 2, y0 + kTile);
            for (std::uint32_t y = y0; y < y1; ++y) {
                T::SplitRow window[5];
                for (int k = 0; k < 5; ++k) {
                    const float* even = rows.data() + std::size_t(y + k - 2) * 2 * half + 1;
                    window[k] = {even, even + half};
                }
                T::PlanarRow planes{};
                for (int c = 0; c < 3; ++c) {
                    for (int p = 0; p < 2; ++p) {
                        planes.plane[c][p] = out.data() + std::size_t(y) * kW * 3 + std::size_t(2 * c + p) * pairs;
                    }
                }
                if (mhc) {
                    T::demosaicMhcRow(window, pairs, phase.colour[y & 1], gains, planes);
                } else {
                    T::demosaicBilinearRow(window, pairs, phase.colour[y & 1], planes);
                }
            }
        });
        benchmark::DoNotOptimize(out.data());
    }
    setMegapixels(state, before);
}
BENCHMARK(BM_Demosaic)
    ->ArgNames({"method", "threads"})
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The log encoding alone, as the decoder runs it: a row's six planes (4096 values of light per
// colour, in the caches) encoded in place, 2160 rows a frame; one thread. MP/s as the decode's.
void BM_LogEncode(benchmark::State& state)
{
    const Colour::LogEncoder encoder(Colour::kTonra4);
    std::vector<float> light(std::size_t(kW) * 3);
    for (std::size_t i = 0; i < light.size(); ++i) {
        light[i] = float(mosaic()[i] % 4096) / 4095.0f * 4.0f;
    }
    std::vector<float> planes(light.size());
    const Meter before;
    for (auto _ : state) {
        for (std::uint32_t y = 0; y < kH; ++y) {
            std::copy(light.begin(), light.end(), planes.begin());
            encoder.encode(planes.data(), planes.data(), planes.size());
        }
        benchmark::DoNotOptimize(planes.data());
    }
    setMegapixels(state, before);
}
BENCHMARK(BM_LogEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

// The copy of a row's light BM_LogEncode makes before each encoding, alone.
void BM_LogEncodeRowCopy(benchmark::State& state)
{
    std::vector<float> light(std::size_t(kW) * 3, 0.5f), planes(light.size());
    const Meter before;
    for (auto _ : state) {
        for (std::uint32_t y = 0; y < kH; ++y) {
            std::copy(light.begin(), light.end(), planes.begin());
            benchmark::DoNotOptimize(planes.data());
        }
    }
    setMegapixels(state, before);
}
BENCHMARK(BM_LogEncodeRowCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SwscaleBayerRggb16ToRgb48(benchmark::State& state)
{
    SwsContext* sws = sws_getContext(int(kW), int(kH), AV_PIX_FMT_BAYER_RGGB16LE, int(kW), int(kH), AV_PIX_FMT_RGB48LE,
                                     SWS_POINT, nullptr, nullptr, nullptr);
    std::vector<std::uint16_t> in(mosaic().begin(), mosaic().end());
    std::vector<std::uint16_t> out(std::size_t(kW) * kH * 3);
    const std::uint8_t* src[4] = {reinterpret_cast<const std::uint8_t*>(in.data()), nullptr, nullptr, nullptr};
    const int srcStride[4] = {int(kW * 2), 0, 0, 0};
    std::uint8_t* dst[4] = {reinterpret_cast<std::uint8_t*>(out.data()), nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(kW * 6), 0, 0, 0};
    const Meter before;
    for (auto _ : state) {
        sws_scale(sws, src, srcStride, 0, int(kH), dst, dstStride);
        benchmark::DoNotOptimize(out.data());
    }
    sws_freeContext(sws);
    setMegapixels(state, before);
}
BENCHMARK(BM_SwscaleBayerRggb16ToRgb48)->Unit(benchmark::kMillisecond)->UseRealTime();

// A copy of the decoded rgb/float image.
void BM_MemcpyDecodedImage(benchmark::State& state)
{
    std::vector<std::uint8_t> a(std::size_t(kW) * kH * 12, 1), b(a.size());
    const Meter before;
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
    }
    setMegapixels(state, before);
}
BENCHMARK(BM_MemcpyDecodedImage)->Unit(benchmark::kMillisecond)->UseRealTime();

// args: temporal filter (0 off, 1 on), deflated (0, 1); all cores.
void BM_CoreDecode(benchmark::State& state)
{
    T::CoreDecodeSetup s;
    s.frame = {kW, kH, T::kCoreCurveTonra4};
    s.crop = {0, 0, kW, kH};
    s.decodedWidth = s.outputWidth = kW;
    s.decodedHeight = s.outputHeight = kH;
    s.temporal = state.range(0) != 0;
    const std::vector<std::uint16_t> codes = SdkKit::corePicture(SdkKit::Scene::chart(kW, kH).image(), T::kCoreCurveTonra4);
    const std::vector<std::uint8_t> frame = SdkKit::encodeCoreFrame(codes, kW, kH, T::kCoreCurveTonra4, state.range(1) != 0);
    T::CoreFrameDecoder decoder(s);
    auto exec = executor(0);
    std::vector<float> out(std::size_t(kW) * kH * 3);
    const T::CoreFrameColour identity;
    for (int i = 0; i < 5; ++i) { // fill the ring
        decoder.load(frame.data(), frame.size(), *exec, "");
        decoder.render(identity, *exec, reinterpret_cast<std::uint8_t*>(out.data()), std::uint64_t(kW) * 12);
    }
    const Meter before;
    for (auto _ : state) {
        decoder.load(frame.data(), frame.size(), *exec, "");
        decoder.render(identity, *exec, reinterpret_cast<std::uint8_t*>(out.data()), std::uint64_t(kW) * 12);
        benchmark::DoNotOptimize(out.data());
    }
    setMegapixels(state, before);
}
BENCHMARK(BM_CoreDecode)->ArgNames({"temporal", "deflated"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
