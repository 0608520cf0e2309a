#include "DalvLib/ErrorValue.h"
#include "DalvLib/Transform/VrxDecoder/ParameterBuffer.h"
#include "DalvLib/Transform/VrxDecoder/VrxDecoderFactory.h"
#include "DalvLib/Transform/VrxDecoder/VrxDecoderMetal.h"
#include "DalvLib/Transform/VrxEncoder/VrxEncoder.h"

#include "VrxTestFrames.h"

#include <Metal/Metal.h>
#include <RawMosaic.h>
#include <tarsel_vrx.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace DalvLib::Sdk::VrxDecoder {
namespace {

using UlvoImageSdk::ErrorCode;
using UlvoImageSdk::Result;
using UlvoImageSdk::SharedPtr;
using UlvoImageSdk::Types::UUID;
using UlvoImageSdk::Metadata::IMetaElement;
using UlvoImageSdk::Transform::IAsyncSample;
namespace P = UlvoImageSdk::Platform;
using Coding = UlvorawPictureEssenceCoding;

constexpr std::uint32_t kWidth = 96, kHeight = 40;

struct Gpu {
    SharedPtr<P::IDevice> device;
    SharedPtr<P::ICommandQueue> queue;
    SharedPtr<P::IMemoryAllocator> memory;
    SharedPtr<P::IMemoryAllocator> hostMemory;
    MTL::CommandQueue* commands = nullptr;
    MTL::Device* native = nullptr;
};

// The image SDK's Metal device, or one over a software GPU without unified memory.
Gpu metalDevice(bool unified)
{
    Gpu g;
    if (unified) {
        EXPECT_TRUE(UlvoImageSdk::deviceManager().createDevice(P::Metal::platformId(), 0, g.device));
    } else {
        MTL::DeviceProperties properties;
        properties.unifiedMemory = false;
        auto native = MTL::Ref<MTL::Device>::adopt(MTL::Device::create(properties));
        EXPECT_TRUE(UlvoImageSdk::deviceManager().createDeviceFromNative(P::Metal::platformId(), native.get(), 0, g.device));
    }
    EXPECT_TRUE(g.device->createCommandQueue(g.queue));
    EXPECT_TRUE(g.device->createMemoryAllocator(0, g.memory));
    EXPECT_TRUE(g.device->createHostMemoryAllocator(0, g.hostMemory));
    auto* provider = static_cast<P::Metal::IQueueProvider*>(g.queue.get());
    g.commands = provider->commandQueue();
    g.native = provider->device();
    return g;
}

// Host memory in a managed buffer: the GPU sees host writes only after didModifyRange.
class ManagedHostBlock final : public P::IMemoryBlock {
public:
    ManagedHostBlock(MTL::Device& device, const std::vector<std::uint8_t>& bytes)
        : mBuffer(MTL::Ref<MTL::Buffer>::adopt(device.newBuffer(bytes.size(), MTL::ResourceStorageModeManaged)))
    {
        std::memcpy(mBuffer->contents(), bytes.data(), bytes.size());
    }
    void release() override { delete this; }
    UUID interfaceId() const override { return defaultInterfaceId(); }
    UUID platformId() const override { return P::Cpu::platformId(); }
    std::uint64_t size() const override { return mBuffer->length(); }
    void* data() override { return mBuffer->contents(); }
    const void* data() const override { return mBuffer->contents(); }
    void* nativeHandle(const UUID& platform) const override
    {
        return platform == P::Cpu::platformId() || platform == P::Metal::platformId() ? mBuffer.get() : nullptr;
    }

private:
    MTL::Ref<MTL::Buffer> mBuffer;
};

SharedPtr<IAsyncSample> managedSample(MTL::Device& device, const std::vector<std::uint8_t>& frame,
                                      SharedPtr<const IMetaElement> descriptor)
{
    SharedPtr<IAsyncSample> sample;
    EXPECT_TRUE(UlvoImageSdk::Transform::makeSample(0, UlvoImageSdk::Types::Rational(24, 1), std::move(descriptor),
                                                    SharedPtr<P::IMemoryBlock>(new ManagedHostBlock(device, frame)), sample));
    return sample;
}

std::vector<std::uint8_t> gpuBytes(const P::IMemoryBlock& block)
{
    auto* buffer = static_cast<MTL::Buffer*>(const_cast<void*>(block.data()));
    const auto* bytes = static_cast<const std::uint8_t*>(buffer->contents());
    return {bytes, bytes + block.size()};
}

SharedPtr<VrxDecoderMetal> makeDecoder(const IMetaElement& descriptor)
{
    return SharedPtr<VrxDecoderMetal>(new VrxDecoderMetal(descriptor));
}

struct CodingCase {
    Coding raw;
    std::uint32_t imageType;
    const char* vrxCoding;
};

const std::vector<CodingCase> kCodings = {
    {Coding::PictureCoding12bit, 0, "ulvoraw_compressed_12bit_vrx"},
    {Coding::PictureCoding12bitReverse, 1, "ulvoraw_compressed_12bit_reverse_vrx"},
    {Coding::PictureCoding13bit, 2, "ulvoraw_compressed_13bit_vrx"},
};

std::vector<std::uint8_t> encoded(const CodingCase& c, std::uint32_t width = kWidth, std::uint32_t height = kHeight)
{
    VrxEncoder encoder(VrxTest::rawClip(c.raw, width, height));
    const span<const std::uint8_t> frame = encoder.encode(VrxTest::packedMosaic(c.imageType, width, height));
    return {frame.begin(), frame.end()};
}

TEST(VrxDecoderMetal, OutputEqualsTheCpuInstancesOnUnifiedAndDiscreteDevices)
{
    for (const bool unified : {true, false}) {
        const Gpu gpu = metalDevice(unified);
        for (const CodingCase& c : kCodings) {
            const std::vector<std::uint8_t> vrx = encoded(c);
            const SharedPtr<const IMetaElement> descriptor = VrxTest::descriptor(c.vrxCoding, kWidth, kHeight);
            const auto decoder = makeDecoder(*descriptor);
            const SharedPtr<IAsyncSample> in =
                unified ? VrxTest::sampleOf(vrx, *gpu.hostMemory, descriptor) : managedSample(*gpu.native, vrx, descriptor);
            SharedPtr<IAsyncSample> out;
            ASSERT_TRUE(decoder->push(in, gpu.queue.get(), gpu.memory.get(), nullptr, out));
            ASSERT_TRUE(out && out->future());
            EXPECT_EQ(out->future()->wait(), 2u);
            EXPECT_TRUE(out->future()->result());
            EXPECT_EQ(out->metadata().get(), descriptor.get());
            const std::uint32_t type16 = std::uint32_t(tarsel_vrx_native_image_type_to_16bit(c.imageType));
            EXPECT_EQ(decoder->outputType(), type16);
            EXPECT_EQ(gpuBytes(*out->memory()), VrxTest::codecDecode(vrx, type16))
                << "image type " << c.imageType << (unified ? " unified" : " discrete");
            out.reset();
            const std::shared_ptr<ParameterBuffer> parameters = decoder->parameterBuffers()->getBuffer();
            ASSERT_TRUE(parameters);
            EXPECT_EQ(static_cast<MetalParameterBuffer&>(*parameters).buffer()->storageMode(),
                      unified ? MTL::StorageMode::Shared : MTL::StorageMode::Managed);
        }
    }
}

TEST(VrxDecoderMetal, ParameterBuffersAreMadeForFramesInFlightAndReused)
{
    const Gpu gpu = metalDevice(true);
    const std::vector<std::uint8_t> vrx = encoded(kCodings[1]);
    const SharedPtr<const IMetaElement> descriptor = VrxTest::descriptor(kCodings[1].vrxCoding, kWidth, kHeight);
    const auto decoder = makeDecoder(*descriptor);
    const std::shared_ptr<ParameterBufferCache>& cache = decoder->parameterBuffers();
    for (int round = 0; round < 2; ++round) {
        std::vector<SharedPtr<IAsyncSample>> inFlight(3);
        for (auto& out : inFlight)
            ASSERT_TRUE(decoder->push(VrxTest::sampleOf(vrx, *gpu.hostMemory, descriptor), gpu.queue.get(),
                                      gpu.memory.get(), nullptr, out));
        EXPECT_EQ(cache->usedCount(), 3u);
        EXPECT_EQ(cache->freeCount(), 0u) << "round " << round << ": no buffer beyond the three";
        inFlight.clear();
        EXPECT_EQ(cache->freeCount(), 3u);
    }
}

// A plain parameter buffer, told apart by its number.
struct NumberedBuffer final : ParameterBuffer {
    explicit NumberedBuffer(int n) : number(n) {}
    int number;
};

int numberOf(const std::shared_ptr<ParameterBuffer>& b)
{
    return static_cast<NumberedBuffer&>(*b).number;
}

TEST(ParameterBufferCache, ReusesTheLastReturnedFirstAndOutlivesItsOwner)
{
    std::shared_ptr<ParameterBufferCache> cache = ParameterBufferCache::create();
    EXPECT_FALSE(cache->getBuffer());
    auto a = cache->addNewBuffer(std::make_unique<NumberedBuffer>(1));
    auto b = cache->addNewBuffer(std::make_unique<NumberedBuffer>(2));
    auto c = cache->addNewBuffer(std::make_unique<NumberedBuffer>(3));
    b.reset();
    a.reset();
    c.reset();
    EXPECT_EQ(numberOf(a = cache->getBuffer()), 3);
    EXPECT_EQ(numberOf(b = cache->getBuffer()), 1);
    EXPECT_EQ(numberOf(c = cache->getBuffer()), 2);
    EXPECT_FALSE(cache->getBuffer());

    // The handed-out buffers keep the cache: the owner may go first.
    const std::weak_ptr<ParameterBufferCache> weak = cache;
    cache.reset();
    EXPECT_FALSE(weak.expired());
    a.reset();
    b.reset();
    c.reset();
    EXPECT_TRUE(weak.expired());
}

TEST(ParameterBufferCache, ReturningAnUnknownBufferThrows)
{
    const std::shared_ptr<ParameterBufferCache> cache = ParameterBufferCache::create();
    NumberedBuffer stranger(9);
    try {
        cache->returnBuffer(&stranger);
        FAIL() << "an unknown buffer was taken back";
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::UNKNOWN_ERROR);
        EXPECT_STREQ(e.message(), "Internal Error: returning buffer not found");
        EXPECT_NE(std::string(e.sourceFile()).find("Transform/VrxDecoder/ParameterBuffer"), std::string::npos);
    }
}

TEST(VrxDecoderMetal, FramesOfAnotherLayoutOrSizeAreRefused)
{
    const Gpu gpu = metalDevice(true);
    const SharedPtr<const IMetaElement> descriptor = VrxTest::descriptor(kCodings[1].vrxCoding, kWidth, kHeight);
    const auto decoder = makeDecoder(*descriptor);
    SharedPtr<IAsyncSample> out;
    ASSERT_TRUE(decoder->push(VrxTest::sampleOf(encoded(kCodings[1]), *gpu.hostMemory, descriptor), gpu.queue.get(),
                              gpu.memory.get(), nullptr, out));
    out.reset();
    VrxTest::CountingAllocator counting(*gpu.memory);
    // Fewer rows: a parameter buffer of another size than the cached one.
    Result r = decoder->push(VrxTest::sampleOf(encoded(kCodings[1], kWidth, 32), *gpu.hostMemory, descriptor),
                             gpu.queue.get(), &counting, nullptr, out);
    EXPECT_EQ(r.code(), ErrorCode::Generic);
    EXPECT_STREQ(r.msg(), "Changing parameterBufferSize?!");
    EXPECT_EQ(decoder->parameterBuffers()->freeCount(), 1u) << "the buffer went back";
    // Another width with the same rows.
    r = decoder->push(VrxTest::sampleOf(encoded(kCodings[1], 64, kHeight), *gpu.hostMemory, descriptor), gpu.queue.get(),
                      &counting, nullptr, out);
    EXPECT_STREQ(r.msg(), "VRX frame size 64x40 differs from the stored size 96x40");
    EXPECT_EQ(counting.allocs, 0);
    EXPECT_FALSE(out);
}

TEST(VrxDecoderMetal, PushRefusals)
{
    const Gpu gpu = metalDevice(true);
    const VrxTest::Device cpu = VrxTest::cpuDevice();
    const SharedPtr<const IMetaElement> descriptor = VrxTest::descriptor(kCodings[0].vrxCoding, kWidth, kHeight);
    const std::vector<std::uint8_t> vrx = encoded(kCodings[0]);
    const auto decoder = makeDecoder(*descriptor);
    SharedPtr<IAsyncSample> out;

    Result r = decoder->push(VrxTest::sampleOf(vrx, *gpu.hostMemory, descriptor), cpu.queue.get(), gpu.memory.get(),
                             nullptr, out);
    EXPECT_EQ(r.code(), ErrorCode::MissingData);
    EXPECT_STREQ(r.msg(), "VrxDecoderMetal: queueProvider must be of Metal type");

    SharedPtr<P::IMemoryBlock> gpuBlock;
    ASSERT_TRUE(gpu.memory->alloc(vrx.size(), gpuBlock));
    std::memcpy(static_cast<MTL::Buffer*>(gpuBlock->data())->contents(), vrx.data(), vrx.size());
    SharedPtr<IAsyncSample> onGpu;
    ASSERT_TRUE(UlvoImageSdk::Transform::makeSample(0, UlvoImageSdk::Types::Rational(24, 1), descriptor, gpuBlock, onGpu));
    r = decoder->push(onGpu, gpu.queue.get(), gpu.memory.get(), nullptr, out);
    EXPECT_EQ(r.code(), ErrorCode::MissingData);
    EXPECT_STREQ(r.msg(), "VRX incoming must be on host memory");

    // Host memory without a Metal buffer never reaches the codec as a null buffer.
    r = decoder->push(VrxTest::sampleOf(vrx, *cpu.memory, descriptor), gpu.queue.get(), gpu.memory.get(), nullptr, out);
    EXPECT_EQ(r.code(), ErrorCode::MissingData);
    EXPECT_STREQ(r.msg(), "VrxDecoderMetal: the incoming block has no Metal buffer");

    std::vector<std::uint8_t> damaged = vrx;
    damaged[4] = 9;
    r = decoder->push(VrxTest::sampleOf(damaged, *gpu.hostMemory, descriptor), gpu.queue.get(), gpu.memory.get(), nullptr,
                      out);
    EXPECT_STREQ(r.msg(), "VrxDecoderMetal: Error creating VRX context, code: 102");
    EXPECT_FALSE(out);

    try {
        makeDecoder(*VrxTest::descriptor("ulvoraw_uncompressed_12bit", kWidth, kHeight));
        FAIL() << "uncompressed coding accepted";
    } catch (const ErrorValue& e) {
        EXPECT_STREQ(e.message(), "Invalid essence coding for VRX transform: ulvoraw_uncompressed_12bit");
        EXPECT_NE(std::string(e.sourceFile()).find("Transform/VrxDecoder/VrxDecoderMetal"), std::string::npos);
    }
}

TEST(VrxDecoderMetal, MetalInstanceFromTheAbstraction)
{
    const auto factory = makeFactory();
    ASSERT_TRUE(factory->setInput(VrxTest::descriptor(kCodings[2].vrxCoding, kWidth, kHeight)));
    SharedPtr<const IMetaElement> capability;
    ASSERT_TRUE(factory->outputCapability(0, capability));
    SharedPtr<UlvoImageSdk::Transform::ITransformAbstraction> abstraction;
    ASSERT_TRUE(factory->createAbstraction(capability.get(), abstraction));
    SharedPtr<UlvoImageSdk::Transform::ITransformInstance> instance;
    const UUID cpu = P::Cpu::platformId(), metal = P::Metal::platformId();
    ASSERT_TRUE(abstraction->createInstance(cpu, metal, metal, 0, instance));
    EXPECT_EQ(instance->inputPlatform(), cpu);
    EXPECT_EQ(instance->processingPlatform(), metal);
    EXPECT_EQ(instance->outputPlatform(), metal);
    EXPECT_EQ(instance->outputBufferSize(), 0u);
    SharedPtr<P::ITaskFuture> futures(new VrxTest::DoneFuture);
    EXPECT_EQ(instance->takePrechargeFutures(futures).code(), ErrorCode::NoData);
    EXPECT_FALSE(futures);
}

// Holds a queue's worker inside a command buffer's completion until let go.
class QueueHold {
public:
    explicit QueueHold(MTL::CommandQueue& queue) : mBuffer(MTL::Ref<MTL::CommandBuffer>::adopt(queue.commandBuffer()))
    {
        mBuffer->addCompletedHandler([this](MTL::CommandBuffer*) {
            std::unique_lock lock(mMutex);
            mHeld = true;
            mChanged.notify_all();
            mChanged.wait(lock, [this] { return mGo; });
        });
        mBuffer->commit();
        std::unique_lock lock(mMutex);
        mChanged.wait(lock, [this] { return mHeld; });
    }
    ~QueueHold() { letGo(); }
    void letGo()
    {
        {
            std::lock_guard lock(mMutex);
            mGo = true;
        }
        mChanged.notify_all();
        mBuffer->waitUntilCompleted();
    }

private:
    MTL::Ref<MTL::CommandBuffer> mBuffer;
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mHeld = false, mGo = false;
};

TEST(VrxDecoderMetal, PushReturnsBeforeTheWorkAndDestroyingTheFutureWaitsForIt)
{
    const Gpu gpu = metalDevice(true);
    const std::vector<std::uint8_t> vrx = encoded(kCodings[1]);
    const SharedPtr<const IMetaElement> descriptor = VrxTest::descriptor(kCodings[1].vrxCoding, kWidth, kHeight);
    const auto decoder = makeDecoder(*descriptor);
    SharedPtr<IAsyncSample> out;
    SharedPtr<P::IMemoryBlock> image;
    std::atomic<bool> destroyed{false};
    std::thread releaser;
    {
        QueueHold hold(*gpu.commands);
        ASSERT_TRUE(decoder->push(VrxTest::sampleOf(vrx, *gpu.hostMemory, descriptor), gpu.queue.get(), gpu.memory.get(),
                                  nullptr, out));
        EXPECT_EQ(out->future()->status(), 1u) << "committed, not done";
        image = out->memory();
        releaser = std::thread([&] {
            out.reset();
            destroyed = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(destroyed.load()) << "the future went while its work was still queued";
        EXPECT_EQ(decoder->parameterBuffers()->freeCount(), 0u);
    }
    releaser.join();
    EXPECT_TRUE(destroyed.load());
    EXPECT_EQ(decoder->parameterBuffers()->freeCount(), 1u);
    EXPECT_EQ(gpuBytes(*image), VrxTest::codecDecode(vrx, 4));

    // With a completion delay the push is back long before the frame is.
    gpu.commands->setCompletionDelay(std::chrono::milliseconds(200));
    ASSERT_TRUE(decoder->push(VrxTest::sampleOf(vrx, *gpu.hostMemory, descriptor), gpu.queue.get(), gpu.memory.get(),
                              nullptr, out));
    EXPECT_NE(out->future()->status(), 2u);
    EXPECT_EQ(out->future()->wait(), 2u);
    gpu.commands->setCompletionDelay(std::chrono::milliseconds(0));
}

// The codec refuses the frame after its marker was made: the blocks and the parameter buffer go back
// only once the work queued before the frame has run.
TEST(VrxDecoderMetal, AFailedDecodeKeepsItsBuffersUntilTheQueuedWorkHasRun)
{
    const Gpu gpu = metalDevice(true);
    const std::vector<std::uint8_t> vrx = encoded(kCodings[0]);
    const SharedPtr<const IMetaElement> descriptor = VrxTest::descriptor(kCodings[0].vrxCoding, kWidth, kHeight);
    const auto decoder = makeDecoder(*descriptor);
    VrxTest::CountingAllocator shortBlocks(*gpu.memory);
    shortBlocks.shortBy = 64;
    SharedPtr<IAsyncSample> out;
    std::optional<Result> r;
    std::atomic<bool> returned{false};
    std::thread pusher;
    {
        QueueHold hold(*gpu.commands);
        pusher = std::thread([&] {
            r = decoder->push(VrxTest::sampleOf(vrx, *gpu.hostMemory, descriptor), gpu.queue.get(), &shortBlocks,
                              nullptr, out);
            returned = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(returned.load()) << "the failed frame's buffers went back while earlier work was queued";
        EXPECT_EQ(decoder->parameterBuffers()->freeCount(), 0u);
    }
    pusher.join();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->code(), ErrorCode::Generic);
    EXPECT_NE(std::string(r->msg()).find("Metal VRX decoding failed"), std::string::npos) << r->msg();
    EXPECT_FALSE(out);
    EXPECT_EQ(decoder->parameterBuffers()->freeCount(), 1u);

    // The next frame decodes with the buffer that came back.
    ASSERT_TRUE(decoder->push(VrxTest::sampleOf(vrx, *gpu.hostMemory, descriptor), gpu.queue.get(), gpu.memory.get(),
                              nullptr, out));
    EXPECT_EQ(out->future()->wait(), 2u);
    EXPECT_TRUE(out->future()->result());
}

TEST(VrxDecoderMetal, FailedGpuWorkFailsTheFuture)
{
    const Gpu gpu = metalDevice(true);
    const std::vector<std::uint8_t> vrx = encoded(kCodings[0]);
    const SharedPtr<const IMetaElement> descriptor = VrxTest::descriptor(kCodings[0].vrxCoding, kWidth, kHeight);
    const auto decoder = makeDecoder(*descriptor);
    SharedPtr<IAsyncSample> out;
    {
        QueueHold hold(*gpu.commands);
        ASSERT_TRUE(decoder->push(VrxTest::sampleOf(vrx, *gpu.hostMemory, descriptor), gpu.queue.get(), gpu.memory.get(),
                                  nullptr, out));
        gpu.commands->failNextCommandBuffer("device lost");
    }
    EXPECT_EQ(out->future()->wait(), 4u);
    EXPECT_EQ(out->future()->status(), 4u);
    const Result r = out->future()->result();
    EXPECT_FALSE(r);
    EXPECT_NE(std::string(r.msg()).find("device lost"), std::string::npos) << r.msg();

    // The next frame decodes again.
    ASSERT_TRUE(decoder->push(VrxTest::sampleOf(vrx, *gpu.hostMemory, descriptor), gpu.queue.get(), gpu.memory.get(),
                              nullptr, out));
    EXPECT_EQ(out->future()->wait(), 2u);
    EXPECT_TRUE(out->future()->result());
}

} // namespace
} // namespace DalvLib::Sdk::VrxDecoder
