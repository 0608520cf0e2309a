#pragma once

#include "DalvAnalysis/Measurement.h"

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

} // namespace DalvAnalysis

#endif
