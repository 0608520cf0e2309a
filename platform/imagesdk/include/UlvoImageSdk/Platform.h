#pragma once

#include "UlvoImageSdk/Core.h"
#include "UlvoImageSdk/Threading.h"

#include <cstdint>

namespace MTL {
class CommandQueue;
class Device;
} // namespace MTL

// Processing platforms, their devices, command queues and memory. CPU and Metal (a software
// device over the Metal layer) are available; CUDA and OpenCL are not.
namespace UlvoImageSdk::Platform {

namespace Cpu {
ULVO_SDK_API Types::UUID platformId() noexcept;
} // namespace Cpu
namespace Metal {
ULVO_SDK_API Types::UUID platformId() noexcept;
} // namespace Metal
namespace Cuda {
ULVO_SDK_API Types::UUID platformId() noexcept;
} // namespace Cuda
namespace OpenCl {
ULVO_SDK_API Types::UUID platformId() noexcept;
} // namespace OpenCl

// A block of memory on one platform. CPU blocks: data() is the host bytes, nativeHandle()
// null. Metal blocks: data() is the MTL::Buffer, and so is nativeHandle(Metal). Host blocks
// of the Metal device are CPU blocks whose nativeHandle(Cpu or Metal) is an MTL::Buffer over
// the same bytes. A block lives as long as a SharedPtr holds it; it may outlive its allocator.
class ULVO_SDK_API IMemoryBlock : public IObject {
public:
    virtual Types::UUID platformId() const = 0;
    virtual std::uint64_t size() const = 0;
    virtual void* data() = 0;
    virtual const void* data() const = 0;
    // Null when the block has no handle for that platform.
    virtual void* nativeHandle(const Types::UUID& platform) const = 0;
};

// Hands out blocks. Thread-safe. Blocks of the library's allocators are zero-filled, 64-byte
// aligned, with a tight pitch (pitch == widthBytes) and offset 0.
class ULVO_SDK_API IMemoryAllocator : public IObject {
public:
    virtual Types::UUID platformId() const = 0;
    virtual Result alloc(std::uint64_t size, SharedPtr<IMemoryBlock>& block) = 0;
    // alignment: a power of two.
    virtual Result allocAligned(std::uint64_t size, std::uint64_t alignment, SharedPtr<IMemoryBlock>& block) = 0;
    // rows × pitch bytes; row y starts at y × pitch.
    virtual Result allocPitched(std::uint64_t widthBytes, std::uint64_t rows, std::uint64_t& pitch,
                                SharedPtr<IMemoryBlock>& block) = 0;
    // Row y starts at offset + y × pitch.
    virtual Result allocPitchedWithOffset(std::uint64_t widthBytes, std::uint64_t rows, std::uint64_t& pitch,
                                          std::uint64_t& offset, SharedPtr<IMemoryBlock>& block) = 0;
    // Blocks go with their last SharedPtr; the library's allocators accept and ignore this.
    virtual Result free(SharedPtr<IMemoryBlock> block) = 0;
    virtual Result releaseCache() = 0;
};

// Where a device's work is queued. Safe from any thread.
class ULVO_SDK_API ICommandQueue : public IObject {
public:
    virtual Types::UUID platformId() const = 0;
};

namespace Cpu {
// interfaceId() "353ffc1d-3e6b-4075-9462-b38db743cd1d". Every CPU queue shares the process
// executor.
class ULVO_SDK_API IQueueProvider : public ICommandQueue {
public:
    // Valid while the queue lives.
    virtual Threading::ITaskExecutor* taskExecutor() = 0;
};
ULVO_SDK_API Types::UUID queueProviderInterfaceId() noexcept;
} // namespace Cpu

namespace Metal {
// interfaceId() "e90aede1-9cb0-4142-94cb-44eb2a9f9f21". Both objects are valid while the
// queue lives.
class ULVO_SDK_API IQueueProvider : public ICommandQueue {
public:
    virtual MTL::CommandQueue* commandQueue() = 0;
    virtual MTL::Device* device() = 0;
};
ULVO_SDK_API Types::UUID queueProviderInterfaceId() noexcept;
} // namespace Metal

// Allocator flags the device accepts (their meaning is the device's; the CPU ignores them).
constexpr std::uint64_t kRenderMemory = 0x80000000ull;
constexpr std::uint64_t kHostMemory = 0xC0000000ull;
constexpr std::uint64_t kCpuMemory = 0x100000000ull;

class ULVO_SDK_API IDevice : public IObject {
public:
    virtual const char* name() const = 0;
    virtual Types::UUID platformId() const = 0;
    virtual Result createCommandQueue(SharedPtr<ICommandQueue>& queue) = 0;
    // Memory of the device's platform.
    virtual Result createMemoryAllocator(std::uint64_t flags, SharedPtr<IMemoryAllocator>& allocator) = 0;
    // CPU memory the device can use directly.
    virtual Result createHostMemoryAllocator(std::uint64_t flags, SharedPtr<IMemoryAllocator>& allocator) = 0;
    // Sets every byte of the block to value. CPU: done on return, future empty. Metal: a blit
    // on the queue (a Metal queue of this device); future reports its end.
    virtual Result fill(IMemoryBlock& block, std::uint8_t value, ICommandQueue* queue,
                        SharedPtr<ITaskFuture>& future) = 0;
};

// The 56-byte record deviceInfo fills.
struct DeviceInfo {
    char name[32];              // zero-terminated
    std::uint64_t memoryBytes;  // memory the device can use
    std::uint8_t softwareDevice; // 1: a host emulation of the platform
    std::uint8_t reserved[15];
};
static_assert(sizeof(DeviceInfo) == 56);

// Thread-safe. Devices need initialize().
class ULVO_SDK_API IDeviceManager {
public:
    virtual bool isPlatformAvailable(const Types::UUID& platform) const = 0;
    virtual std::uint32_t deviceCount(const Types::UUID& platform) const = 0;
    virtual Result deviceInfo(const Types::UUID& platform, std::uint32_t index, DeviceInfo& info) const = 0;
    virtual Result createDevice(const Types::UUID& platform, std::uint32_t index, SharedPtr<IDevice>& device) = 0;
    // Metal: native is an MTL::Device*, which the device retains. CPU: native is ignored.
    virtual Result createDeviceFromNative(const Types::UUID& platform, void* native, std::uint32_t index,
                                          SharedPtr<IDevice>& device) = 0;

protected:
    virtual ~IDeviceManager() = default;
};

} // namespace UlvoImageSdk::Platform

namespace UlvoImageSdk {
// The process's device manager; lives as long as the process.
ULVO_SDK_API Platform::IDeviceManager& deviceManager();
} // namespace UlvoImageSdk
