/*
 * Wraps a Metal buffer in a memory block and, for render memory, keeps its address in the render
 * registry for as long as the block lives.
 */
#include "platform/MetalMemoryBlock.h"

#include "platform/RenderMemory.h"

#include <new>

namespace UlvoImageSdk::Platform::detail {

MetalMemoryBlock* MetalMemoryBlock::create(MTL::Ref<MTL::Buffer> buffer, bool host, bool render)
{
    auto* block = new (std::nothrow) MetalMemoryBlock(std::move(buffer), host);
    if (!block) {
        return nullptr;
    }
    const void* bytes = block->mBuffer->gpuContents();
    if (render && bytes) {
        try {
            addRenderBlock(bytes);
            // Set after the insertion succeeded, so the destructor removes an address just when
            // this block added one.
            block->mListed = bytes;
        } catch (const std::bad_alloc&) {
            // an ordinary block then
        }
    }
    return block;
}

MetalMemoryBlock::~MetalMemoryBlock()
{
    if (mListed) {
        removeRenderBlock(mListed);
    }
}

} // namespace UlvoImageSdk::Platform::detail
