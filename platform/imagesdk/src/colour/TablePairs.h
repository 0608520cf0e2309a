#pragma once

#if defined(__AVX2__)
#include <immintrin.h>

#include "core/LaneWords.h"

#include <cstdint>

namespace UlvoImageSdk::Colour {

// For eight table indices, the entries at i and i + 1 (t0, t1). Each lane's pair is one 8-byte
// load: on the machines we measured that is faster than two gathers.
inline void readTablePairs(const float* table, __m256i i, __m256& t0, __m256& t1)
{
    std::uint32_t at[8];
    UlvoImageSdk::detail::laneWords(i, at);
    const auto pair = [table](__m128 into, std::uint32_t j, bool high) {
        const auto* p = reinterpret_cast<const __m64*>(table + j);
        return high ? _mm_loadh_pi(into, p) : _mm_loadl_pi(into, p);
    };
    const __m128 zero = _mm_setzero_ps();
    const __m128 p01 = pair(pair(zero, at[0], false), at[1], true); // t0[0] t1[0] t0[1] t1[1]
    const __m128 p23 = pair(pair(zero, at[2], false), at[3], true);
    const __m128 p45 = pair(pair(zero, at[4], false), at[5], true);
    const __m128 p67 = pair(pair(zero, at[6], false), at[7], true);
    const __m256 low = _mm256_insertf128_ps(_mm256_castps128_ps256(p01), p45, 1);
    const __m256 high = _mm256_insertf128_ps(_mm256_castps128_ps256(p23), p67, 1);
    t0 = _mm256_shuffle_ps(low, high, 0x88);
    t1 = _mm256_shuffle_ps(low, high, 0xDD);
}

} // namespace UlvoImageSdk::Colour
#endif
