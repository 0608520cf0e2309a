#pragma once

#include "Scene.h"

#include <cstdint>
#include <vector>

// Frames of the library's own core coding (see the decoder's CoreCoding.h for the layout).
namespace SdkKit {

// 12-bit log R'G'B' codes of a scene in the camera gamut of the curve (3 Tonra3/Gamvo3,
// 4 Tonra4/Gamvo4).
std::vector<std::uint16_t> corePicture(const Image& scene, std::uint8_t curve);

// A whole frame: header, payload deflated when asked (variable-size clips), CRC-32.
// Throws std::invalid_argument for an odd width or codes that do not fit.
std::vector<std::uint8_t> encodeCoreFrame(const std::vector<std::uint16_t>& codes, std::uint32_t width,
                                          std::uint32_t height, std::uint8_t curve, bool deflate);

// The largest frame encodeCoreFrame makes for the size (exact without deflate).
std::uint64_t coreFrameBytesBound(std::uint32_t width, std::uint32_t height, bool deflate);

} // namespace SdkKit
