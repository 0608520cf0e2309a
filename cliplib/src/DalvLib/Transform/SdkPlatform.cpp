/*
 * Translates between the library's platform numbers and the SDK's platform ids, in both
 * directions. The two functions hold the same four pairs, so a platform added to one must be added
 * to the other.
 */
#include "DalvLib/Transform/SdkPlatform.h"

#include "DalvLib/ErrorValue.h"

#include <UlvoImageSdk/Platform.h>

namespace DalvLib::Sdk {

namespace P = UlvoImageSdk::Platform;

UlvoImageSdk::Types::UUID SdkPlatform::toSdkPlatformId(std::uint8_t platform)
{
    switch (platform) {
    case 0:
        // Zero has its own error, INVALID_VALUE, while numbers above 4 give NOT_IMPLEMENTED. The
        // throw also keeps this case from running into the next.
        DALV_THROW(INVALID_VALUE, "No Platform");
    case 1:
        return P::Cpu::platformId();
    case 2:
        return P::OpenCl::platformId();
    case 3:
        return P::Metal::platformId();
    case 4:
        return P::Cuda::platformId();
    default:
        DALV_THROW(NOT_IMPLEMENTED, "Unknown Platform");
    }
}

std::uint8_t SdkPlatform::toLibraryPlatform(const UlvoImageSdk::Types::UUID& platformId)
{
    if (platformId == P::Cpu::platformId()) {
        return 1;
    }
    if (platformId == P::Cuda::platformId()) {
        return 4;
    }
    if (platformId == P::Metal::platformId()) {
        return 3;
    }
    if (platformId == P::OpenCl::platformId()) {
        return 2;
    }
    DALV_THROW(NOT_IMPLEMENTED, "Unknown SDK Platform");
}

} // namespace DalvLib::Sdk
