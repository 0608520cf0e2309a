/*
 * Presents the host as a device that makes command queues and memory allocators and fills blocks.
 * Objects are built in a local pointer and handed over only on success, so a failed call leaves
 * the caller's pointer unchanged.
 */
#include "platform/CpuDevice.h"

#include "platform/CpuAllocator.h"
#include "platform/CpuCommandQueue.h"

#include <cstring>
#include <new>

namespace UlvoImageSdk::Platform::detail {

const char* CpuDevice::name() const { return "CPU"; }

Result CpuDevice::createCommandQueue(SharedPtr<ICommandQueue>& queue)
{
    SharedPtr<Threading::detail::TaskExecutor> executor = Threading::detail::processExecutor();
    // Queues depend on the process executor, so the library must be initialized before one is
    // made.
    if (!executor) {
        return Result(ErrorCode::MissingData, "createCommandQueue: no task executor (is UlvoImageSdk initialized?)");
    }
    SharedPtr<ICommandQueue> made(new (std::nothrow) CpuCommandQueue(std::move(executor)));
    if (!made) {
        return Result(ErrorCode::OutOfMemory, "createCommandQueue: out of memory");
    }
    queue = std::move(made);
    return Result::success();
}

Result CpuDevice::createMemoryAllocator(std::uint64_t flags, SharedPtr<IMemoryAllocator>& allocator)
{
    // Of the flags, only the render bit has an effect here.
    SharedPtr<IMemoryAllocator> made(new (std::nothrow) CpuAllocator((flags & kRenderMemory) != 0));
    if (!made) {
        return Result(ErrorCode::OutOfMemory, "createMemoryAllocator: out of memory");
    }
    allocator = std::move(made);
    return Result::success();
}

Result CpuDevice::createHostMemoryAllocator(std::uint64_t flags, SharedPtr<IMemoryAllocator>& allocator)
{
    // Clears the render bit, so host memory is never registered as render memory.
    return createMemoryAllocator(flags & ~kRenderMemory, allocator);
}

Result CpuDevice::fill(IMemoryBlock& block, std::uint8_t value, ICommandQueue*, SharedPtr<ITaskFuture>& future)
{
    if (block.platformId() != Cpu::platformId()) {
        return Result(ErrorCode::InvalidArgument, "fill: the CPU device fills CPU memory only");
    }
    if (block.size() > 0) {
        void* bytes = block.data();
        if (!bytes) {
            return Result(ErrorCode::InvalidArgument, "fill: the block has no bytes");
        }
        std::memset(bytes, value, block.size());
    }
    // The fill has finished by now, so a null future tells that there is nothing to wait for.
    future.reset();
    return Result::success();
}

} // namespace UlvoImageSdk::Platform::detail
