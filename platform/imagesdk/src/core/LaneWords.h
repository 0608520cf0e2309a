#pragma once

// The eight 32-bit lanes of a vector as integers in general registers. Usable from code built
// for AVX2 and from functions marked for it.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include <cstdint>

namespace UlvoImageSdk::detail {

// Four 64-bit moves out of the vector, each split by a shift. A vector stored and read back as
// 32-bit words instead makes every read wait for the store to complete on some processors (AMD
// Zen 4), and that wait lay on the chain of each table read that the words index.
[[gnu::target("avx2")]] inline void laneWords(__m256i v, std::uint32_t (&out)[8])
{
    const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
    const auto q0 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(lo));
    const auto q1 = static_cast<std::uint64_t>(_mm_extract_epi64(lo, 1));
    const auto q2 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(hi));
    const auto q3 = static_cast<std::uint64_t>(_mm_extract_epi64(hi, 1));
    const std::uint64_t q[4] = {q0, q1, q2, q3};
    for (int k = 0; k < 4; ++k) {
        out[2 * k] = static_cast<std::uint32_t>(q[k]);
        out[2 * k + 1] = static_cast<std::uint32_t>(q[k] >> 32);
    }
}

} // namespace UlvoImageSdk::detail
#endif
