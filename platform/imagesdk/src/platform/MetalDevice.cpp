/*
 * Makes the queues and allocators of one Metal device and fills memory blocks for it. The objects
 * made here get their own reference to the device. A fill takes one of two paths, chosen by
 * whether the block exposes a Metal buffer: a memset that is finished on return, or a blit
 * committed to the caller's queue and tracked by a future.
 */
#include "platform/MetalDevice.h"

#include "platform/MetalAllocator.h"
#include "platform/MetalCommandFuture.h"
#include "platform/MetalCommandQueue.h"

#include "Metal/Buffer.h"
#include "Metal/CommandBuffer.h"

#include <cstring>
#include <new>

namespace UlvoImageSdk::Platform::detail {

Result MetalDevice::createCommandQueue(SharedPtr<ICommandQueue>& queue)
{
    MTL::Ref<MTL::CommandQueue> commands = MTL::Ref<MTL::CommandQueue>::adopt(mDevice->newCommandQueue());
    SharedPtr<ICommandQueue> made(new (std::nothrow) MetalCommandQueue(mDevice, std::move(commands)));
    if (!made) {
        return Result(ErrorCode::OutOfMemory, "createCommandQueue: out of memory");
    }
    queue = std::move(made);
    return Result::success();
}

Result MetalDevice::createMemoryAllocator(std::uint64_t flags, SharedPtr<IMemoryAllocator>& allocator)
{
    SharedPtr<IMemoryAllocator> made(new (std::nothrow) MetalAllocator(mDevice, false, (flags & kRenderMemory) != 0));
    if (!made) {
        return Result(ErrorCode::OutOfMemory, "createMemoryAllocator: out of memory");
    }
    allocator = std::move(made);
    return Result::success();
}

// The flags are ignored here, and MetalAllocator drops the render mark for host memory in any
// case.
Result MetalDevice::createHostMemoryAllocator(std::uint64_t, SharedPtr<IMemoryAllocator>& allocator)
{
    SharedPtr<IMemoryAllocator> made(new (std::nothrow) MetalAllocator(mDevice, true));
    if (!made) {
        return Result(ErrorCode::OutOfMemory, "createHostMemoryAllocator: out of memory");
    }
    allocator = std::move(made);
    return Result::success();
}

// A success with an empty future means the bytes are already written; with a future, the caller
// has to wait on it before relying on them. The fill covers the whole buffer, not a part.
Result MetalDevice::fill(IMemoryBlock& block, std::uint8_t value, ICommandQueue* queue,
                         SharedPtr<ITaskFuture>& future)
{
    // Host blocks of a Metal allocator also return a buffer here, so they take the blit path and
    // need a queue, although their platform is the CPU.
    auto* buffer = static_cast<MTL::Buffer*>(block.nativeHandle(Metal::platformId()));
    if (!buffer) {
        if (block.platformId() != Cpu::platformId() || !block.data()) {
            return Result(ErrorCode::InvalidArgument, "fill: the block is neither host memory nor a Metal buffer");
        }
        std::memset(block.data(), value, block.size());
        // Drops whatever future the caller passed in, so it cannot be mistaken for this fill's.
        future.reset();
        return Result::success();
    }
    // The interface id must match before the cast below, which does no check of its own.
    if (!queue || queue->interfaceId() != Metal::queueProviderInterfaceId()) {
        return Result(ErrorCode::InvalidArgument, "fill: a Metal buffer is filled on a Metal command queue");
    }
    auto* provider = static_cast<Metal::IQueueProvider*>(queue);
    if (buffer->device() != provider->device()) {
        return Result(ErrorCode::InvalidArgument, "fill: the queue belongs to another Metal device than the buffer");
    }
    MTL::Ref<MTL::CommandBuffer> commands = MTL::Ref<MTL::CommandBuffer>::adopt(provider->commandQueue()->commandBuffer());
    MTL::BlitCommandEncoder* blit = commands->blitCommandEncoder();
    blit->fillBuffer(buffer, MTL::Range{0, buffer->length()}, value);
    // Managed storage keeps a separate CPU copy, which would not show the filled bytes without
    // this step.
    if (buffer->storageMode() == MTL::StorageMode::Managed) {
        blit->synchronizeResource(buffer);
    }
    blit->endEncoding();
    // The recorded fill retains the buffer until it has run.
    SharedPtr<ITaskFuture> made(new (std::nothrow) MetalCommandFuture(commands));
    // The future is made before the commit, so running out of memory here returns an error with no
    // fill under way.
    if (!made) {
        return Result(ErrorCode::OutOfMemory, "fill: out of memory");
    }
    commands->commit();
    future = std::move(made);
    return Result::success();
}

} // namespace UlvoImageSdk::Platform::detail
