// Vrx decode and encode throughput (bytes_per_second: bytes of output, the image for decoding and the
// frame for encoding; items_per_second: pixels) for synthetic Bayer mosaics, on one thread and on all
// cores, and on the software Metal device (one dispatch, waiting), beside a memcpy of each output
// size; `ratio` is the scene's compression ratio (packed raw bytes at the frame's depth / frame bytes).
#include "Metal/Metal.h"
#include "tarsel_vrx.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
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
    return std::max(1u, std::thread::hardware_concurrency());
}

void runSlices(unsigned threads, uint32_t slices, const std::function<void(uint32_t)>& slice)
{
    if (threads == 1) {
        for (uint32_t i = 0; i < slices; ++i)
            slice(i);
        return;
    }
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (uint32_t i = t; i < slices; i += threads)
                slice(i);
        });
    }
    for (auto& t : pool)
        t.join();
}

void decodeBench(benchmark::State& state, Size s, Scene scene, uint32_t type, unsigned threads)
{
    const unsigned depth = type <= 1 ? 12 : 13;
    const Encoded& e = encoded(s, scene, depth);
    const uint32_t slices = threads == 1 ? 1 : 2 * threads;
    const uint64_t bytes = tarsel_vrx_decode_sizeof_output_buffer(type, s.width, s.height);
    std::vector<uint8_t> out(bytes);
    for (auto _ : state) {
        tarsel_vrx_decode_ctx* ctx = nullptr;
        if (tarsel_vrx_decode_ctx_new(&ctx, e.frame.data(), e.frame.size(), type, slices) != 0) {
            state.SkipWithError("decode context");
            return;
        }
        runSlices(threads, slices, [&](uint32_t i) { tarsel_vrx_decode_do(ctx, out.data(), out.size(), i); });
        tarsel_vrx_decode_destroy(ctx);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.width * s.height));
    const uint64_t packed = uint64_t{s.width} * s.height * depth / 8;
    state.counters["ratio"] = double(packed) / double(e.frame.size());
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

void registerAll()
{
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
                    benchmark::RegisterBenchmark(("Decode" + suffix).c_str(), decodeBench, s, scene, type, threads)
                        ->Unit(benchmark::kMillisecond)
                        ->UseRealTime();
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
