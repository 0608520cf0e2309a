#pragma once

#include <cstdint>
#include <vector>

namespace DalvTest {

// The synthetic test scene as 'y416' pixels (A, Y', Cb, Cr; 16-bit video range, BT.709 matrix,
// opaque alpha), rows of bytesPerRow bytes (at least width x 8). With `zonePlate` a circular zone
// plate is laid over it, fine detail that makes the codec work.
std::vector<std::uint8_t> y416Scene(std::uint32_t width, std::uint32_t height, std::uint64_t frame,
                                    std::uint32_t bytesPerRow = 0, bool zonePlate = false);

// PSNR in dB of the 10-bit codes of Y' (every pixel) and Cb, Cr (every pixel, or the even columns
// when `halfChroma`) between two 'y416' images of the same size.
double y416Psnr(const std::uint8_t* a, std::uint32_t pitchA, const std::uint8_t* b, std::uint32_t pitchB,
                std::uint32_t width, std::uint32_t height, bool halfChroma);

} // namespace DalvTest
