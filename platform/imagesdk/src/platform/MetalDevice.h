#pragma once

#include "UlvoImageSdk/Platform.h"
#include "core/Object.h"

#include "Metal/Device.h"

#include <string>

namespace UlvoImageSdk::Platform::detail {

// One software-Metal device: queues are Metal queue providers, memory is shared-storage
// buffers, fills are blits.
class MetalDevice final : public UlvoImageSdk::detail::Object<IDevice> {
public:
    explicit MetalDevice(MTL::Ref<MTL::Device> device) : mDevice(std::move(device)) {}

    const char* name() const override { return mDevice->name().c_str(); }
    Types::UUID platformId() const override { return Metal::platformId(); }
    Result createCommandQueue(SharedPtr<ICommandQueue>& queue) override;
    Result createMemoryAllocator(std::uint64_t flags, SharedPtr<IMemoryAllocator>& allocator) override;
    Result createHostMemoryAllocator(std::uint64_t flags, SharedPtr<IMemoryAllocator>& allocator) override;
    // A block with a buffer of this device is filled by a blit on queue (a Metal queue);
    // plain host memory by memset, without a future.
    Result fill(IMemoryBlock& block, std::uint8_t value, ICommandQueue* queue, SharedPtr<ITaskFuture>& future) override;

private:
    MTL::Ref<MTL::Device> mDevice;
};

} // namespace UlvoImageSdk::Platform::detail
