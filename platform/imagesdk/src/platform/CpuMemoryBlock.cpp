/*
 * Allocates zeroed, aligned host memory and frees it with the block that owns it. Render blocks
 * are also registered while they live.
 */
#include "platform/CpuMemoryBlock.h"

#include "platform/RenderMemory.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace UlvoImageSdk::Platform::detail {

CpuMemoryBlock* CpuMemoryBlock::create(std::uint64_t size, std::uint64_t alignment, bool render)
{
    if (alignment < 64) {
        alignment = 64;
    }
    // aligned_alloc wants a multiple of the alignment.
    if (size == 0 || size > SIZE_MAX - alignment) {
        return nullptr;
    }
    // Rounds up: size 100 at alignment 64 gives 163 / 64 = 2, thus 128 bytes. The block still
    // reports 100.
    const std::uint64_t rounded = (size + alignment - 1) / alignment * alignment;
    void* bytes = std::aligned_alloc(alignment, rounded);
    if (!bytes) {
        return nullptr;
    }
    std::memset(bytes, 0, rounded);
    auto* block = new (std::nothrow) CpuMemoryBlock(bytes, size, render);
    if (!block) {
        std::free(bytes);
        return nullptr;
    }
    if (render) {
        try {
            addRenderBlock(bytes);
        } catch (const std::bad_alloc&) {
            // Clearing the flag keeps the destructor from removing a registration that was never
            // made.
            block->mRender = false; // an ordinary block then
        }
    }
    return block;
}

CpuMemoryBlock::~CpuMemoryBlock()
{
    // Unregistered before the memory is freed, while the address is still its own.
    if (mRender) {
        removeRenderBlock(mBytes);
    }
    std::free(mBytes);
}

} // namespace UlvoImageSdk::Platform::detail
