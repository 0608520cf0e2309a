#pragma once

#include <cstdint>

namespace UlvoImageSdk::Transform::detail {

// One row of samples at full size: acc[i] += the code cur[i] averaged with the codes of the earlier
// frames (earlier[0 .. history - 1], history at most kTemporalFrames) that lie within the threshold.
void accumulateFullRow(const std::uint16_t* cur, const std::uint16_t* const* earlier, std::uint32_t history,
    std::uint32_t samples, float* acc);

} // namespace UlvoImageSdk::Transform::detail
