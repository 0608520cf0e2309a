/*
 * Takes one row of accumulated codes through scaling, linearisation, a 3x3 matrix and the log
 * curve. With AVX2 it works on eight pixels at a time and the scalar loop finishes the rest;
 * otherwise the scalar loop does the whole row. The unnamed namespace keeps the linker from
 * merging copies built with different instruction sets, which could put AVX2 code into the
 * baseline runner.
 */
#pragma once

// The row kernel, compiled once per instruction set: each including file gets its own copy.
#include "core/RgbWeave.h"
#include "transform/coredecoder/CoreColourRow.h"

#include <cstddef>

namespace UlvoImageSdk::Transform::detail {

namespace {

void colourRowFor(const float* acc, float k, const float* m, const Colour::UniformShaper& toLinear,
    const Colour::OctaveShaper& toLog, float* dst, std::uint32_t w, bool reverse)
{
    std::uint32_t x = 0;
#if defined(__AVX2__)
    const __m256 scale = _mm256_set1_ps(k);
    for (; x + 8 <= w; x += 8) {
        __m256 r, g, b;
        UlvoImageSdk::detail::unweave3(acc + 3 * std::size_t(x), r, g, b);
        const __m256 lr = toLinear(_mm256_mul_ps(r, scale));
        const __m256 lg = toLinear(_mm256_mul_ps(g, scale));
        const __m256 lb = toLinear(_mm256_mul_ps(b, scale));
        // i is the first index of a matrix row, m being row-major. The products are added in the
        // scalar loop's order, since the order of float additions can change the result.
        const auto row = [&](int i) {
            return toLog(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(m[i]), lr),
                                           _mm256_mul_ps(_mm256_set1_ps(m[i + 1]), lg)),
                _mm256_mul_ps(_mm256_set1_ps(m[i + 2]), lb)));
        };
        __m256 outR = row(0), outG = row(3), outB = row(6);
        if (reverse) {
            outR = UlvoImageSdk::detail::reversed8(outR);
            outG = UlvoImageSdk::detail::reversed8(outG);
            outB = UlvoImageSdk::detail::reversed8(outB);
        }
        // A reversed group is mirrored within itself and placed from the far end: with w = 20, x =
        // 0 fills pixels 12..19 and x = 8 fills 4..11, leaving 3..0 to the scalar loop.
        UlvoImageSdk::detail::weave3(outR, outG, outB, dst + 3 * std::size_t(reverse ? w - 8 - x : x));
    }
#endif
    for (; x < w; ++x) {
        const float* a = acc + 3 * std::size_t(x);
        float* o = dst + 3 * std::size_t(reverse ? w - 1 - x : x);
        const float lr = toLinear(a[0] * k), lg = toLinear(a[1] * k), lb = toLinear(a[2] * k);
        o[0] = toLog(m[0] * lr + m[1] * lg + m[2] * lb);
        o[1] = toLog(m[3] * lr + m[4] * lg + m[5] * lb);
        o[2] = toLog(m[6] * lr + m[7] * lg + m[8] * lb);
    }
}

} // namespace

} // namespace UlvoImageSdk::Transform::detail
