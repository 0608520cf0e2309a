#pragma once

#include "platform/TightAllocator.h"

namespace UlvoImageSdk::Platform::detail {

class CpuAllocator final : public TightAllocator {
public:
    Types::UUID platformId() const override { return Cpu::platformId(); }

protected:
    IMemoryBlock* allocBlock(std::uint64_t size, std::uint64_t alignment) override;
};

} // namespace UlvoImageSdk::Platform::detail
