// Image SDK pixel format converter throughput (items_per_second: pixels; megapixels: the same
// in millions) for a 4096 x 2160 rgb/float frame into rgba/ushort and aycbcr/ushort, on one
// executor thread and on all cores, on the CPU and on the software Metal device, beside a memcpy
// of the input bytes. allocs/frame counts heap allocations per frame in steady state (the output
// block is recycled as the chain's cached output allocator does).
#include "UlvoImageSdk/UlvoImageSdk.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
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
namespace S = Metadata::Structural;

constexpr std::uint32_t kWidth = 4096, kHeight = 2160;

void check(const Result& r, const char* what)
{
    if (!r) {
        throw std::runtime_error(std::string(what) + ": " + r.msg());
    }
}

struct Session {
    Session() { check(initialize(nullptr, 0, {}, "bench"), "initialize"); }
    ~Session() { uninitialize(); }
};

// A CPU queue provider over an executor of a chosen size.
class SizedQueue final : public Platform::Cpu::IQueueProvider {
public:
    explicit SizedQueue(std::uint32_t threads) : mExecutor(Threading::makeTaskExecutor(threads)) {}
    void release() override { delete this; }
    Types::UUID interfaceId() const override { return Platform::Cpu::queueProviderInterfaceId(); }
    Types::UUID platformId() const override { return Platform::Cpu::platformId(); }
    Threading::ITaskExecutor* taskExecutor() override { return mExecutor.get(); }

private:
    SharedPtr<Threading::ITaskExecutor> mExecutor;
};

// Hands out the same block again once nobody else holds it.
class RecyclingAllocator final : public Platform::IMemoryAllocator {
public:
    explicit RecyclingAllocator(SharedPtr<Platform::IMemoryAllocator> base) : mBase(std::move(base)) {}
    void release() override { delete this; }
    Types::UUID interfaceId() const override { return {}; }
    Types::UUID platformId() const override { return mBase->platformId(); }
    Result alloc(std::uint64_t size, SharedPtr<Platform::IMemoryBlock>& b) override { return mBase->alloc(size, b); }
    Result allocAligned(std::uint64_t size, std::uint64_t a, SharedPtr<Platform::IMemoryBlock>& b) override
    {
        return mBase->allocAligned(size, a, b);
    }
    Result allocPitched(std::uint64_t w, std::uint64_t h, std::uint64_t& pitch, SharedPtr<Platform::IMemoryBlock>& b) override
    {
        std::uint64_t offset = 0;
        return allocPitchedWithOffset(w, h, pitch, offset, b);
    }
    Result allocPitchedWithOffset(std::uint64_t w, std::uint64_t h, std::uint64_t& pitch, std::uint64_t& offset,
                                  SharedPtr<Platform::IMemoryBlock>& b) override
    {
        if (mBlock && mBlock.useCount() == 1 && mWidth == w && mRows == h) {
            pitch = mPitch;
            offset = mOffset;
            b = mBlock;
            return Result::success();
        }
        Result r = mBase->allocPitchedWithOffset(w, h, mPitch, mOffset, mBlock);
        mWidth = w;
        mRows = h;
        pitch = mPitch;
        offset = mOffset;
        b = mBlock;
        return r;
    }
    Result free(SharedPtr<Platform::IMemoryBlock>) override { return Result::success(); }
    Result releaseCache() override { return Result::success(); }

private:
    SharedPtr<Platform::IMemoryAllocator> mBase;
    SharedPtr<Platform::IMemoryBlock> mBlock;
    std::uint64_t mWidth = 0, mRows = 0, mPitch = 0, mOffset = 0;
};

std::vector<float> sourceImage()
{
    std::vector<float> rgb(std::size_t(kWidth) * kHeight * 3);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            float* p = &rgb[(std::size_t(y) * kWidth + x) * 3];
            p[0] = float(x) / kWidth;
            p[1] = float(y) / kHeight;
            p[2] = 0.5f + 0.5f * float((x ^ y) & 255) / 255.0f;
        }
    }
    return rgb;
}

SharedPtr<Metadata::IMetaElement> descriptor()
{
    SharedPtr<Metadata::IMetaElement> e = Metadata::makeMetaElement(S::Elements::uncompressedPictureTrackDescriptor());
    const auto set = [&](const char* name, SharedPtr<Metadata::IPropertyValue> v) {
        check(e->setProperty(name, std::strlen(name), std::move(v)), name);
    };
    set(S::Properties::storedWidth(), Metadata::makePropertyValue(kWidth));
    set(S::Properties::storedHeight(), Metadata::makePropertyValue(kHeight));
    set(S::Properties::pixelFormat(), Metadata::makePropertyValue(S::PixelFormat::rgb_float_interleaved()));
    return e;
}

enum class Where { Cpu, Metal };

// threads 0: all cores.
void convert(benchmark::State& state, const char* target, std::uint32_t threads, Where where)
{
    Session session;
    SharedPtr<Transform::ITransformFactory> factory = Transform::PixelFormatConverter::makeFactory();
    check(factory->setInput(descriptor()), "setInput");
    SharedPtr<Metadata::IMetaElement> parameters =
        Metadata::makeMetaElement(Transform::PixelFormatConverter::Elements::pixelFormatConverterParameters());
    const char* name = Transform::PixelFormatConverter::Properties::targetPixelFormat();
    check(parameters->setProperty(name, std::strlen(name), Metadata::makePropertyValue(target)), "parameters");
    check(factory->setParameters(parameters), "setParameters");
    check(factory->ready(), "ready");
    SharedPtr<const Metadata::IMetaElement> capability;
    check(factory->outputCapability(0, capability), "outputCapability");
    SharedPtr<Transform::ITransformAbstraction> abstraction;
    check(factory->createAbstraction(capability.get(), abstraction), "createAbstraction");

    const Types::UUID platform = where == Where::Cpu ? Platform::Cpu::platformId() : Platform::Metal::platformId();
    SharedPtr<Platform::IDevice> device;
    check(deviceManager().createDevice(platform, 0, device), "createDevice");
    SharedPtr<Platform::ICommandQueue> queue;
    if (where == Where::Cpu && threads != 0) {
        queue = SharedPtr<Platform::ICommandQueue>(new SizedQueue(threads));
    } else {
        check(device->createCommandQueue(queue), "createCommandQueue");
    }
    SharedPtr<Platform::IMemoryAllocator> deviceMemory, hostMemory;
    check(device->createMemoryAllocator(Platform::kRenderMemory, deviceMemory), "allocator");
    check(device->createHostMemoryAllocator(Platform::kHostMemory, hostMemory), "host allocator");
    SharedPtr<Platform::IMemoryAllocator> output(new RecyclingAllocator(deviceMemory));
    SharedPtr<Transform::ITransformInstance> instance;
    check(abstraction->createInstance(Platform::Cpu::platformId(), platform, platform, 1, instance), "createInstance");

    const std::vector<float> rgb = sourceImage();
    SharedPtr<Platform::IMemoryBlock> input;
    check(hostMemory->alloc(rgb.size() * sizeof(float), input), "input");
    std::memcpy(input->data(), rgb.data(), rgb.size() * sizeof(float));
    SharedPtr<Transform::IAsyncSample> sample;
    check(Transform::makeSample(0, Types::Rational(24, 1), {}, input, sample), "makeSample");

    SharedPtr<Transform::IAsyncSample> out;
    check(instance->push(sample, queue.get(), output.get(), deviceMemory.get(), out), "push"); // the first frame
    out.reset();
    const std::uint64_t before = gAllocations.load();
    for (auto _ : state) {
        check(instance->push(sample, queue.get(), output.get(), deviceMemory.get(), out), "push");
        benchmark::DoNotOptimize(out.get());
        out.reset();
    }
    const double frames = double(state.iterations());
    state.counters["allocs/frame"] = double(gAllocations.load() - before) / frames;
    state.counters["megapixels"] = benchmark::Counter(frames * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
    state.counters["threads"] = threads ? threads : std::max(1u, std::thread::hardware_concurrency());
    state.SetItemsProcessed(state.iterations() * std::int64_t(kWidth) * kHeight);
}

void BM_MemcpyOfTheInput(benchmark::State& state)
{
    const std::size_t bytes = std::size_t(kWidth) * kHeight * 12;
    std::vector<std::uint8_t> a(bytes, 1), b(bytes, 2);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.counters["megapixels"] =
        benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes));
}

void BM_RgbFloatToRgbaUShort(benchmark::State& s, std::uint32_t threads, Where where)
{
    convert(s, S::PixelFormat::rgba_ushort_interleaved(), threads, where);
}
void BM_RgbFloatToAycbcr(benchmark::State& s, std::uint32_t threads, Where where)
{
    convert(s, S::PixelFormat::aycbcr_ushort_interleaved(), threads, where);
}

} // namespace

BENCHMARK(BM_MemcpyOfTheInput)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RgbFloatToRgbaUShort, cpu_1_thread, 1, Where::Cpu)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RgbFloatToRgbaUShort, cpu_all_cores, 0, Where::Cpu)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RgbFloatToRgbaUShort, metal_all_cores, 0, Where::Metal)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RgbFloatToAycbcr, cpu_1_thread, 1, Where::Cpu)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RgbFloatToAycbcr, cpu_all_cores, 0, Where::Cpu)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RgbFloatToAycbcr, metal_all_cores, 0, Where::Metal)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
