#pragma once

#include "UlvoImageSdk/Platform.h"

#include "Metal/Device.h"

#include <mutex>

namespace UlvoImageSdk::Platform::detail {

// One CPU device and one software-Metal device (the process's default Metal device, made
// on first use). CUDA and OpenCL are not available.
class DeviceManager final : public IDeviceManager {
public:
    bool isPlatformAvailable(const Types::UUID& platform) const override;
    std::uint32_t deviceCount(const Types::UUID& platform) const override;
    Result deviceInfo(const Types::UUID& platform, std::uint32_t index, DeviceInfo& info) const override;
    Result createDevice(const Types::UUID& platform, std::uint32_t index, SharedPtr<IDevice>& device) override;
    Result createDeviceFromNative(const Types::UUID& platform, void* native, std::uint32_t index,
                                  SharedPtr<IDevice>& device) override;

private:
    // Refusals shared by the create operations; success when (platform, index) names a device.
    Result checkDevice(const Types::UUID& platform, std::uint32_t index) const;
    MTL::Ref<MTL::Device> metalDevice() const;

    mutable std::mutex mMutex; // guards mMetal
    mutable MTL::Ref<MTL::Device> mMetal;
};

} // namespace UlvoImageSdk::Platform::detail
