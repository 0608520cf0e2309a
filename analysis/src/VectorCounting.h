#pragma once

#include "DalvAnalysis/LumaWeights.h"
#include "DalvAnalysis/Measurement.h"

#include <array>
#include <cstdint>

namespace DalvAnalysis {

// 32-bit counts per channel and code, as one band keeps them.
using ChannelBins = std::array<std::array<std::uint32_t, kCodes>, kChannels>;

// True when the processor has AVX2 (asked once).
bool avx2Present();

// Counts the first count / 4 * 4 pixels of a row of 16-bit RGBA samples, pixels taking a and b in turn; returns
// how many pixels it counted. unitWeights: the luma weights per 16-bit unit, in codes (weight * 1023 / 65535).
// Luma in double as LumaU16::exact computes it. Only where avx2Present().
std::uint32_t countRowU16Avx2(
    const std::uint16_t* p, std::uint32_t count, const double unitWeights[3], ChannelBins& a, ChannelBins& b);

// The same for float pixels stride floats apart, green and blue at gOffset and bOffset from red; codes as
// codeOf computes them, luma the weighted sum in double.
std::uint32_t countRowF32Avx2(const float* p, std::uint32_t count, std::uint32_t stride, std::uint32_t gOffset,
    std::uint32_t bOffset, const LumaWeights& weights, ChannelBins& a, ChannelBins& b);

} // namespace DalvAnalysis
