#pragma once

#include "DalvAnalysis/LumaWeights.h"
#include "DalvAnalysis/Measurement.h"

#include <array>
#include <cstdint>
#include <limits>

namespace DalvAnalysis {

// Per channel (R, G, B, luma) the lowest and highest 10-bit code, the sum of the codes and how many pixels have
// the top and the bottom code: the statistics of every pixel without their histogram.
struct CodeSums {
    std::array<std::uint32_t, kChannels> min{};
    std::array<std::uint32_t, kChannels> max{};
    std::array<std::uint64_t, kChannels> sum{};
    std::array<std::uint64_t, kChannels> top{};
    std::array<std::uint64_t, kChannels> bottom{};

    CodeSums() { min.fill(std::numeric_limits<std::uint32_t>::max()); }

    void add(std::size_t channel, std::uint32_t code)
    {
        min[channel] = code < min[channel] ? code : min[channel];
        max[channel] = code > max[channel] ? code : max[channel];
        sum[channel] += code;
        top[channel] += code == kTopCode ? 1 : 0;
        bottom[channel] += code == 0 ? 1 : 0;
    }

    void merge(const CodeSums& other)
    {
        for (std::size_t c = 0; c < kChannels; ++c) {
            min[c] = other.min[c] < min[c] ? other.min[c] : min[c];
            max[c] = other.max[c] > max[c] ? other.max[c] : max[c];
            sum[c] += other.sum[c];
            top[c] += other.top[c];
            bottom[c] += other.bottom[c];
        }
    }
};

// The first count / 4 * 4 pixels of a row of 16-bit RGBA samples into sums, codes and luma as countRowU16Avx2
// computes them; returns how many pixels it took. Only where avx2Present().
std::uint32_t sumRowU16Avx2(const std::uint16_t* p, std::uint32_t count, const double unitWeights[3], CodeSums& sums);

// The same for float pixels, as countRowF32Avx2 reads them.
std::uint32_t sumRowF32Avx2(const float* p, std::uint32_t count, std::uint32_t stride, std::uint32_t gOffset,
    std::uint32_t bOffset, const LumaWeights& weights, CodeSums& sums);

// True when the processor has AVX-512 Foundation and its byte and word instructions (asked once).
bool avx512Present();

// As sumRowF32Avx2, the first count / 16 * 16 pixels of packed RGB (stride 3) or monochrome (stride 1) rows,
// sixteen a step, for weights whose magnitudes add up to at most 3; returns how many pixels it took (none for
// other rows or weights). Only where avx512Present().
std::uint32_t sumRowF32Avx512(const float* p, std::uint32_t count, std::uint32_t stride, std::uint32_t gOffset,
    std::uint32_t bOffset, const LumaWeights& weights, CodeSums& sums);

} // namespace DalvAnalysis
