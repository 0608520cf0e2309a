#pragma once

#include <cstdint>

namespace UlvoImageSdk::Transform::detail {

// Output rows [firstRow, endRow) of an ow x oh image resampled from src (sw x sh pixels of ch
// floats): a box over the covered pixels along an axis shrunk 2x or more, bilinear otherwise.
// Row y goes to out + y' * outPitch with y' = oh - 1 - y when flipped; flop mirrors columns.
void resampleRows(const float* src, std::uint32_t sw, std::uint32_t sh, std::uint32_t ch, std::uint8_t* out,
                  std::uint64_t outPitch, std::uint32_t ow, std::uint32_t oh, bool flip, bool flop, std::uint32_t firstRow,
                  std::uint32_t endRow);

} // namespace UlvoImageSdk::Transform::detail
