/*
 * Answers which platforms have a device, describes a device and creates device objects. Requests
 * go through checkDevice first, which turns an unusable platform or index into an error Result, so
 * the code after it has just the CPU and Metal cases left. The default Metal device is shared
 * state: it is made on first need under a mutex and then handed to deviceInfo and to each
 * MetalDevice created without a native device. Output arguments are written after the checks have
 * passed.
 */
#include "platform/DeviceManager.h"

#include "UlvoImageSdk/Lifetime.h"
#include "platform/CpuDevice.h"
#include "platform/MetalDevice.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>

namespace UlvoImageSdk {

namespace Platform::detail {

namespace {

// Gives 0 when either sysconf query fails or reports nothing, so a -1 is never converted into a
// huge unsigned size.
std::uint64_t physicalMemoryBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

bool isKnown(const Types::UUID& platform)
{
    return platform == Cpu::platformId() || platform == Metal::platformId() || platform == Cuda::platformId() ||
           platform == OpenCl::platformId();
}

} // namespace

bool DeviceManager::isPlatformAvailable(const Types::UUID& platform) const
{
    return platform == Cpu::platformId() || platform == Metal::platformId();
}

std::uint32_t DeviceManager::deviceCount(const Types::UUID& platform) const
{
    return isPlatformAvailable(platform) ? 1 : 0;
}

// The order of the tests decides the error: an id that is none of the four known ones is
// InvalidArgument, while CUDA and OpenCL are known but Unsupported. With a count of 1, index 0
// passes and index 1 is refused.
Result DeviceManager::checkDevice(const Types::UUID& platform, std::uint32_t index) const
{
    if (!isKnown(platform)) {
        return Result(ErrorCode::InvalidArgument, std::string("unknown platform ") + platform.toString().data());
    }
    if (!isPlatformAvailable(platform)) {
        return Result(ErrorCode::Unsupported, "platform not available");
    }
    if (index >= deviceCount(platform)) {
        return Result(ErrorCode::Index, "device index " + std::to_string(index) + " out of range (" +
                                            std::to_string(deviceCount(platform)) + " device)");
    }
    return Result::success();
}

Result DeviceManager::deviceInfo(const Types::UUID& platform, std::uint32_t index, DeviceInfo& info) const
{
    if (Result r = checkDevice(platform, index); !r) {
        return r;
    }
    // The zero fill also terminates the name: the copy below stops one byte short of the array, so
    // a longer name is cut and still ends in a zero byte.
    std::memset(&info, 0, sizeof info);
    const bool cpu = platform == Cpu::platformId();
    const std::string name = cpu ? "CPU" : metalDevice()->name();
    std::memcpy(info.name, name.data(), std::min(name.size(), sizeof info.name - 1));
    info.memoryBytes = physicalMemoryBytes();
    info.softwareDevice = cpu ? 0 : 1;
    return Result::success();
}

MTL::Ref<MTL::Device> DeviceManager::metalDevice() const
{
    // The lock covers both test and creation, so two threads asking at once cannot make two
    // devices. The caller gets its own reference, taken while the lock is held.
    std::lock_guard lock(mMutex);
    if (!mMetal) {
        mMetal = MTL::Ref<MTL::Device>::adopt(MTL::Device::createSystemDefaultDevice());
    }
    return mMetal;
}

Result DeviceManager::createDevice(const Types::UUID& platform, std::uint32_t index, SharedPtr<IDevice>& device)
{
    return createDeviceFromNative(platform, nullptr, index, device);
}

// A null native device selects the default Metal device, which is how createDevice uses this. For
// the CPU platform the native pointer is ignored.
Result DeviceManager::createDeviceFromNative(const Types::UUID& platform, void* native, std::uint32_t index,
                                             SharedPtr<IDevice>& device)
{
    if (!isInitialized()) {
        return Result(ErrorCode::MissingData, "createDevice: UlvoImageSdk is not initialized");
    }
    if (Result r = checkDevice(platform, index); !r) {
        return r;
    }
    SharedPtr<IDevice> made;
    if (platform == Cpu::platformId()) {
        made = SharedPtr<IDevice>(new (std::nothrow) CpuDevice);
    } else {
        // The caller keeps its own reference to the native device, so this takes an additional one
        // instead of adopting it.
        MTL::Ref<MTL::Device> metal =
            native ? MTL::Ref<MTL::Device>::retained(static_cast<MTL::Device*>(native)) : metalDevice();
        made = SharedPtr<IDevice>(new (std::nothrow) MetalDevice(std::move(metal)));
    }
    if (!made) {
        return Result(ErrorCode::OutOfMemory, "createDevice: out of memory");
    }
    device = std::move(made);
    return Result::success();
}

} // namespace Platform::detail

Platform::IDeviceManager& deviceManager()
{
    static auto* manager = new Platform::detail::DeviceManager; // never destroyed: devices may outlive statics
    return *manager;
}

} // namespace UlvoImageSdk
