#pragma once

#if defined(__AVX2__)
#include <immintrin.h>

#include <cstdint>

namespace UlvoImageSdk::Colour {

// For eight table indices, the entries at i and i + 1 (t0, t1). Each lane's pair is one 8-byte
// load: on the machines we measured that is faster than two gathers.
inline void readTablePairs(const float* table, __m256i i, __m256& t0, __m256& t1)
{
    // The indices are stored once and read back two to a 64-bit load (the high one by a shift),
    // instead of moved out of the vector lane by lane: those moves all wait on the one shuffle port
    // the pair loads need too, and four loads leave more room for the pair loads than eight.
    alignas(32) std::uint64_t stored[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(stored), i);
    const std::uint64_t* at = stored;
    asm("" : "+r"(at) : "m"(stored));
    std::uint32_t idx[8];
    for (int k = 0; k < 4; ++k) {
        const std::uint64_t q = at[k];
        idx[2 * k] = static_cast<std::uint32_t>(q);
        idx[2 * k + 1] = static_cast<std::uint32_t>(q >> 32);
    }
    const auto pair = [table](__m128 into, std::uint32_t j, bool high) {
        const auto* p = reinterpret_cast<const __m64*>(table + j);
        return high ? _mm_loadh_pi(into, p) : _mm_loadl_pi(into, p);
    };
    const __m128 zero = _mm_setzero_ps();
    const __m128 p01 = pair(pair(zero, idx[0], false), idx[1], true); // t0[0] t1[0] t0[1] t1[1]
    const __m128 p23 = pair(pair(zero, idx[2], false), idx[3], true);
    const __m128 p45 = pair(pair(zero, idx[4], false), idx[5], true);
    const __m128 p67 = pair(pair(zero, idx[6], false), idx[7], true);
    const __m256 low = _mm256_insertf128_ps(_mm256_castps128_ps256(p01), p45, 1);
    const __m256 high = _mm256_insertf128_ps(_mm256_castps128_ps256(p23), p67, 1);
    t0 = _mm256_shuffle_ps(low, high, 0x88);
    t1 = _mm256_shuffle_ps(low, high, 0xDD);
}

} // namespace UlvoImageSdk::Colour
#endif
