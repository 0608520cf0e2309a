#pragma once

#include <cstdint>
#include <string>

namespace DalvLib {

// Resamples a tightly packed image of 8-byte pixels (four native-order 16-bit components) with a
// Lanczos-3 filter. Components 1 to 3 are resampled and clamped to 0..65535; component 0 is written 0.
// The destination holds dstWidth * dstHeight * 8 bytes. Rows are split across the default pool;
// blocks until done; must not be called from a task of that pool.
void scaleImage(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t srcWidth, std::uint32_t srcHeight,
                std::uint32_t dstWidth, std::uint32_t dstHeight);

// Version text of the image SDK the library is built against.
std::string imageSdkVersion();

} // namespace DalvLib
