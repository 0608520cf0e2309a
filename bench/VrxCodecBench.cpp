// Vrx decode and encode throughput (bytes_per_second: bytes of output, the image for decoding and the
// frame for encoding, and the raw frame file for whole-file conversion both ways; items_per_second: pixels) for synthetic Bayer mosaics, on one thread and on all
// cores, and on the software Metal device (one dispatch, waiting), beside a memcpy of each output
// size; `ratio` is the scene's compression ratio (packed raw bytes at the frame's depth / frame bytes).
// Slices run on persistent workers, as the decode chain's task executor runs them (two slices a thread
// unless the name says otherwise). Decode counters measured in the same run: `x_memcpy` (decode rate over
// a one-thread memcpy of the output), `speedup` (over one thread) and `per_core` (speedup / threads);
// `cores` is the threads used and `load` the one-minute load average at the start; `cores_busy` (CPU time
// of the slices over wall time) tells how many cores really ran them and `cpu_x_one` (their CPU time over
// the one-thread CPU time) what running side by side costs each slice. Whole frame files are converted
// (.qrx to .qrv and back) the same way; `context_ms` is the serial context creation of each conversion.
#include "Metal/Metal.h"
#include "tarsel_vrx.h"
#include "support/WorkerPool.h"
#ifdef DALV_BENCH_QRV
#include "QrvFrameWriter.h"
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <thread>
#include <vector>

namespace {

enum class Scene { Smooth, Noisy };

struct Size {
    uint32_t width, height;
};

// 12- or 13-bit mosaic: per-channel gradients of a 2x2 colour-filter cell, with sensor noise.
std::vector<uint16_t> mosaic(Size s, unsigned depth, Scene scene)
{
    std::vector<uint16_t> out(static_cast<size_t>(s.width) * s.height);
    std::mt19937 rng(17);
    std::normal_distribution<double> noise(0.0, scene == Scene::Noisy ? 40.0 : 0.0);
    const double max = (1u << depth) - 1;
    const double gains[4] = {0.55, 1.0, 1.0, 0.45};
    for (uint32_t y = 0; y < s.height; ++y) {
        for (uint32_t x = 0; x < s.width; ++x) {
            const double fx = double(x) / s.width, fy = double(y) / s.height;
            const double base = 0.15 + 0.6 * fx * (1 - 0.5 * fy) + 0.1 * std::sin(fx * 9 + fy * 5);
            double v = base * gains[(y & 1) * 2 + (x & 1)] * max + noise(rng);
            out[static_cast<size_t>(y) * s.width + x] = static_cast<uint16_t>(std::clamp(v, 0.0, max));
        }
    }
    return out;
}

// Input layouts of the encoder (types 0, 1, 2) from samples.
std::vector<uint8_t> pack(const std::vector<uint16_t>& samples, Size s, uint32_t type)
{
    const uint64_t bits = type == 2 ? 13 : 12;
    std::vector<uint8_t> out(uint64_t{s.width} * s.height * bits / 8 + 8, 0);
    const uint64_t stride = uint64_t{s.width} * bits / 8;
    for (uint32_t y = 0; y < s.height; ++y) {
        uint8_t* row = out.data() + y * stride;
        const uint16_t* in = samples.data() + static_cast<size_t>(y) * s.width;
        for (uint32_t i = 0; i < s.width / 2; ++i) {
            const uint32_t a = in[2 * i], b = in[2 * i + 1];
            if (type == 1) {
                const uint32_t v = a | b << 12;
                std::memcpy(row + 3 * i, &v, 3);
            } else if (type == 2) {
                const uint64_t bit = 26 * uint64_t{i};
                uint64_t word;
                std::memcpy(&word, row + bit / 8, 8);
                word |= uint64_t{a | b << 13} << (bit % 8);
                std::memcpy(row + bit / 8, &word, 8);
            } else {
                // 32-bit little-endian words, most significant bit first, pairs (b, a).
                const uint64_t bit = 24 * uint64_t{i};
                const uint32_t pair = b << 12 | a;
                for (int k = 0; k < 24; ++k) {
                    if ((pair >> (23 - k)) & 1) {
                        const uint64_t n = bit + k;
                        const unsigned wordBit = 31 - n % 32;
                        row[4 * (n / 32) + wordBit / 8] |= static_cast<uint8_t>(1u << (wordBit % 8));
                    }
                }
            }
        }
    }
    out.resize(uint64_t{s.width} * s.height * bits / 8);
    return out;
}

struct Encoded {
    std::vector<uint8_t> input; // the encoder's input (type 1 or 2)
    std::vector<uint8_t> frame;
};

std::vector<uint8_t> encodeFrame(const std::vector<uint8_t>& input, uint32_t type, Size s, uint32_t slices)
{
    tarsel_vrx_encode_ctx* ctx = nullptr;
    if (tarsel_vrx_encode_ctx_new(&ctx, type, 3, input.data(), input.size(), s.width, s.height, slices, 0) != 0)
        throw std::runtime_error("encode context");
    std::vector<uint8_t> out(tarsel_vrx_encode_sizeof_output_buffer(type, s.width, s.height));
    std::vector<uint64_t> sizes(slices, 0);
    std::vector<std::thread> pool;
    for (uint32_t i = 0; i < slices; ++i)
        pool.emplace_back([&, i] { tarsel_vrx_encode_do(ctx, out.data(), out.size(), &sizes[i], i); });
    for (auto& t : pool)
        t.join();
    tarsel_vrx_encode_destroy(ctx);
    out.resize(*std::max_element(sizes.begin(), sizes.end()));
    return out;
}

// Frames per (size, scene, depth), made once.
const Encoded& encoded(Size s, Scene scene, unsigned depth)
{
    static std::map<std::tuple<uint32_t, int, unsigned>, Encoded> cache;
    auto key = std::make_tuple(s.width, static_cast<int>(scene), depth);
    auto it = cache.find(key);
    if (it == cache.end()) {
        Encoded e;
        const uint32_t type = depth == 13 ? 2 : 1;
        e.input = pack(mosaic(s, depth, scene), s, type);
        e.frame = encodeFrame(e.input, type, s, 1);
        it = cache.emplace(key, std::move(e)).first;
    }
    return it->second;
}

unsigned cores()
{
    return WorkerPool::availableCores();
}

// One pool per thread count, kept for the whole run.
WorkerPool& pool(unsigned threads)
{
    static std::map<unsigned, std::unique_ptr<WorkerPool>> pools;
    auto& p = pools[threads];
    if (!p)
        p = std::make_unique<WorkerPool>(threads);
    return *p;
}

void runSlices(unsigned threads, uint32_t slices, const std::function<void(uint32_t)>& slice)
{
    if (threads == 1) {
        for (uint32_t i = 0; i < slices; ++i)
            slice(i);
        return;
    }
    pool(threads).run(slices, slice);
}

double secondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The best of `runs` timed calls.
double bestSeconds(int runs, const std::function<void()>& f)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, secondsSince(t0));
    }
    return best;
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Decodes the frame once into `out` with `threads` workers and `slices` slices; false on a failure.
// Adds the CPU time spent in the slices to *cpu when given.
bool decodeOnce(const Encoded& e, uint32_t type, unsigned threads, uint32_t slices, std::vector<uint8_t>& out,
                std::atomic<double>* cpu = nullptr)
{
    tarsel_vrx_decode_ctx* ctx = nullptr;
    if (tarsel_vrx_decode_ctx_new(&ctx, e.frame.data(), e.frame.size(), type, slices) != 0)
        return false;
    std::atomic<bool> ok{true};
    runSlices(threads, slices, [&](uint32_t i) {
        const double c0 = cpu ? threadCpuSeconds() : 0;
        if (tarsel_vrx_decode_do(ctx, out.data(), out.size(), i) != 0)
            ok = false;
        if (cpu)
            *cpu += threadCpuSeconds() - c0;
    });
    tarsel_vrx_decode_destroy(ctx);
    benchmark::DoNotOptimize(out.data());
    return ok;
}

void decodeBench(benchmark::State& state, Size s, Scene scene, uint32_t type, unsigned threads, unsigned slicesPerThread)
{
    double load = 0;
    getloadavg(&load, 1);
    const unsigned depth = type <= 1 ? 12 : 13;
    const Encoded& e = encoded(s, scene, depth);
    const uint32_t slices = threads == 1 ? 1 : slicesPerThread * threads;
    const uint64_t bytes = tarsel_vrx_decode_sizeof_output_buffer(type, s.width, s.height);
    std::vector<uint8_t> out(bytes), source(bytes, 1);
    double seconds = 0;
    std::atomic<double> cpu{0};
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!decodeOnce(e, type, threads, slices, out, &cpu)) {
            state.SkipWithError("decode");
            return;
        }
        seconds += secondsSince(t0);
    }
    const double n = static_cast<double>(state.iterations());
    const double perFrame = seconds / n;
    const double copy = bestSeconds(5, [&] {
        std::memcpy(out.data(), source.data(), bytes);
        benchmark::DoNotOptimize(out.data());
    });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.width * s.height));
    const uint64_t packed = uint64_t{s.width} * s.height * depth / 8;
    state.counters["ratio"] = double(packed) / double(e.frame.size());
    state.counters["x_memcpy"] = copy / perFrame;
    state.counters["cores"] = threads;
    state.counters["load"] = load;
    if (threads > 1) {
        // One-thread figures from the same run. The slices' CPU time over the one-thread CPU time shows
        // what sharing costs (false sharing, memory bandwidth); CPU time over wall time, how many cores
        // really ran the slices.
        std::atomic<double> oneCpu{0};
        int runs = 0;
        const double one = bestSeconds(3, [&] {
            decodeOnce(e, type, 1, 1, out, &oneCpu);
            ++runs;
        });
        state.counters["speedup"] = one / perFrame;
        state.counters["per_core"] = one / perFrame / threads;
        state.counters["cpu_x_one"] = (cpu / n) / (oneCpu / runs);
        state.counters["cores_busy"] = (cpu / n) / perFrame;
    }
}

void encodeBench(benchmark::State& state, Size s, Scene scene, uint32_t type, unsigned threads)
{
    const unsigned depth = type == 2 ? 13 : 12;
    const Encoded& e = encoded(s, scene, depth);
    const std::vector<uint8_t> input = type == 0 ? pack(mosaic(s, 12, scene), s, 0) : e.input;
    const uint32_t slices = threads == 1 ? 1 : 2 * threads;
    std::vector<uint8_t> out(tarsel_vrx_encode_sizeof_output_buffer(type, s.width, s.height));
    uint64_t frameSize = 0;
    for (auto _ : state) {
        tarsel_vrx_encode_ctx* ctx = nullptr;
        tarsel_vrx_encode_ctx_new(&ctx, type, 3, input.data(), input.size(), s.width, s.height, slices, 0);
        std::vector<uint64_t> sizes(slices, 0);
        runSlices(threads, slices, [&](uint32_t i) {
            tarsel_vrx_encode_do(ctx, out.data(), out.size(), &sizes[i], i);
        });
        tarsel_vrx_encode_destroy(ctx);
        frameSize = *std::max_element(sizes.begin(), sizes.end());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frameSize));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.width * s.height));
    state.counters["ratio"] = double(input.size()) / double(frameSize);
}

// One Metal dispatch a frame on the software device, waiting for completion.
void metalDecodeBench(benchmark::State& state, Size s, Scene scene, uint32_t type)
{
    const Encoded& e = encoded(s, scene, type <= 1 ? 12 : 13);
    auto device = MTL::Ref<MTL::Device>::adopt(MTL::Device::createSystemDefaultDevice());
    auto queue = MTL::Ref<MTL::CommandQueue>::adopt(device->newCommandQueue());
    tarsel_vrx_decode_ctx* ctx = nullptr;
    tarsel_vrx_decode_ctx_new(&ctx, e.frame.data(), e.frame.size(), type, 1);
    const uint64_t bytes = tarsel_vrx_decode_sizeof_output_buffer(type, s.width, s.height);
    auto params = MTL::Ref<MTL::Buffer>::adopt(
        device->newBuffer(tarsel_vrx_decode_metal_sizeof_parameter_buffer(ctx), MTL::StorageMode::Shared));
    auto input = MTL::Ref<MTL::Buffer>::adopt(device->newBuffer(e.frame.data(), e.frame.size(), MTL::StorageMode::Shared));
    auto output = MTL::Ref<MTL::Buffer>::adopt(device->newBuffer(bytes, MTL::StorageMode::Shared));
    for (auto _ : state) {
        if (tarsel_vrx_decode_metal_do(ctx, queue.get(), params.get(), input.get(), 0, output.get(), 1) != 0) {
            state.SkipWithError("metal decode");
            break;
        }
    }
    tarsel_vrx_decode_destroy(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.width * s.height));
}

void memcpyBench(benchmark::State& state, uint64_t bytes)
{
    std::vector<uint8_t> a(bytes, 1), b(bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

#ifdef DALV_BENCH_QRV
// A 4K Vrx frame file (.qrx) of the synthetic chart and the raw frame file (.qrv) it decodes to.
struct FrameFiles {
    std::vector<uint8_t> qrx, qrv;
};

const FrameFiles& frameFiles()
{
    static const FrameFiles files = [] {
        FrameFiles f;
        DalvTools::QrvFrameDescription d;
        d.width = 4096;
        d.height = 2160;
        d.vrx = true;
        f.qrx = DalvTools::makeFrameFile(d, 0);
        tarsel_vrx_file_decode_ctx* ctx = nullptr;
        if (tarsel_vrx_file_decode_ctx_new_from_encoded_file(&ctx, f.qrx.data(), f.qrx.size(), 1, 0) == 0) {
            f.qrv.resize(tarsel_vrx_file_decode_sizeof_output_vendor_file(ctx));
            if (tarsel_vrx_file_decode_execute_vendor_file(ctx, f.qrv.data(), f.qrv.size(), 0) != 0)
                f.qrv.clear();
        }
        tarsel_vrx_file_decode_destroy(ctx);
        return f;
    }();
    return files;
}

// .qrx to .qrv (decode) or .qrv to .qrx (encode) of one frame file, slices on persistent workers.
void fileConversionBench(benchmark::State& state, bool decode, unsigned threads)
{
    const FrameFiles& f = frameFiles();
    if (f.qrv.empty())
        return state.SkipWithError("could not make the frame files");
    const uint32_t slices = threads == 1 ? 1 : 2 * threads;
    std::vector<uint8_t> out;
    double seconds = 0, serial = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        std::atomic<bool> ok{true};
        if (decode) {
            tarsel_vrx_file_decode_ctx* ctx = nullptr;
            if (tarsel_vrx_file_decode_ctx_new_from_encoded_file(&ctx, f.qrx.data(), f.qrx.size(), slices, 0) != 0)
                return state.SkipWithError("decode context");
            serial += secondsSince(t0);
            out.resize(tarsel_vrx_file_decode_sizeof_output_vendor_file(ctx));
            runSlices(threads, slices, [&](uint32_t i) {
                if (tarsel_vrx_file_decode_execute_vendor_file(ctx, out.data(), out.size(), i) != 0)
                    ok = false;
            });
            tarsel_vrx_file_decode_destroy(ctx);
        } else {
            tarsel_vrx_file_encode_ctx* ctx = nullptr;
            if (tarsel_vrx_file_encode_ctx_new_from_vendor_file(&ctx, f.qrv.data(), f.qrv.size(), slices) != 0)
                return state.SkipWithError("encode context");
            serial += secondsSince(t0);
            const uint64_t worst = tarsel_vrx_file_encode_sizeof_output_encoded_file(ctx);
            if (out.size() < worst)
                out.resize(worst);
            std::vector<uint64_t> sizes(slices, 0);
            runSlices(threads, slices, [&](uint32_t i) {
                if (tarsel_vrx_file_encode_execute_encoded_file(ctx, out.data(), out.size(), &sizes[i], i) != 0)
                    ok = false;
            });
            tarsel_vrx_file_encode_destroy(ctx);
        }
        benchmark::DoNotOptimize(out.data());
        seconds += secondsSince(t0);
        if (!ok)
            return state.SkipWithError("conversion");
    }
    // Both directions are measured against the raw file's bytes.
    std::vector<uint8_t> source(f.qrv.size(), 1), copyOut(f.qrv.size());
    const double copy = bestSeconds(5, [&] {
        std::memcpy(copyOut.data(), source.data(), source.size());
        benchmark::DoNotOptimize(copyOut.data());
    });
    const double n = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.qrv.size()));
    state.counters["x_memcpy"] = copy / (seconds / n);
    state.counters["context_ms"] = serial / n * 1e3;
    state.counters["cores"] = threads;
}
#endif

void registerAll()
{
#ifdef DALV_BENCH_QRV
    for (unsigned threads : {1u, cores()}) {
        const std::string suffix = "/4096x2160/threads:" + std::to_string(threads);
        benchmark::RegisterBenchmark(("FileDecodeQrxToQrv" + suffix).c_str(), fileConversionBench, true, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("FileEncodeQrvToQrx" + suffix).c_str(), fileConversionBench, false, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
#endif
    const Size sizes[] = {{4096, 2160}, {1920, 1080}};
    const std::pair<Scene, const char*> scenes[] = {{Scene::Smooth, "smooth"}, {Scene::Noisy, "noisy"}};
    for (Size s : sizes) {
        const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
        for (uint32_t type = 0; type < 6; ++type) {
            const uint64_t bytes = tarsel_vrx_decode_sizeof_output_buffer(type, s.width, s.height);
            benchmark::RegisterBenchmark(("Memcpy/" + size + "/type" + std::to_string(type)).c_str(), memcpyBench,
                                         bytes)
                ->Unit(benchmark::kMillisecond);
            for (auto [scene, name] : scenes) {
                benchmark::RegisterBenchmark(("MetalDecode/" + size + "/" + name + "/type" + std::to_string(type)).c_str(),
                                             metalDecodeBench, s, scene, type)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
                for (unsigned threads : {1u, cores()}) {
                    const std::string suffix = "/" + size + "/" + name + "/type" + std::to_string(type) +
                                               "/threads:" + std::to_string(threads);
                    benchmark::RegisterBenchmark(("Decode" + suffix).c_str(), decodeBench, s, scene, type, threads, 2u)
                        ->Unit(benchmark::kMillisecond)
                        ->UseRealTime();
                    // Finer slices, to tell load balance from other limits.
                    if (threads > 1 && s.width == 4096 && (type == 1 || type == 3)) {
                        benchmark::RegisterBenchmark(("Decode" + suffix + "/slices_per_thread:8").c_str(), decodeBench, s,
                                                     scene, type, threads, 8u)
                            ->Unit(benchmark::kMillisecond)
                            ->UseRealTime();
                    }
                    if (type <= 2) {
                        benchmark::RegisterBenchmark(("Encode" + suffix).c_str(), encodeBench, s, scene, type,
                                                     threads)
                            ->Unit(benchmark::kMillisecond)
                            ->UseRealTime();
                    }
                }
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
