// Decode chain benchmarks, side by side. Frames per second are items_per_second.
// ProRes decoding through the platform codec (ProResDecoderApple over the VideoToolbox stand-in) beside
// ffmpeg decoding the same .mov into the same 16-bit 4:4:4:4 layout (ayuv64le), and into its native
// planar format (decode only), on one thread and on all cores. Fixtures are made once with ffmpeg in a
// folder next to the build tree, removed at exit or on a signal.
// Vrx: VrxDecoderCpu::push of a 4096x2160 frame of the synthetic scene (16-bit output on the SDK's
// process executor) beside a memcpy of its output and the codec's own all-core decode of the frame;
// the packed (raw writer) path and the software-Metal push beside them.
// The ProRes decoder transform's push (decode and one copy into a block of the chain's allocator) beside
// ProResDecoderApple::decode, on the same fixtures.
#include <benchmark/benchmark.h>

#include "support/ScratchFolder.h"

#include "ClipSynth.h"
#include "DalvLib/IAsyncErrorHandler.h"
#include "DalvLib/Input/ClipSourceFactory/ClipSourceFactory.h"
#include "DalvLib/MxfInitializer.h"
#include "DalvLib/Output/IClipSink.h"
#include "DalvLib/Transform/ImageSdkRenderer.h"
#include "Render/DirectChain.h"

#include "DalvLib/HostMemBlock.h"
#include "DalvLib/Sdk/OwnNames.h"
#include "DalvLib/ToString.h"
#include "DalvLib/Transform/ProResDecoder/ProResDecoderCpu.h"
#include "DalvLib/Transform/VrxDecoder/VrxDecoderCpu.h"
#include "DalvLib/Transform/VrxDecoder/VrxDecoderMetal.h"
#include "Input/ProResDecoder/ProResDecoderApple.h"

#include <Metal/Buffer.h>
#include <RawMosaic.h>
#include <UlvoImageSdk/Names.h>
#include <UlvoImageSdk/Platform.h>
#include <UlvoImageSdk/Transform.h>
#include <VideoToolbox/VideoToolbox.h>
#include <tarsel_vrx.h>

#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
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

// ---- Vrx

namespace Sdk = UlvoImageSdk;
namespace P = UlvoImageSdk::Platform;
using Sdk::SharedPtr;

constexpr std::uint32_t kVrxWidth = 4096, kVrxHeight = 2160;

// One 12-bit reverse Vrx frame of the scene and its descriptor, made once.
struct VrxFixture {
    std::vector<std::uint8_t> frame;
    SharedPtr<Sdk::Metadata::IMetaElement> descriptor;
};

const VrxFixture& vrxFixture()
{
    static const VrxFixture f = [] {
        VrxFixture v;
        v.frame = DalvTools::encodeVrx(DalvTools::pack12Reverse(DalvTools::makeMosaic12(kVrxWidth, kVrxHeight, 0)),
                                       kVrxWidth, kVrxHeight);
        namespace N = Sdk::Metadata::Structural;
        v.descriptor = Sdk::Metadata::makeMetaElement(N::Elements::ulvoRawPictureTrackDescriptor());
        const auto set = [&](const char* name, SharedPtr<Sdk::Metadata::IPropertyValue> value) {
            v.descriptor->setProperty(name, std::strlen(name), std::move(value));
        };
        set(N::Properties::pictureEssenceCoding(), Sdk::Metadata::makePropertyValue("ulvoraw_compressed_12bit_reverse_vrx"));
        set(N::Properties::storedWidth(), Sdk::Metadata::makePropertyValue(kVrxWidth));
        set(N::Properties::storedHeight(), Sdk::Metadata::makePropertyValue(kVrxHeight));
        return v;
    }();
    return f;
}

// Hands out one block again and again, as the raw writer's allocator over its own buffer does.
class ReusedBlockAllocator final : public P::IMemoryAllocator {
public:
    explicit ReusedBlockAllocator(SharedPtr<P::IMemoryAllocator> inner) : mInner(std::move(inner)) {}
    void release() override {}
    Sdk::Types::UUID interfaceId() const override { return mInner->interfaceId(); }
    Sdk::Types::UUID platformId() const override { return mInner->platformId(); }
    Sdk::Result alloc(std::uint64_t size, SharedPtr<P::IMemoryBlock>& block) override
    {
        if (!mBlock || mBlock->size() != size)
            if (Sdk::Result r = mInner->alloc(size, mBlock); !r)
                return r;
        block = mBlock;
        return Sdk::Result::success();
    }
    Sdk::Result allocAligned(std::uint64_t size, std::uint64_t, SharedPtr<P::IMemoryBlock>& block) override
    {
        return alloc(size, block);
    }
    Sdk::Result allocPitched(std::uint64_t, std::uint64_t, std::uint64_t&, SharedPtr<P::IMemoryBlock>&) override
    {
        return Sdk::Result(Sdk::ErrorCode::Unsupported, "not used");
    }
    Sdk::Result allocPitchedWithOffset(std::uint64_t, std::uint64_t, std::uint64_t&, std::uint64_t&,
                                       SharedPtr<P::IMemoryBlock>&) override
    {
        return Sdk::Result(Sdk::ErrorCode::Unsupported, "not used");
    }
    Sdk::Result free(SharedPtr<P::IMemoryBlock>) override { return Sdk::Result::success(); }
    Sdk::Result releaseCache() override { return Sdk::Result::success(); }

private:
    SharedPtr<P::IMemoryAllocator> mInner;
    SharedPtr<P::IMemoryBlock> mBlock;
};

struct VrxDevice {
    SharedPtr<P::IDevice> device;
    SharedPtr<P::ICommandQueue> queue;
    SharedPtr<P::IMemoryAllocator> memory;
    SharedPtr<P::IMemoryAllocator> host;
};

VrxDevice vrxDevice(const Sdk::Types::UUID& platform)
{
    VrxDevice d;
    if (!Sdk::deviceManager().createDevice(platform, 0, d.device) || !d.device->createCommandQueue(d.queue) ||
        !d.device->createMemoryAllocator(0, d.memory) || !d.device->createHostMemoryAllocator(0, d.host))
        d.device.reset();
    return d;
}

SharedPtr<Sdk::Transform::IAsyncSample> vrxSample(P::IMemoryAllocator& host, const VrxFixture& f)
{
    SharedPtr<P::IMemoryBlock> block;
    SharedPtr<Sdk::Transform::IAsyncSample> sample;
    if (!host.alloc(f.frame.size(), block))
        return sample;
    std::memcpy(block->data(), f.frame.data(), f.frame.size());
    Sdk::Transform::makeSample(0, Sdk::Types::Rational(24, 1), f.descriptor, block, sample);
    return sample;
}

// arg: 1 packed output (the raw writer's path), 0 16-bit output (the render chain's).
void BM_VrxDecoderCpuPush(benchmark::State& state)
{
    const VrxFixture& f = vrxFixture();
    const VrxDevice cpu = vrxDevice(P::Cpu::platformId());
    if (!cpu.device) {
        state.SkipWithError("no CPU device");
        return;
    }
    const bool packed = state.range(0) != 0;
    const SharedPtr<DalvLib::Sdk::VrxDecoder::VrxDecoderCpu> decoder(
        new DalvLib::Sdk::VrxDecoder::VrxDecoderCpu(*f.descriptor, packed));
    ReusedBlockAllocator output(cpu.memory);
    const SharedPtr<Sdk::Transform::IAsyncSample> in = vrxSample(*cpu.host, f);
    SharedPtr<Sdk::Transform::IAsyncSample> out;
    for (auto _ : state) {
        if (!decoder->push(in, cpu.queue.get(), &output, nullptr, out)) {
            state.SkipWithError("push failed");
            return;
        }
        out.reset();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()));
    state.SetBytesProcessed(std::int64_t(state.iterations() * decoder->outputBufferSize()));
    state.SetLabel(packed ? "packed 12-bit" : "16-bit");
}

void BM_VrxOutputMemcpy(benchmark::State& state)
{
    const std::size_t bytes = std::size_t(kVrxWidth) * kVrxHeight * 2;
    std::vector<std::uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()));
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
}

// Runs a job on every one of its threads at once and waits for all; the threads live as long as
// the pool.
class AllCores {
public:
    explicit AllCores(unsigned n)
    {
        for (unsigned i = 0; i < n; ++i)
            mThreads.emplace_back([this, i] { work(i); });
    }
    ~AllCores()
    {
        {
            std::lock_guard lock(mMutex);
            mStop = true;
        }
        mWake.notify_all();
        for (auto& t : mThreads)
            t.join();
    }
    unsigned size() const { return unsigned(mThreads.size()); }
    void run(std::function<void(unsigned)> job)
    {
        std::unique_lock lock(mMutex);
        mJob = std::move(job);
        mPending = size();
        ++mRound;
        mWake.notify_all();
        mDone.wait(lock, [this] { return mPending == 0; });
    }

private:
    void work(unsigned index)
    {
        std::uint64_t seen = 0;
        for (;;) {
            std::function<void(unsigned)> job;
            {
                std::unique_lock lock(mMutex);
                mWake.wait(lock, [&] { return mStop || mRound != seen; });
                if (mStop)
                    return;
                seen = mRound;
                job = mJob;
            }
            job(index);
            std::lock_guard lock(mMutex);
            if (--mPending == 0)
                mDone.notify_all();
        }
    }

    std::mutex mMutex; // guards everything below
    std::condition_variable mWake, mDone;
    std::function<void(unsigned)> mJob;
    std::uint64_t mRound = 0;
    unsigned mPending = 0;
    bool mStop = false;
    std::vector<std::thread> mThreads;
};

// The codec alone: a context per frame and two slices a core, as VrxDecoderCpu cuts the frame.
void BM_VrxCodecAllCores(benchmark::State& state)
{
    const VrxFixture& f = vrxFixture();
    AllCores pool(std::max(1u, std::thread::hardware_concurrency()));
    const std::uint32_t slices = 2 * pool.size();
    const std::uint32_t type = std::uint32_t(tarsel_vrx_native_image_type_to_16bit(1));
    std::vector<std::uint8_t> output(tarsel_vrx_decode_sizeof_output_buffer(type, kVrxWidth, kVrxHeight));
    for (auto _ : state) {
        tarsel_vrx_decode_ctx* ctx = nullptr;
        if (tarsel_vrx_decode_ctx_new(&ctx, f.frame.data(), f.frame.size(), type, slices) != TARSEL_VRX_SUCCESS) {
            state.SkipWithError("codec refused the frame");
            return;
        }
        std::atomic<std::uint32_t> next{0};
        pool.run([&](unsigned) {
            for (std::uint32_t s; (s = next++) < slices;)
                tarsel_vrx_decode_do(ctx, output.data(), output.size(), s);
        });
        tarsel_vrx_decode_destroy(ctx);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()));
    state.SetBytesProcessed(std::int64_t(state.iterations() * output.size()));
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The software Metal device: push and wait for the frame's future. Counter: the CPU time of every
// thread of the process per frame.
void BM_VrxDecoderMetalPush(benchmark::State& state)
{
    const VrxFixture& f = vrxFixture();
    const VrxDevice gpu = vrxDevice(P::Metal::platformId());
    if (!gpu.device) {
        state.SkipWithError("no Metal device");
        return;
    }
    const SharedPtr<DalvLib::Sdk::VrxDecoder::VrxDecoderMetal> decoder(
        new DalvLib::Sdk::VrxDecoder::VrxDecoderMetal(*f.descriptor));
    ReusedBlockAllocator output(gpu.memory);
    const SharedPtr<Sdk::Transform::IAsyncSample> in = vrxSample(*gpu.host, f);
    SharedPtr<Sdk::Transform::IAsyncSample> out;
    const double cpuStart = processCpuSeconds();
    for (auto _ : state) {
        if (!decoder->push(in, gpu.queue.get(), &output, nullptr, out) || out->future()->wait() != 2) {
            state.SkipWithError("Metal push failed");
            return;
        }
        out.reset();
    }
    state.counters["process_cpu_ms_per_frame"] =
        state.iterations() ? (processCpuSeconds() - cpuStart) * 1e3 / double(state.iterations()) : 0;
    state.SetItemsProcessed(std::int64_t(state.iterations()));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kVrxWidth * kVrxHeight * 2);
}

BENCHMARK(BM_VrxDecoderCpuPush)->Arg(0)->Arg(1)->ArgName("packed")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VrxOutputMemcpy)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VrxCodecAllCores)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VrxDecoderMetalPush)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- ProRes decoder transform

// args: clip index, threads (0: all cores).
void BM_ProResDecoderCpuPush(benchmark::State& state)
{
    const Clip& c = kClips[state.range(0)];
    const Fixture* f = fixture(c);
    const VrxDevice cpu = vrxDevice(P::Cpu::platformId());
    if (!f || !cpu.device) {
        state.SkipWithError(!f ? "no ffmpeg fixture" : "no CPU device");
        return;
    }
    DalvVTSettings settings;
    settings.codecThreads = threadsOf(state.range(1));
    dalvVTSetSettings(settings);
    const VideoCodec codec = c.fourFourFour ? VideoCodec::AppleProRes4444 : VideoCodec::AppleProRes422HQ;
    const SharedPtr<Sdk::Metadata::IMetaElement> descriptor =
        Sdk::Metadata::makeMetaElement(DalvLib::Sdk::Elements::videoPictureTrackDescriptor());
    const auto set = [&](const char* name, SharedPtr<Sdk::Metadata::IPropertyValue> value) {
        descriptor->setProperty(name, std::strlen(name), std::move(value));
    };
    const std::string codecText = DalvLib::ToString(codec);
    set(DalvLib::Sdk::Properties::videoCodec(), Sdk::Metadata::makePropertyValue(codecText.c_str()));
    set(Sdk::Metadata::Structural::Properties::storedWidth(), Sdk::Metadata::makePropertyValue(std::uint32_t(c.width)));
    set(Sdk::Metadata::Structural::Properties::storedHeight(), Sdk::Metadata::makePropertyValue(std::uint32_t(c.height)));
    const SharedPtr<DalvLib::Sdk::ProResDecoder::ProResDecoderCpu> decoder(
        new DalvLib::Sdk::ProResDecoder::ProResDecoderCpu(*descriptor));
    ReusedBlockAllocator output(cpu.memory);
    std::vector<SharedPtr<Sdk::Transform::IAsyncSample>> samples;
    for (const auto& frame : f->frames) {
        SharedPtr<P::IMemoryBlock> block;
        SharedPtr<Sdk::Transform::IAsyncSample> sample;
        if (!cpu.host->alloc(frame.size(), block)) {
            state.SkipWithError("no host block");
            return;
        }
        std::memcpy(block->data(), frame.data(), frame.size());
        Sdk::Transform::makeSample(0, Sdk::Types::Rational(24, 1), descriptor, block, sample);
        samples.push_back(std::move(sample));
    }
    SharedPtr<Sdk::Transform::IAsyncSample> out;
    // The session, its buffers and the output block are made outside the timing.
    if (!decoder->push(samples[0], cpu.queue.get(), &output, nullptr, out)) {
        state.SkipWithError("push failed");
        return;
    }
    out.reset();
    std::size_t n = 0;
    for (auto _ : state) {
        if (!decoder->push(samples[n++ % samples.size()], cpu.queue.get(), &output, nullptr, out)) {
            state.SkipWithError("push failed");
            return;
        }
        out.reset();
    }
    dalvVTSetSettings(DalvVTSettings{});
    state.SetItemsProcessed(std::int64_t(state.iterations()));
    state.SetLabel(clipName(c) + " transform push");
}

BENCHMARK(BM_ProResDecoderCpuPush)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 0}})
    ->ArgNames({"clip", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

// The render front end: a 4096x2160 ULVORAW clip of tools/mxfsynth through ImageSdkRenderer (reader,
// SDK and output threads) into a sink that takes rgba/ushort and keeps nothing, at full quality and with
// the proxy4x4 debayer, beside the same transforms pushed frame by frame without the pipeline (on the
// CPU device and on the software Metal device the viewer starts on, as the renderer is), and a 4096x2160
// ULVOCORE clip at full quality through the renderer. Three
// frames in flight (one request for all frames) and one (a request and a wait per frame); the rebuild
// latency is a look change followed by one frame. fps_per_core divides by the cores the process may use.
namespace {

constexpr std::uint32_t kRenderFrames = 8;

class NullSink final : public DalvLib::Output::IClipSink {
public:
    void open(const DalvLib::StaticMetadata&) override { mOpen = true; }
    bool isOpen() const override { return mOpen; }
    void push(std::uint64_t, std::shared_ptr<DalvLib::IMemBlock> image,
              DalvLib::span<const DalvLib::span<const std::uint8_t>>, DalvLib::DynamicMetadata&,
              const DalvLib::StaticMetadata&) override
    {
        bytes += image->constData().size;
    }
    std::vector<DalvLib::PixelFormat> supportedPixelFormats() const override
    {
        return {DalvLib::PixelFormat::RgbaUShortInterleaved};
    }
    DalvLib::Platform platform() const override { return DalvLib::Platform::CPU; }
    bool isUnboxedOutput() const override { return false; }
    void close() override { mOpen = false; }

    std::atomic<std::uint64_t> bytes{0};

private:
    bool mOpen = false;
};

class CountingErrors final : public DalvLib::IAsyncErrorHandler {
public:
    void onError(const DalvLib::Result& error) override
    {
        std::lock_guard lock(mutex);
        if (first.empty())
            first = error.message();
    }
    std::mutex mutex;
    std::string first;
};

std::string writeRender4kClip(DalvTools::SynthPicture picture, const char* name)
{
    if (!folder().ok())
        return std::string();
    const std::string file = folder().file(name);
    DalvTools::SynthOptions o;
    o.picture = picture;
    o.width = 4096;
    o.height = 2160;
    o.frames = kRenderFrames;
    o.distinctPictures = 2;
    o.cameraMetadata = true;
    o.timestamp = {0x07, 0xEA, 12, 15, 10, 20, 30, 0};
    try {
        const DalvLib::MxfInitializer library;
        DalvTools::FileSink sink(file);
        DalvTools::writeSyntheticClip(o, sink);
        sink.close();
    } catch (const std::exception&) {
        return std::string();
    }
    return file;
}

const std::string& render4kClip()
{
    static const std::string path = writeRender4kClip(DalvTools::SynthPicture::UlvoRaw, "render_ulvoraw_4k.mxf");
    return path;
}

const std::string& renderCore4kClip()
{
    static const std::string path = writeRender4kClip(DalvTools::SynthPicture::UlvoCore, "render_ulvocore_4k.mxf");
    return path;
}

int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return int(std::thread::hardware_concurrency());
    return CPU_COUNT(&set);
}

// Proxy parameters: the clip decoder's own with the proxy4x4 debayer at the proxy's own size.
std::unique_ptr<DalvLib::Sdk::DecoderParameters> proxyParameters(DalvLib::Sdk::ImageSdkRenderer& renderer)
{
    std::unique_ptr<DalvLib::Sdk::DecoderParameters> p = renderer.decoderParameters();
    p->asUlvoRaw()->debayer = DalvLib::Sdk::Debayer{DalvLib::Sdk::DebayerMode::Proxy4x4, std::nullopt};
    p->outputScaling.reset();
    DalvLib::Sdk::UlvoRawDecoderConstraints constraints;
    renderer.validateDecoderParameters(*p, constraints);
    return p;
}

// The process's minor page faults so far (fresh pages the kernel had to clear).
std::uint64_t minorFaults()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return std::uint64_t(u.ru_minflt);
}

// cpuStart: processCpuSeconds() before the timed loop; the CPU time of every thread per frame.
void setCounters(benchmark::State& state, std::uint64_t frames, double cpuStart)
{
    state.SetItemsProcessed(std::int64_t(frames));
    state.counters["fps_per_core"] =
        benchmark::Counter(double(frames) / usableCores(), benchmark::Counter::kIsRate);
    state.counters["process_cpu_ms_per_frame"] = frames ? (processCpuSeconds() - cpuStart) * 1e3 / double(frames) : 0;
}

// The clip through ImageSdkRenderer; range(0) the raw proxy debayer, range(1) the frames in flight.
// platform: 1 the CPU device, 3 the software Metal device.
void renderClip(benchmark::State& state, const std::string& clip, std::uint8_t platform = 1)
{
    const bool proxy = state.range(0) != 0;
    const bool three = state.range(1) == 3;
    if (clip.empty()) {
        state.SkipWithError("no clip");
        return;
    }
    auto errors = std::make_shared<CountingErrors>();
    auto sink = std::make_shared<NullSink>();
    DalvLib::Sdk::ImageSdkRenderer renderer;
    renderer.setAsyncErrorHandler(errors);
    // A clip the chain refuses is skipped with the refusal.
    try {
        renderer.setClipSource(DalvLib::Input::ClipSourceFactory::instance().create(clip));
    } catch (const std::exception& refused) {
        state.SkipWithError(refused.what());
        return;
    }
    renderer.setOutput(sink, nullptr);
    renderer.setProcessingDevice(platform, 0, nullptr);
    if (proxy)
        renderer.setDecoderParameters(*proxyParameters(renderer));
    renderer.pushRequest(0, 1, 1); // the first rebuild outside the timing
    renderer.wait();
    std::uint64_t frames = 0;
    const double cpuStart = processCpuSeconds();
    for (auto _ : state) {
        if (three) {
            renderer.pushRequest(0, kRenderFrames, 1);
            renderer.wait();
        } else {
            for (std::uint32_t f = 0; f < kRenderFrames; ++f) {
                renderer.pushRequest(f, 1, 1);
                renderer.wait();
            }
        }
        frames += kRenderFrames;
    }
    if (!errors->first.empty())
        state.SkipWithError(errors->first.c_str());
    setCounters(state, frames, cpuStart);
}

void BM_RendererUlvoraw4k(benchmark::State& state)
{
    renderClip(state, render4kClip());
}

void BM_RendererUlvoraw4kMetal(benchmark::State& state)
{
    renderClip(state, render4kClip(), 3);
}

// A 4096x2160 ULVOCORE clip of tools/mxfsynth the same way, at full quality.
void BM_RendererUlvocore4k(benchmark::State& state)
{
    renderClip(state, renderCore4kClip());
}

// range(1): 0 the clip's own chain (no look), 1 with a look to Rec.709 BT.1886 (the viewer's).
// platform: 1 the CPU device, 3 the software Metal device (the viewer's).
void bareTransforms(benchmark::State& state, std::uint8_t platform)
{
    const bool proxy = state.range(0) != 0;
    if (render4kClip().empty()) {
        state.SkipWithError("no clip");
        return;
    }
    std::shared_ptr<DalvLib::Input::IClipSource> source =
        DalvLib::Input::ClipSourceFactory::instance().create(render4kClip());
    std::unique_ptr<DalvLib::Sdk::DecoderParameters> parameters;
    std::optional<DalvLib::Sdk::LookDescriptor> look;
    {
        DalvLib::Sdk::ImageSdkRenderer renderer;
        renderer.setClipSource(source);
        if (proxy)
            parameters = proxyParameters(renderer);
        if (state.range(1) != 0) {
            DalvLib::Sdk::LookDescriptor toDisplay;
            toDisplay.sourceColorSpace = renderer.clipLookDescriptor().sourceColorSpace;
            toDisplay.targetColorSpace = DalvLib::Sdk::ColorSpace::rec709Bt1886();
            toDisplay.operators = {DalvLib::Sdk::ColorSpaceTransform(DalvLib::Sdk::ColorSpace::rec709Bt1886())};
            look = toDisplay;
        }
    }
    DalvLib::Testing::DirectChain chain(*source, DalvLib::PixelFormat::RgbaUShortInterleaved, platform, parameters.get(),
                                        state.range(1) != 0 ? &look : nullptr);
    // Two frames first, so the counters see the steady state (working memory made, blocks recycled).
    for (std::uint32_t f = 0; f < 2; ++f)
        benchmark::DoNotOptimize(chain.renderSample(f));
    std::uint64_t frames = 0;
    const double cpuStart = processCpuSeconds();
    const std::uint64_t faultsStart = minorFaults();
    for (auto _ : state) {
        for (std::uint32_t f = 0; f < kRenderFrames; ++f)
            benchmark::DoNotOptimize(chain.renderSample(f));
        frames += kRenderFrames;
    }
    setCounters(state, frames, cpuStart);
    state.counters["page_faults_per_frame"] = frames ? double(minorFaults() - faultsStart) / double(frames) : 0;
}

void BM_BareTransformsUlvoraw4k(benchmark::State& state)
{
    bareTransforms(state, 1);
}

void BM_BareTransformsUlvoraw4kMetal(benchmark::State& state)
{
    bareTransforms(state, 3);
}

// A look change and one frame: the rebuild (sink closed and opened, instances made) and the frame.
void BM_RendererRebuildLatency(benchmark::State& state)
{
    if (render4kClip().empty()) {
        state.SkipWithError("no clip");
        return;
    }
    auto errors = std::make_shared<CountingErrors>();
    DalvLib::Sdk::ImageSdkRenderer renderer;
    renderer.setAsyncErrorHandler(errors);
    renderer.setClipSource(DalvLib::Input::ClipSourceFactory::instance().create(render4kClip()));
    renderer.setOutput(std::make_shared<NullSink>(), nullptr);
    renderer.setProcessingDevice(1, 0, nullptr);
    renderer.setDecoderParameters(*proxyParameters(renderer));
    const DalvLib::Sdk::LookDescriptor look = renderer.clipLookDescriptor();
    const bool rebuild = state.range(0) != 0;
    for (auto _ : state) {
        if (rebuild)
            renderer.setLookDescriptor(look);
        renderer.pushRequest(0, 1, 1);
        renderer.wait();
    }
    if (!errors->first.empty())
        state.SkipWithError(errors->first.c_str());
}

} // namespace

BENCHMARK(BM_RendererUlvoraw4k)
    ->Args({0, 3})->Args({0, 1})->Args({1, 3})->Args({1, 1})
    ->ArgNames({"proxy", "inflight"})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RendererUlvoraw4kMetal)
    ->Args({0, 3})->Args({0, 1})
    ->ArgNames({"proxy", "inflight"})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RendererUlvocore4k)
    ->Args({0, 3})->Args({0, 1})
    ->ArgNames({"proxy", "inflight"})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareTransformsUlvoraw4k)
    ->Args({0, 0})->Args({1, 0})->Args({0, 1})
    ->ArgNames({"proxy", "look"})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareTransformsUlvoraw4kMetal)
    ->Args({0, 0})->Args({0, 1})
    ->ArgNames({"proxy", "look"})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RendererRebuildLatency)->Arg(0)->Arg(1)->ArgName("rebuild")->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
