#pragma once

#include <cstdint>

namespace DalvLib::Metadata {

// Codec of a clip's pictures (clip-info set).
enum class VideoCodec : std::uint8_t {
    AppleProRes422 = 0,
    AppleProRes422HQ = 1,
    AppleProRes422LT = 2,
    AppleProRes422Proxy = 3,
    AppleProRes4444 = 4,
    AppleProRes4444XQ = 5,
    UlvocoreCbeStandardProfile = 6,
    UlvocoreVbeStandardProfile = 7,
    UlvorawVrx = 8,
    UlvorawUncompressed = 9,
};

} // namespace DalvLib::Metadata
