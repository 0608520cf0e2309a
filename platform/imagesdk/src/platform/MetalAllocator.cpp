#include "platform/MetalAllocator.h"

#include "platform/MetalMemoryBlock.h"

#include <new>

namespace UlvoImageSdk::Platform::detail {

// Buffers come from new[] (at least 16-byte aligned); alignment beyond that is not offered
// by the buffer layer, and the library's callers ask for 64 only as a preference.
IMemoryBlock* MetalAllocator::allocBlock(std::uint64_t size, std::uint64_t)
{
    MTL::Ref<MTL::Buffer> buffer = MTL::Ref<MTL::Buffer>::adopt(mDevice->newBuffer(size, MTL::StorageMode::Shared));
    if (!buffer) {
        return nullptr;
    }
    return MetalMemoryBlock::create(std::move(buffer), mHost, mRender);
}

} // namespace UlvoImageSdk::Platform::detail
