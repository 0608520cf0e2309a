#pragma once

#include "DalvAnalysis/LumaWeights.h"
#include "DalvAnalysis/Measurement.h"

#include <array>
#include <cstdint>

namespace DalvAnalysis {

// 32-bit counts of one band: two copies (pixels take them in turn, so a run of equal pixels does not wait on
// its own increments), each of four channels of 1024 codes. The channels lie kChannelStride counts apart, not
// 1024, so the counts of equal codes of two channels (a grey pixel) do not alias in the cache's 4 KiB sets.
constexpr std::size_t kChannelStride = kCodes + 16;
constexpr std::size_t kCopyStride = kChannels * kChannelStride;
constexpr std::size_t kBandCounts = 2 * kCopyStride;
using ChannelBins = std::array<std::uint32_t, kBandCounts>;

// True when the processor has AVX2 (asked once).
bool avx2Present();

// Counts the first count / 4 * 4 pixels of a row of 16-bit RGBA samples into bins, pixels taking the copies in
// turn (four equal pixels count at once); returns how many pixels it counted. unitWeights: the luma weights per 16-bit unit, in codes (weight * 1023 / 65535).
// Luma in double as LumaU16::exact computes it. Only where avx2Present().
std::uint32_t countRowU16Avx2(
    const std::uint16_t* p, std::uint32_t count, const double unitWeights[3], ChannelBins& bins);

// The same for float pixels stride floats apart, green and blue at gOffset and bOffset from red; codes as
// codeOf computes them, luma the weighted sum in double.
std::uint32_t countRowF32Avx2(const float* p, std::uint32_t count, std::uint32_t stride, std::uint32_t gOffset,
    std::uint32_t bOffset, const LumaWeights& weights, ChannelBins& bins);

// The luma codes alone of the first count / 4 * 4 pixels of a row of 16-bit RGBA samples, as countRowU16Avx2
// computes them, the pixels of each four taking the four copies of bins in turn (copyStride counts apart);
// returns how many pixels it counted. Only where avx2Present().
std::uint32_t countLumaRowU16Avx2(const std::uint16_t* p, std::uint32_t count, const double unitWeights[3],
    std::uint32_t* bins, std::size_t copyStride);

// Every step-th of the first pixels of a row of floats (as countRowF32Avx2 reads them) into 16-bit RGBA, as
// the sampled copy holds them (each sample clamped to 0..1, times 65535, plus 0.5, in float; alpha 65535):
// count / 8 * 8 of the count pixels taken; returns how many. readable: the floats that may be read from p (packed
// RGB pixels are loaded four floats at a time where that stays within them). Only where avx2Present() and
// step * stride < 2^27.
std::uint32_t copyRowF32Avx2(const float* p, std::uint32_t count, std::uint32_t step, std::uint32_t stride,
    std::uint32_t gOffset, std::uint32_t bOffset, std::uint16_t* out, std::uint64_t readable);

} // namespace DalvAnalysis
