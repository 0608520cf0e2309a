#pragma once

#include <cstdint>

namespace DalvLib {

// Sample layout of pictures.
enum class PixelFormat : std::uint8_t {
    None = 0,
    MonochromeUShort = 1,
    MonochromeFloat = 2,
    BayerGrbgUShort = 3,
    BayerGbrgUShort = 4,
    BayerBggrUShort = 5,
    BayerRggbUShort = 6,
    RgbaUShortInterleaved = 7,
    RgbaFloatInterleaved = 8,
    RgbUShortInterleaved = 9,
    RgbFloatInterleaved = 10,
    AYCbCrUShortInterleaved = 11,
};

} // namespace DalvLib
