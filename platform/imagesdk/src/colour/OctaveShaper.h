#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <functional>

#include "colour/TablePairs.h"

namespace UlvoImageSdk::Colour {

// A function of light sampled 128 times per octave over [2^-23, 2^9) and read with linear
// interpolation, indexed by the bits of the float (so steps follow the magnitude: right for
// power and log curves). Below 2^-23 the chord from f(0) (negatives: their own slope, 0 clamps
// to f(0)); from 2^9 up, f(2^9).
class OctaveShaper {
public:
    static constexpr std::uint32_t kSegments = 4096;
    static constexpr std::uint32_t kFirstBits = 104u << 23; // 2^-23
    static constexpr std::uint32_t kEndBits = 136u << 23;   // 2^9

    OctaveShaper() = default;
    // negativeSlope: df/dx for x < 0.
    OctaveShaper(const std::function<double(double)>& f, double negativeSlope);

    float operator()(float x) const
    {
        // Branch-free, so loops over it vectorise: both results are formed, one is chosen.
        const std::uint32_t above = std::bit_cast<std::uint32_t>(x) - kFirstBits;
        const bool inTable = x >= kLo; // false for NaN
        const std::uint32_t segment = above >> 16;
        const std::uint32_t i = inTable ? (segment < kSegments ? segment : kSegments) : 0;
        const float f = i < kSegments ? float(above & 0xFFFFu) * (1.0f / 65536.0f) : 0.0f;
        // A signed 32-bit index (i is at most kSegments): vector loops gather with 32-bit lanes.
        const float* t = mTable.data();
        const std::int32_t j = static_cast<std::int32_t>(i);
        const float fromTable = t[j] + f * (t[j + 1] - t[j]);
        const float slope = x > 0.0f ? mChord : mNegativeSlope;
        const float nearZero = mAtZero + (x == x ? x * slope : 0.0f);
        return inTable ? fromTable : nearZero;
    }

#if defined(__AVX2__)
    // Eight values at once, lane by lane the same operations as operator().
    __m256 operator()(__m256 x) const
    {
        const __m256i above = _mm256_sub_epi32(_mm256_castps_si256(x), _mm256_set1_epi32(std::int32_t(kFirstBits)));
        const __m256 inTable = _mm256_cmp_ps(x, _mm256_set1_ps(kLo), _CMP_GE_OQ);
        const __m256i capped = _mm256_min_epu32(_mm256_srli_epi32(above, 16), _mm256_set1_epi32(kSegments));
        const __m256i i = _mm256_and_si256(capped, _mm256_castps_si256(inTable));
        const __m256i inner = _mm256_cmpgt_epi32(_mm256_set1_epi32(kSegments), i);
        const __m256 fraction = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(above, _mm256_set1_epi32(0xFFFF))),
            _mm256_set1_ps(1.0f / 65536.0f));
        const __m256 f = _mm256_and_ps(fraction, _mm256_castsi256_ps(inner));
        __m256 t0, t1;
        readTablePairs(mTable.data(), i, t0, t1);
        const __m256 fromTable = _mm256_add_ps(t0, _mm256_mul_ps(f, _mm256_sub_ps(t1, t0)));
        const __m256 slope = _mm256_blendv_ps(_mm256_set1_ps(mNegativeSlope), _mm256_set1_ps(mChord),
            _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_GT_OQ));
        const __m256 ordered = _mm256_cmp_ps(x, x, _CMP_EQ_OQ);
        const __m256 nearZero
            = _mm256_add_ps(_mm256_set1_ps(mAtZero), _mm256_and_ps(_mm256_mul_ps(x, slope), ordered));
        return _mm256_blendv_ps(nearZero, fromTable, inTable);
    }
#endif

private:
    static constexpr float kLo = 1.0f / 8388608.0f;
    float mAtZero = 0.0f;
    float mChord = 0.0f;
    float mNegativeSlope = 0.0f;
    // One entry past the end, so the last point reads a neighbour.
    std::array<float, kSegments + 2> mTable{};
};

} // namespace UlvoImageSdk::Colour
