/*
 * Serves each allocation with its own CpuMemoryBlock, passing on whether it is render memory.
 */
#include "platform/CpuAllocator.h"

#include "platform/CpuMemoryBlock.h"

namespace UlvoImageSdk::Platform::detail {

IMemoryBlock* CpuAllocator::allocBlock(std::uint64_t size, std::uint64_t alignment)
{
    return CpuMemoryBlock::create(size, alignment, mRender);
}

} // namespace UlvoImageSdk::Platform::detail
