/*
 * Finds the bytes behind a CPU or Metal memory block, and synchronizes managed Metal buffers on
 * request.
 */
#include "platform/BlockBytes.h"

#include "Metal/Buffer.h"

namespace UlvoImageSdk::Platform::detail {

namespace {

MTL::Buffer* metalBuffer(const IMemoryBlock& block)
{
    if (block.platformId() != Metal::platformId()) {
        return nullptr;
    }
    // A native handle takes precedence; without one, data() itself is taken as the buffer pointer.
    void* handle = block.nativeHandle(Metal::platformId());
    return static_cast<MTL::Buffer*>(handle ? handle : const_cast<void*>(block.data()));
}

} // namespace

std::uint8_t* blockBytes(IMemoryBlock& block)
{
    if (block.platformId() == Cpu::platformId()) {
        return static_cast<std::uint8_t*>(block.data());
    }
    MTL::Buffer* buffer = metalBuffer(block);
    return buffer ? buffer->gpuContents() : nullptr;
}

const std::uint8_t* blockBytes(const IMemoryBlock& block)
{
    // The cast only reuses the lookup above; the result is const again.
    return blockBytes(const_cast<IMemoryBlock&>(block));
}

void blockWritten(IMemoryBlock& block)
{
    MTL::Buffer* buffer = metalBuffer(block);
    // CPU blocks give a null buffer here and are left alone.
    if (buffer && buffer->storageMode() == MTL::StorageMode::Managed) {
        buffer->synchronizeToHost();
    }
}

} // namespace UlvoImageSdk::Platform::detail
