/*
 * Chooses and lists compute devices by asking the SDK's device manager anew on each call. Platform
 * numbers are translated to SDK ids first, and a device index is the manager's own numbering
 * within that platform.
 */
#include "Transform/RenderDevices.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Platform.h"
#include "DalvLib/ToString.h"
#include "DalvLib/Transform/SdkPlatform.h"

#include <UlvoImageSdk/Platform.h>

#include <cstring>

namespace DalvLib::Sdk {

std::uint8_t RenderDevices::preferredPlatform()
{
    namespace P = UlvoImageSdk::Platform;
    const P::IDeviceManager& manager = UlvoImageSdk::deviceManager();
    struct Candidate {
        UlvoImageSdk::Types::UUID id;
        std::uint8_t platform;
    };
    // The order is the preference: the first available platform wins.
    for (const Candidate& c : {Candidate{P::Cuda::platformId(), 4}, Candidate{P::Metal::platformId(), 3},
                               Candidate{P::OpenCl::platformId(), 2}}) {
        if (manager.isPlatformAvailable(c.id)) {
            return c.platform;
        }
    }
    return 1;
}

std::int32_t RenderDevices::bestDeviceIndex(std::uint8_t platform)
{
    const UlvoImageSdk::Types::UUID id = SdkPlatform::toSdkPlatformId(platform);
    const UlvoImageSdk::Platform::IDeviceManager& manager = UlvoImageSdk::deviceManager();
    const std::uint32_t count = manager.deviceCount(id);
    std::int32_t best = 0;
    std::uint64_t bestMemory = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        UlvoImageSdk::Platform::DeviceInfo info;
        // The query's result is ignored, so the struct is cleared first: a device whose query
        // writes nothing counts as having no memory and is not chosen.
        std::memset(&info, 0, sizeof info);
        (void)manager.deviceInfo(id, i, info);
        // The strict comparison keeps the lowest index on a tie: hardware devices with 8, 16 and
        // 16 GB give index 1.
        if (info.softwareDevice == 0 && info.memoryBytes > bestMemory) {
            bestMemory = info.memoryBytes;
            best = static_cast<std::int32_t>(i);
        }
    }
    return best;
}

void RenderDevices::listDevices(std::ostream& out, std::uint8_t platform)
{
    const UlvoImageSdk::Types::UUID id = SdkPlatform::toSdkPlatformId(platform);
    UlvoImageSdk::Platform::IDeviceManager& manager = UlvoImageSdk::deviceManager();
    const std::uint32_t count = manager.deviceCount(id);
    out << "'" << ToString(static_cast<Platform>(platform)) << "' platform has " << count
        << " available device(s):\n";
    // Each device is created just to read its name and let go at the end of its turn. A failure
    // throws after the header and the earlier devices have been written.
    for (std::uint32_t i = 0; i < count; ++i) {
        UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IDevice> device;
        const UlvoImageSdk::Result result = manager.createDevice(id, i, device);
        if (!result || !device) {
            DALV_THROW(UNKNOWN_ERROR, "error creating device: " << result.msg());
        }
        out << "Device[" << i << "]: " << device->name() << "\n";
    }
}

} // namespace DalvLib::Sdk
