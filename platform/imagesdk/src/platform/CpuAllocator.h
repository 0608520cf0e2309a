#pragma once

#include "platform/TightAllocator.h"

namespace UlvoImageSdk::Platform::detail {

class CpuAllocator final : public TightAllocator {
public:
    // scratch: the render allocator, whose blocks hold pictures between two transforms.
    explicit CpuAllocator(bool scratch = false) : mScratch(scratch) {}
    Types::UUID platformId() const override { return Cpu::platformId(); }

protected:
    IMemoryBlock* allocBlock(std::uint64_t size, std::uint64_t alignment) override;

private:
    bool mScratch;
};

} // namespace UlvoImageSdk::Platform::detail
