/*
 * Exercises the platform layer through the device manager: which platforms are present, how a
 * device record is laid out, how allocators size and refuse blocks, and how fills complete on the
 * CPU and on Metal. The session tests go from device to allocator to block, and from device to
 * queue to fill. What a block's data() points at depends on the platform it reports, so the casts
 * below follow the device and allocator that made it. One test runs without the session fixture
 * and expects MissingData, which shows that a device cannot be created before the session is up.
 */
#include "SdkSession.h"

#include "Metal/Buffer.h"
#include "Metal/CommandQueue.h"
#include "Metal/Device.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace UlvoImageSdk;
using Platform::IMemoryAllocator;
using Platform::IMemoryBlock;

class PlatformTest : public SdkTest::SdkSession {
protected:
    // A function that returns a value cannot use the fatal ASSERT form, so a failed creation is
    // recorded here and the test goes on with whatever d then holds.
    SharedPtr<Platform::IDevice> device(const Types::UUID& platform)
    {
        SharedPtr<Platform::IDevice> d;
        EXPECT_TRUE(deviceManager().createDevice(platform, 0, d));
        return d;
    }
};

TEST_F(PlatformTest, CpuAndMetalAreAvailableCudaAndOpenClAreNot)
{
    struct Case {
        const char* name;
        Types::UUID id;
        bool available;
    };
    const std::vector<Case> cases = {{"CPU", Platform::Cpu::platformId(), true},
                                     {"Metal", Platform::Metal::platformId(), true},
                                     {"CUDA", Platform::Cuda::platformId(), false},
                                     {"OpenCL", Platform::OpenCl::platformId(), false}};
    for (const Case& c : cases) {
        EXPECT_EQ(deviceManager().isPlatformAvailable(c.id), c.available) << c.name;
        // An absent platform is a count of zero and not an error, so a caller can loop over the
        // count without asking for availability first.
        EXPECT_EQ(deviceManager().deviceCount(c.id), c.available ? 1u : 0u) << c.name;
        SharedPtr<Platform::IDevice> d;
        const Result r = deviceManager().createDevice(c.id, 0, d);
        EXPECT_EQ(static_cast<bool>(r), c.available) << c.name;
        // A refusal has three parts that callers can rely on: the Unsupported code, the fixed
        // message and an out pointer that stays empty.
        if (!c.available) {
            EXPECT_EQ(r.code(), ErrorCode::Unsupported) << c.name;
            EXPECT_STREQ(r.msg(), "platform not available") << c.name;
            EXPECT_FALSE(d);
        } else {
            ASSERT_TRUE(d);
            EXPECT_EQ(d->platformId(), c.id);
        }
    }
    SharedPtr<Platform::IDevice> d;
    // With one CPU device the valid index is 0, so 1 is one past the end and gives Index. A
    // default-constructed id names none of the listed platforms and is a bad argument, unlike CUDA
    // and OpenCL above, which are known but absent and give Unsupported.
    EXPECT_EQ(deviceManager().createDevice(Platform::Cpu::platformId(), 1, d).code(), ErrorCode::Index);
    EXPECT_EQ(deviceManager().createDevice(Types::UUID(), 0, d).code(), ErrorCode::InvalidArgument);
}

TEST_F(PlatformTest, DeviceRecordsCarryMemoryAtOffset32AndTheSoftwareFlagAt40)
{
    for (const Types::UUID& id : {Platform::Cpu::platformId(), Platform::Metal::platformId()}) {
        // The record is handled as 56 raw bytes, so moving a member of DeviceInfo fails here
        // although code that uses member names would still compile. It starts zeroed: if the call
        // wrote nothing, the memory size would be 0 and the text at offset 0 empty, and both
        // checks would fail.
        unsigned char record[56] = {};
        ASSERT_TRUE(deviceManager().deviceInfo(id, 0, *reinterpret_cast<Platform::DeviceInfo*>(record)));
        std::uint64_t memory = 0;
        std::memcpy(&memory, record + 32, 8);
        EXPECT_GT(memory, 0u);
        EXPECT_EQ(record[40], id == Platform::Metal::platformId() ? 1 : 0);
        EXPECT_GT(std::strlen(reinterpret_cast<const char*>(record)), 0u);
    }
    Platform::DeviceInfo info{};
    EXPECT_EQ(deviceManager().deviceInfo(Platform::Cuda::platformId(), 0, info).code(), ErrorCode::Unsupported);
}

// Plain TEST instead of TEST_F: the fixture would start a session, and its absence is the
// condition under test.
TEST(PlatformWithoutSession, DevicesNeedInitialize)
{
    SharedPtr<Platform::IDevice> d;
    const Result r = deviceManager().createDevice(Platform::Cpu::platformId(), 0, d);
    EXPECT_EQ(r.code(), ErrorCode::MissingData);
    EXPECT_FALSE(d);
}

TEST_F(PlatformTest, CpuMemoryIsAlignedZeroedAndTight)
{
    SharedPtr<Platform::IDevice> cpu = device(Platform::Cpu::platformId());
    for (std::uint64_t flags : {Platform::kRenderMemory, std::uint64_t(0), Platform::kCpuMemory}) {
        SharedPtr<IMemoryAllocator> allocator;
        ASSERT_TRUE(cpu->createMemoryAllocator(flags, allocator));
        EXPECT_EQ(allocator->platformId(), Platform::Cpu::platformId());
        // 1, 6 and 63 are not multiples of 64, yet the pitch must equal the width. Just the start
        // of the block is aligned to 64 bytes; rows follow each other without padding, so three
        // rows of 63 take 189 bytes and the second row starts unaligned.
        for (std::uint64_t width : {1u, 6u, 63u, 12288u}) {
            // The offset starts at 99 so that the 0 expected below must have been written by the
            // call.
            std::uint64_t pitch = 0, offset = 99;
            SharedPtr<IMemoryBlock> block;
            ASSERT_TRUE(allocator->allocPitchedWithOffset(width, 3, pitch, offset, block));
            EXPECT_EQ(pitch, width);
            EXPECT_EQ(offset, 0u);
            EXPECT_EQ(block->size(), width * 3);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block->data()) % 64, 0u);
            // A block from the CPU device has no native handle. Host blocks made by the Metal
            // device also report the CPU platform but do have one, so the platform id alone does
            // not tell the two apart.
            EXPECT_EQ(block->nativeHandle(Platform::Cpu::platformId()), nullptr);
            const auto* bytes = static_cast<const std::uint8_t*>(block->data());
            for (std::uint64_t i = 0; i < block->size(); ++i) {
                ASSERT_EQ(bytes[i], 0) << i;
            }
        }
    }
}

TEST_F(PlatformTest, AllocatorsRefuseEmptyHugeAndOverflowingSizes)
{
    SharedPtr<IMemoryAllocator> allocator;
    ASSERT_TRUE(device(Platform::Cpu::platformId())->createMemoryAllocator(0, allocator));
    SharedPtr<IMemoryBlock> block;
    std::uint64_t pitch = 0, offset = 0;
    struct Case {
        const char* name;
        Result result;
        ErrorCode code;
    };
    // The calls run while this list is built, in the order written, and share one block. 2^63 fits
    // in 64 bits and is refused for its size alone. 2^40 rows of 2^40 bytes make 2^80, which would
    // wrap to 0 in 64 bits, so the product must be checked before it is used; the expected code is
    // OutOfMemory, not the InvalidArgument of size 0.
    const std::vector<Case> cases = {
        {"size 0", allocator->alloc(0, block), ErrorCode::InvalidArgument},
        {"2^63 bytes", allocator->alloc(std::uint64_t(1) << 63, block), ErrorCode::OutOfMemory},
        {"alignment 3", allocator->allocAligned(16, 3, block), ErrorCode::InvalidArgument},
        {"rows x width overflow", allocator->allocPitched(std::uint64_t(1) << 40, std::uint64_t(1) << 40, pitch, block),
         ErrorCode::OutOfMemory},
        {"no rows", allocator->allocPitchedWithOffset(16, 0, pitch, offset, block), ErrorCode::InvalidArgument},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result.code(), c.code) << c.name << ": " << c.result.msg();
    }
    EXPECT_FALSE(block);
    // The same allocator still works after the refusals. 256 is stricter than the 64 bytes of a
    // plain allocation, and 100 is not a multiple of it, so the size need not match the alignment.
    ASSERT_TRUE(allocator->allocAligned(100, 256, block));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block->data()) % 256, 0u);
}

TEST_F(PlatformTest, CpuFillIsDoneOnReturnWithoutAFuture)
{
    SharedPtr<Platform::IDevice> cpu = device(Platform::Cpu::platformId());
    SharedPtr<IMemoryAllocator> allocator;
    ASSERT_TRUE(cpu->createMemoryAllocator(0, allocator));
    SharedPtr<IMemoryBlock> block;
    // 37 bytes is no multiple of a machine word or vector, so a fill that works in wide steps must
    // also finish the tail.
    ASSERT_TRUE(allocator->alloc(37, block));
    SharedPtr<Platform::ICommandQueue> queue;
    ASSERT_TRUE(cpu->createCommandQueue(queue));
    SharedPtr<Platform::ITaskFuture> future;
    ASSERT_TRUE(cpu->fill(*block, 0x5A, queue.get(), future));
    // An empty future means there is nothing to wait for; the bytes are read straight away.
    EXPECT_FALSE(future);
    const auto* bytes = static_cast<const std::uint8_t*>(block->data());
    for (int i = 0; i < 37; ++i) {
        EXPECT_EQ(bytes[i], 0x5A);
    }
}

TEST_F(PlatformTest, MetalBlocksAreBuffersAndHostBlocksHaveOne)
{
    SharedPtr<Platform::IDevice> metal = device(Platform::Metal::platformId());
    EXPECT_STREQ(metal->name(), "Software GPU");
    SharedPtr<IMemoryAllocator> deviceMemory, hostMemory;
    ASSERT_TRUE(metal->createMemoryAllocator(Platform::kRenderMemory, deviceMemory));
    ASSERT_TRUE(metal->createHostMemoryAllocator(Platform::kHostMemory, hostMemory));
    EXPECT_EQ(deviceMemory->platformId(), Platform::Metal::platformId());
    EXPECT_EQ(hostMemory->platformId(), Platform::Cpu::platformId());

    SharedPtr<IMemoryBlock> gpu, host;
    std::uint64_t pitch = 0;
    ASSERT_TRUE(deviceMemory->allocPitched(24, 5, pitch, gpu));
    EXPECT_EQ(pitch, 24u);
    EXPECT_EQ(gpu->platformId(), Platform::Metal::platformId());
    // For a Metal block data() is the buffer object, not its bytes, which are reached through
    // contents(). Five rows of 24 bytes give the length of 120.
    auto* buffer = static_cast<MTL::Buffer*>(gpu->data());
    EXPECT_EQ(buffer, gpu->nativeHandle(Platform::Metal::platformId()));
    EXPECT_EQ(buffer->length(), 120u);

    ASSERT_TRUE(hostMemory->alloc(64, host));
    EXPECT_EQ(host->platformId(), Platform::Cpu::platformId());
    auto* hostBuffer = static_cast<MTL::Buffer*>(host->nativeHandle(Platform::Metal::platformId()));
    ASSERT_NE(hostBuffer, nullptr);
    // A host block is the reverse: data() is the memory itself and the native handle is a buffer
    // over that same memory, so no copy lies between the two views. The handle is the same whether
    // asked for as Metal or as CPU.
    EXPECT_EQ(hostBuffer->contents(), host->data());
    EXPECT_EQ(host->nativeHandle(Platform::Cpu::platformId()), hostBuffer);
}

TEST_F(PlatformTest, MetalFillIsABlitOnTheQueueWithAFuture)
{
    SharedPtr<Platform::IDevice> metal = device(Platform::Metal::platformId());
    SharedPtr<Platform::ICommandQueue> queue;
    ASSERT_TRUE(metal->createCommandQueue(queue));
    // The interface id is checked with a fatal assertion because the static_cast below does no
    // check of its own.
    ASSERT_EQ(queue->interfaceId(), Types::UUID("e90aede1-9cb0-4142-94cb-44eb2a9f9f21"));
    auto* provider = static_cast<Platform::Metal::IQueueProvider*>(queue.get());
    ASSERT_NE(provider->commandQueue(), nullptr);
    EXPECT_EQ(provider->commandQueue()->device(), provider->device());

    SharedPtr<IMemoryAllocator> allocator;
    ASSERT_TRUE(metal->createMemoryAllocator(0, allocator));
    SharedPtr<IMemoryBlock> block;
    ASSERT_TRUE(allocator->alloc(1000, block));
    // The delay leaves the command buffer pending after fill returns, so wait() has work to wait
    // for.
    provider->commandQueue()->setCompletionDelay(std::chrono::milliseconds(20));
    SharedPtr<Platform::ITaskFuture> future;
    ASSERT_TRUE(metal->fill(*block, 0x80, queue.get(), future));
    ASSERT_TRUE(future);
    EXPECT_EQ(future->wait(), 2u);
    EXPECT_TRUE(future->result());
    const auto* bytes = static_cast<const std::uint8_t*>(static_cast<MTL::Buffer*>(block->data())->contents());
    EXPECT_EQ(bytes[0], 0x80);
    EXPECT_EQ(bytes[999], 0x80);

    // A failed command buffer shows in the future.
    provider->commandQueue()->setCompletionDelay(std::chrono::milliseconds(0));
    provider->commandQueue()->failNextCommandBuffer("lost device");
    // The fill itself still reports success, since the failure comes after the work was handed
    // over. Callers must look at the future: wait() gives 4 here against 2 for the good fill, and
    // result() carries the message.
    ASSERT_TRUE(metal->fill(*block, 0, queue.get(), future));
    EXPECT_EQ(future->wait(), 4u);
    EXPECT_STREQ(future->result().msg(), "Metal command buffer failed: lost device");

    SharedPtr<Platform::ICommandQueue> cpuQueue;
    ASSERT_TRUE(device(Platform::Cpu::platformId())->createCommandQueue(cpuQueue));
    // A queue of another platform is refused by the call itself, not through the future.
    EXPECT_EQ(metal->fill(*block, 0, cpuQueue.get(), future).code(), ErrorCode::InvalidArgument);
}

TEST_F(PlatformTest, DeviceFromANativeMetalDeviceUsesIt)
{
    // adopt takes over the reference that the create call returns. native is declared first and so
    // released last, after the device and queue that use it.
    auto native = MTL::Ref<MTL::Device>::adopt(MTL::Device::createSystemDefaultDevice());
    SharedPtr<Platform::IDevice> d;
    ASSERT_TRUE(deviceManager().createDeviceFromNative(Platform::Metal::platformId(), native.get(), 0, d));
    SharedPtr<Platform::ICommandQueue> queue;
    ASSERT_TRUE(d->createCommandQueue(queue));
    EXPECT_EQ(static_cast<Platform::Metal::IQueueProvider*>(queue.get())->device(), native.get());
}

} // namespace
