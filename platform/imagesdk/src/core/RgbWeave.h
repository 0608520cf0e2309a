#pragma once

// Eight interleaved rgb float pixels to and from three vectors of one channel each, by shuffles
// only (the values' bits pass unchanged). Usable from code built for AVX2 and from functions
// marked for it.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

namespace UlvoImageSdk::detail {

// r, g and b into 24 interleaved floats at o: each channel permuted once so that every output
// vector is a blend of the three.
[[gnu::target("avx2")]] inline void weave3(__m256 r, __m256 g, __m256 b, float* o)
{
    const __m256 pr = _mm256_permutevar8x32_ps(r, _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5));
    const __m256 pg = _mm256_permutevar8x32_ps(g, _mm256_setr_epi32(5, 0, 3, 6, 1, 4, 7, 2));
    const __m256 pb = _mm256_permutevar8x32_ps(b, _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7));
    _mm256_storeu_ps(o, _mm256_blend_ps(_mm256_blend_ps(pr, pg, 0x92), pb, 0x24));
    _mm256_storeu_ps(o + 8, _mm256_blend_ps(_mm256_blend_ps(pr, pg, 0x24), pb, 0x49));
    _mm256_storeu_ps(o + 16, _mm256_blend_ps(_mm256_blend_ps(pr, pg, 0x49), pb, 0x92));
}

// The inverse of weave3: 24 interleaved floats at in to r, g and b.
[[gnu::target("avx2")]] inline void unweave3(const float* in, __m256& r, __m256& g, __m256& b)
{
    const __m256 a = _mm256_loadu_ps(in), c = _mm256_loadu_ps(in + 8), d = _mm256_loadu_ps(in + 16);
    r = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(a, c, 0x92), d, 0x24),
                                 _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5));
    g = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(a, c, 0x24), d, 0x49),
                                 _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6));
    b = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(a, c, 0x49), d, 0x92),
                                 _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7));
}

// The lanes in reverse order.
[[gnu::target("avx2")]] inline __m256 reversed8(__m256 v)
{
    return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

} // namespace UlvoImageSdk::detail
#endif
