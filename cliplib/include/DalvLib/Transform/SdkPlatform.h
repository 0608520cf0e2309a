#pragma once

#include <UlvoImageSdk/Types.h>

#include <cstdint>

namespace DalvLib::Sdk {

// Conversions between the library's platform numbers (0 none, 1 CPU, 2 OpenCL, 3 Metal, 4 CUDA)
// and the image SDK's platform identifiers.
class SdkPlatform {
public:
    // 0: ErrorValue INVALID_VALUE "No Platform"; above 4: NOT_IMPLEMENTED "Unknown Platform".
    static UlvoImageSdk::Types::UUID toSdkPlatformId(std::uint8_t platform);
    // An identifier of none of the four platforms: NOT_IMPLEMENTED "Unknown SDK Platform".
    static std::uint8_t toLibraryPlatform(const UlvoImageSdk::Types::UUID& platformId);
};

} // namespace DalvLib::Sdk
