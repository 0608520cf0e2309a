// Packed raw frames of the synthetic scene in the three raw codings, and the records that describe them.
#pragma once

#include "DalvLib/Sdk/JsonEnums.h"
#include "DalvLib/StaticMetadata.h"

#include <UlvoImageSdk/Metadata.h>
#include <UlvoImageSdk/Transform.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace DalvLib::Sdk::VrxTest {

// The scene's RGGB mosaic at 12 bits, packed as codec image type 0, 1 or 2.
std::vector<std::uint8_t> packedMosaic(std::uint32_t imageType, std::uint32_t width, std::uint32_t height,
                                       std::uint64_t frame = 0);

// A clip of the given coding and stored size with an RGGB sensor.
StaticMetadata rawClip(UlvorawPictureEssenceCoding coding, std::int64_t width, std::int64_t height);

// A picture track descriptor of a coding text and a stored size.
UlvoImageSdk::SharedPtr<UlvoImageSdk::Metadata::IMetaElement> descriptor(const std::string& coding, std::uint32_t width,
                                                                         std::uint32_t height);

// The codec's own decode of a Vrx frame into an image type, on one slice.
std::vector<std::uint8_t> codecDecode(const std::vector<std::uint8_t>& frame, std::uint32_t imageType);

// A sample of a frame in a new block from the allocator.
UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::IAsyncSample>
sampleOf(const std::vector<std::uint8_t>& frame, UlvoImageSdk::Platform::IMemoryAllocator& allocator,
         UlvoImageSdk::SharedPtr<const UlvoImageSdk::Metadata::IMetaElement> metadata, std::uint64_t frameNumber = 0);

// The bytes of a host block.
std::vector<std::uint8_t> bytesOf(const UlvoImageSdk::Platform::IMemoryBlock& block);

// A device of a platform with a queue and a memory allocator.
struct Device {
    UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IDevice> device;
    UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::ICommandQueue> queue;
    UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryAllocator> memory;
    UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryAllocator> hostMemory;
};
Device cpuDevice();

// A finished future of a given outcome that counts its waits.
class DoneFuture final : public UlvoImageSdk::Platform::ITaskFuture {
public:
    explicit DoneFuture(UlvoImageSdk::Result result = UlvoImageSdk::Result::success(), std::atomic<int>* waits = nullptr)
        : mResult(std::move(result)), mWaits(waits)
    {
    }
    void release() override { delete this; }
    UlvoImageSdk::Types::UUID interfaceId() const override;
    std::uint32_t status() const override { return mResult ? 2 : 4; }
    UlvoImageSdk::Result result() const override { return mResult; }
    std::uint32_t wait() override;

private:
    UlvoImageSdk::Result mResult;
    std::atomic<int>* mWaits;
};

// An executor that runs each task at once on the caller's thread, records the slice numbers of
// the Vrx tasks, and can refuse one enqueue or report every task as failed.
class FakeExecutor final : public UlvoImageSdk::Threading::ITaskExecutor {
public:
    explicit FakeExecutor(std::uint32_t threads) : mThreads(threads) {}
    void release() override {}
    UlvoImageSdk::Types::UUID interfaceId() const override;
    std::uint32_t threadCount() const override { return mThreads; }
    UlvoImageSdk::Result enqueue(UlvoImageSdk::SharedPtr<UlvoImageSdk::Threading::IHostAsyncTask> task,
                                 std::uint32_t flags,
                                 UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::ITaskFuture>& future) override;

    int refuseEnqueue = -1;  // index of the enqueue call to refuse
    bool failTasks = false;  // futures report failure with their task's own result
    std::vector<std::uint32_t> jobs;
    std::atomic<int> waits{0};

private:
    std::uint32_t mThreads;
    int mCalls = 0;
};

// A CPU queue provider over an executor of the test's.
class FakeCpuQueue final : public UlvoImageSdk::Platform::Cpu::IQueueProvider {
public:
    explicit FakeCpuQueue(UlvoImageSdk::Threading::ITaskExecutor& executor) : mExecutor(executor) {}
    void release() override {}
    UlvoImageSdk::Types::UUID interfaceId() const override;
    UlvoImageSdk::Types::UUID platformId() const override;
    UlvoImageSdk::Threading::ITaskExecutor* taskExecutor() override { return &mExecutor; }

private:
    UlvoImageSdk::Threading::ITaskExecutor& mExecutor;
};

// Passes every call to another allocator and counts the blocks asked for; with shortBy set, alloc gives
// blocks that many bytes shorter than asked, as a misbehaving allocator may.
class CountingAllocator final : public UlvoImageSdk::Platform::IMemoryAllocator {
public:
    explicit CountingAllocator(UlvoImageSdk::Platform::IMemoryAllocator& inner) : mInner(inner) {}
    void release() override {}
    UlvoImageSdk::Types::UUID interfaceId() const override { return mInner.interfaceId(); }
    UlvoImageSdk::Types::UUID platformId() const override { return mInner.platformId(); }
    UlvoImageSdk::Result alloc(std::uint64_t size, UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>& block) override
    {
        ++allocs;
        return mInner.alloc(size - std::min(size, shortBy), block);
    }
    UlvoImageSdk::Result allocAligned(std::uint64_t size, std::uint64_t alignment,
                                      UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>& block) override
    {
        ++allocs;
        return mInner.allocAligned(size, alignment, block);
    }
    UlvoImageSdk::Result allocPitched(std::uint64_t widthBytes, std::uint64_t rows, std::uint64_t& pitch,
                                      UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>& block) override
    {
        ++allocs;
        return mInner.allocPitched(widthBytes, rows, pitch, block);
    }
    UlvoImageSdk::Result allocPitchedWithOffset(std::uint64_t widthBytes, std::uint64_t rows, std::uint64_t& pitch,
                                                std::uint64_t& offset,
                                                UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>& block) override
    {
        ++allocs;
        return mInner.allocPitchedWithOffset(widthBytes, rows, pitch, offset, block);
    }
    UlvoImageSdk::Result free(UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock> block) override
    {
        return mInner.free(std::move(block));
    }
    UlvoImageSdk::Result releaseCache() override { return mInner.releaseCache(); }

    int allocs = 0;
    std::uint64_t shortBy = 0;

private:
    UlvoImageSdk::Platform::IMemoryAllocator& mInner;
};

} // namespace DalvLib::Sdk::VrxTest
