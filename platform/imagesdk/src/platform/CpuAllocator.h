#pragma once

#include "platform/TightAllocator.h"

namespace UlvoImageSdk::Platform::detail {

class CpuAllocator final : public TightAllocator {
public:
    // render: an allocator made with kRenderMemory, whose blocks hold pictures between transforms.
    explicit CpuAllocator(bool render = false) : mRender(render) {}
    Types::UUID platformId() const override { return Cpu::platformId(); }

protected:
    IMemoryBlock* allocBlock(std::uint64_t size, std::uint64_t alignment) override;

private:
    bool mRender;
};

} // namespace UlvoImageSdk::Platform::detail
