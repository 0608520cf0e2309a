#pragma once

#include "platform/TightAllocator.h"

#include "Metal/Device.h"

namespace UlvoImageSdk::Platform::detail {

// Shared-storage buffers of one software-Metal device: device memory (Metal blocks) or,
// with host set, host memory the device reads in place (CPU blocks with a buffer handle).
// render: device memory of an allocator made with kRenderMemory, the pictures between transforms.
class MetalAllocator final : public TightAllocator {
public:
    MetalAllocator(MTL::Ref<MTL::Device> device, bool host, bool render = false)
        : mDevice(std::move(device)), mHost(host), mRender(render && !host)
    {
    }
    Types::UUID platformId() const override { return mHost ? Cpu::platformId() : Metal::platformId(); }

protected:
    IMemoryBlock* allocBlock(std::uint64_t size, std::uint64_t alignment) override;

private:
    MTL::Ref<MTL::Device> mDevice;
    bool mHost;
    bool mRender;
};

} // namespace UlvoImageSdk::Platform::detail
