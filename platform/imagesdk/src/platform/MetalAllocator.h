#pragma once

#include "platform/TightAllocator.h"

#include "Metal/Device.h"

namespace UlvoImageSdk::Platform::detail {

// Shared-storage buffers of one software-Metal device: device memory (Metal blocks) or,
// with host set, host memory the device reads in place (CPU blocks with a buffer handle).
class MetalAllocator final : public TightAllocator {
public:
    MetalAllocator(MTL::Ref<MTL::Device> device, bool host) : mDevice(std::move(device)), mHost(host) {}
    Types::UUID platformId() const override { return mHost ? Cpu::platformId() : Metal::platformId(); }

protected:
    IMemoryBlock* allocBlock(std::uint64_t size, std::uint64_t alignment) override;

private:
    MTL::Ref<MTL::Device> mDevice;
    bool mHost;
};

} // namespace UlvoImageSdk::Platform::detail
