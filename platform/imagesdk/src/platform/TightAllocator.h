#pragma once

#include "UlvoImageSdk/Platform.h"
#include "core/Object.h"

namespace UlvoImageSdk::Platform::detail {

// The allocator operations over one primitive (zeroed bytes of a size and an alignment):
// tight pitch, offset 0, sizes overflow-checked.
class TightAllocator : public UlvoImageSdk::detail::Object<IMemoryAllocator> {
public:
    Result alloc(std::uint64_t size, SharedPtr<IMemoryBlock>& block) final;
    Result allocAligned(std::uint64_t size, std::uint64_t alignment, SharedPtr<IMemoryBlock>& block) final;
    Result allocPitched(std::uint64_t widthBytes, std::uint64_t rows, std::uint64_t& pitch,
                        SharedPtr<IMemoryBlock>& block) final;
    Result allocPitchedWithOffset(std::uint64_t widthBytes, std::uint64_t rows, std::uint64_t& pitch,
                                  std::uint64_t& offset, SharedPtr<IMemoryBlock>& block) final;
    Result free(SharedPtr<IMemoryBlock>) final { return Result::success(); }
    Result releaseCache() final { return Result::success(); }

protected:
    // size > 0, alignment a power of two >= 64. Null when out of memory.
    virtual IMemoryBlock* allocBlock(std::uint64_t size, std::uint64_t alignment) = 0;
};

} // namespace UlvoImageSdk::Platform::detail
