#pragma once

#include "UlvoImageSdk/Platform.h"
#include "core/Object.h"

namespace UlvoImageSdk::Platform::detail {

// The host as a device: queues over the process executor, zeroed aligned memory, fills by
// memset.
class CpuDevice final : public UlvoImageSdk::detail::Object<IDevice> {
public:
    const char* name() const override;
    Types::UUID platformId() const override { return Cpu::platformId(); }
    Result createCommandQueue(SharedPtr<ICommandQueue>& queue) override;
    Result createMemoryAllocator(std::uint64_t flags, SharedPtr<IMemoryAllocator>& allocator) override;
    Result createHostMemoryAllocator(std::uint64_t flags, SharedPtr<IMemoryAllocator>& allocator) override;
    Result fill(IMemoryBlock& block, std::uint8_t value, ICommandQueue* queue, SharedPtr<ITaskFuture>& future) override;
};

} // namespace UlvoImageSdk::Platform::detail
