#pragma once

#include "DalvAnalysis/Measurement.h"

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace DalvAnalysis {

// codeOf of four doubles: not-a-number and values up to 0 give 0, values from 1 the top code. No fused
// multiply-add, so the rounding is the scalar code's.
__attribute__((target("avx2"))) inline __m128i codesOf(__m256d v)
{
    v = _mm256_max_pd(v, _mm256_setzero_pd()); // not-a-number gives the second operand
    v = _mm256_min_pd(v, _mm256_set1_pd(1.0));
    v = _mm256_add_pd(_mm256_mul_pd(v, _mm256_set1_pd(double(kTopCode))), _mm256_set1_pd(0.5));
    return _mm256_cvttpd_epi32(v);
}

// round(v * 1023 / 65535) of eight 16-bit samples: x / 65535 with x = v * 1023 + 32767 < 2^26, which is
// (x + (x >> 16) + 1) >> 16 there (every sample checked by the tests).
__attribute__((target("avx2"))) inline __m256i sixteenBitCodesOf(__m256i v)
{
    const __m256i x = _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(v, 10), v), _mm256_set1_epi32(32767));
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(x, _mm256_srli_epi32(x, 16)), _mm256_set1_epi32(1)), 16);
}

// Four RGBA pixels of 16-bit samples, channel by channel in 32-bit lanes: rg R0-R3 G0-G3, ba B0-B3 A0-A3.
struct FourSamples {
    __m256i rg, ba;
};
__attribute__((target("avx2"))) inline FourSamples fourSamplesOf(__m256i pixels)
{
    // Within each 128-bit half two pixels R G B A become R R G G B B A A; the halves' 32-bit pairs then
    // interleave into R0-R3 G0-G3 | B0-B3 A0-A3.
    const __m256i byChannel = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2,
        3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m256i v
        = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pixels, byChannel), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    return {_mm256_cvtepu16_epi32(_mm256_castsi256_si128(v)), _mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1))};
}

// The luma codes of four pixels' samples: the weighted sum in double, rounded and held to the codes.
struct SampleWeights {
    __m256d r, g, b;
};
__attribute__((target("avx2"))) inline SampleWeights sampleWeightsOf(const double unitWeights[3])
{
    return {_mm256_set1_pd(unitWeights[0]), _mm256_set1_pd(unitWeights[1]), _mm256_set1_pd(unitWeights[2])};
}
__attribute__((target("avx2"))) inline __m128i lumaCodesOf(const FourSamples& s, const SampleWeights& w)
{
    const __m256d r = _mm256_cvtepi32_pd(_mm256_castsi256_si128(s.rg));
    const __m256d g = _mm256_cvtepi32_pd(_mm256_extracti128_si256(s.rg, 1));
    const __m256d b = _mm256_cvtepi32_pd(_mm256_castsi256_si128(s.ba));
    __m256d luma = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(w.r, r), _mm256_mul_pd(w.g, g)), _mm256_mul_pd(w.b, b));
    luma = _mm256_min_pd(_mm256_max_pd(_mm256_add_pd(luma, _mm256_set1_pd(0.5)), _mm256_setzero_pd()),
        _mm256_set1_pd(double(kTopCode)));
    return _mm256_cvttpd_epi32(luma);
}

// The channels of four float pixels from p (stride floats apart, green and blue at their offsets): packed
// RGB and single-channel rows by shuffles, any other layout by gathers of the pixels' own samples.
struct FourPixels {
    __m128 r, g, b;
};
__attribute__((target("avx2"))) inline FourPixels fourPixelsAt(const float* p, std::uint32_t stride,
    std::uint32_t gOffset, std::uint32_t bOffset, __m128i ri, __m128i gi, __m128i bi)
{
    if (stride == 3 && gOffset == 1 && bOffset == 2) {
        // r0 g0 b0 r1 | g1 b1 r2 g2 | b2 r3 g3 b3 into the three channels.
        const __m128 x0 = _mm_loadu_ps(p);
        const __m128 x1 = _mm_loadu_ps(p + 4);
        const __m128 x2 = _mm_loadu_ps(p + 8);
        return {_mm_shuffle_ps(x0, _mm_shuffle_ps(x1, x2, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 3, 0)),
            _mm_shuffle_ps(_mm_shuffle_ps(x0, x1, _MM_SHUFFLE(0, 0, 1, 1)),
                _mm_shuffle_ps(x1, x2, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0)),
            _mm_shuffle_ps(_mm_shuffle_ps(x0, x1, _MM_SHUFFLE(1, 1, 2, 2)), x2, _MM_SHUFFLE(3, 0, 2, 0))};
    }
    if (stride == 1 && gOffset == 0 && bOffset == 0) {
        const __m128 v = _mm_loadu_ps(p);
        return {v, v, v};
    }
    return {_mm_i32gather_ps(p, ri, 4), _mm_i32gather_ps(p, gi, 4), _mm_i32gather_ps(p, bi, 4)};
}

} // namespace DalvAnalysis

#endif
