#pragma once

// The tetrahedral lookup of a look's 3D table over planar values, compiled once per instruction set:
// each including file gets its own copy (internal linkage).
#include "transform/look/LookProgram.h"

#include <algorithm>
#include <cstdint>

#if defined(__AVX2__)
#include "core/LaneWords.h"

#include <immintrin.h>
#endif

namespace UlvoImageSdk::Transform::detail {

namespace {

inline float clampUnit(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// a where the mask is all ones, b where it is zero.
inline std::int32_t selectBits(std::int32_t mask, std::int32_t a, std::int32_t b) { return b ^ ((a ^ b) & mask); }

// The three planes are distinct (restrict), so the loop vectorises without overlap checks.
inline void lut3dValues(const LookProgram::Lut3d& lut, float* __restrict red, float* __restrict green,
                        float* __restrict blue, std::uint32_t count)
{
    const std::uint32_t n = lut.n;
    const float last = float(n - 1);
    const float* t = lut.rgb.data();
    // Steps between neighbouring grid points, in floats: red fastest.
    const std::int32_t dr = 3, dg = std::int32_t(3 * n), db = std::int32_t(3 * n * n);
    const std::int32_t top = std::int32_t(n - 2);
    const float w = lut.intensity;
    // Selects instead of branches, so the loop vectorises with gathers; the same arithmetic per value.
    for (std::uint32_t i = 0; i < count; ++i) {
        const float r = clampUnit(red[i]), g = clampUnit(green[i]), b = clampUnit(blue[i]);
        const float xr = r * last, xg = g * last, xb = b * last;
        const std::int32_t ir = std::min(static_cast<std::int32_t>(xr), top);
        const std::int32_t ig = std::min(static_cast<std::int32_t>(xg), top);
        const std::int32_t ib = std::min(static_cast<std::int32_t>(xb), top);
        const float fr = xr - float(ir), fg = xg - float(ig), fb = xb - float(ib);
        // The tetrahedron holding the point: walk from c000 to c111 along the largest fraction first
        // (ties as red, then green, then blue). The fractions in falling order are the largest, the
        // median and the smallest, whichever of equal ones is taken.
        const std::int32_t rg = -std::int32_t(fr > fg), gb = -std::int32_t(fg > fb), rb = -std::int32_t(fr > fb);
        const std::int32_t bg = -std::int32_t(fb > fg), br = -std::int32_t(fb > fr);
        const std::int32_t first = selectBits(rg, selectBits(gb | rb, dr, db), selectBits(bg, db, dg));
        const std::int32_t second
            = selectBits(rg, selectBits(gb, dr + dg, selectBits(rb, dr + db, db + dr)),
                         selectBits(bg, db + dg, selectBits(br, dg + db, dg + dr)));
        const float f1 = std::max(std::max(fr, fg), fb);
        const float f2 = std::max(std::min(fr, fg), std::min(std::max(fr, fg), fb));
        const float f3 = std::min(std::min(fr, fg), fb);
        const std::int32_t o0 = ib * db + ig * dg + ir * dr;
        const std::int32_t o1 = o0 + first, o2 = o0 + second, o3 = o0 + db + dg + dr;
        const float vr = t[o0] + f1 * (t[o1] - t[o0]) + f2 * (t[o2] - t[o1]) + f3 * (t[o3] - t[o2]);
        const float vg = t[o0 + 1] + f1 * (t[o1 + 1] - t[o0 + 1]) + f2 * (t[o2 + 1] - t[o1 + 1])
            + f3 * (t[o3 + 1] - t[o2 + 1]);
        const float vb = t[o0 + 2] + f1 * (t[o1 + 2] - t[o0 + 2]) + f2 * (t[o2 + 2] - t[o1 + 2])
            + f3 * (t[o3 + 2] - t[o2 + 2]);
        red[i] = r + w * (vr - r);
        green[i] = g + w * (vg - g);
        blue[i] = b + w * (vb - b);
    }
}

#if defined(__AVX2__)
// The same lookup eight values at a time, lane by lane the same operations (the same bits), with
// each corner's three channels read by one 16-byte load per pixel and transposed, instead of one
// gather per corner and channel. The last corner is read from one float before it: it is never
// the table's first entry, and so no load reaches past the table's end. The pixels past the last
// whole group of eight go through lut3dValues.
inline void lut3dValuesByLoads(const LookProgram::Lut3d& lut, float* __restrict red, float* __restrict green,
                               float* __restrict blue, std::uint32_t count)
{
    const std::uint32_t n = lut.n;
    if (n < 2 || lut.rgb.size() < std::size_t(3) * n * n * n) {
        return lut3dValues(lut, red, green, blue, count);
    }
    const float* t = lut.rgb.data();
    const std::int32_t dr = 3, dg = std::int32_t(3 * n), db = std::int32_t(3 * n * n);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), last = _mm256_set1_ps(float(n - 1));
    const __m256i top = _mm256_set1_epi32(std::int32_t(n - 2));
    const __m256i vdr = _mm256_set1_epi32(dr), vdg = _mm256_set1_epi32(dg), vdb = _mm256_set1_epi32(db);
    const __m256i vdrg = _mm256_set1_epi32(dr + dg), vdrb = _mm256_set1_epi32(dr + db), vdbr = _mm256_set1_epi32(db + dr),
                  vdbg = _mm256_set1_epi32(db + dg), vdgb = _mm256_set1_epi32(dg + db), vdgr = _mm256_set1_epi32(dg + dr);
    const __m256i vall = _mm256_set1_epi32(db + dg + dr);
    const __m256 w = _mm256_set1_ps(lut.intensity);
    // a where the mask is set, b elsewhere, as selectBits.
    const auto select = [](__m256i mask, __m256i a, __m256i b) {
        return _mm256_xor_si256(b, _mm256_and_si256(_mm256_xor_si256(a, b), mask));
    };
    const auto greater = [](__m256 a, __m256 b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_GT_OQ)); };
    // One corner's channels for the eight pixels at offsets at[0 .. 8) (shifted: read from one float before).
    const auto corner = [t](const std::uint32_t* at, bool shifted, __m256& r, __m256& g, __m256& b) {
        const float* base = shifted ? t - 1 : t;
        const auto pair = [&](int j) {
            return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(base + at[j])), _mm_loadu_ps(base + at[j + 4]), 1);
        };
        const __m256 a0 = pair(0), a1 = pair(1), a2 = pair(2), a3 = pair(3);
        const __m256 lo01 = _mm256_unpacklo_ps(a0, a1), hi01 = _mm256_unpackhi_ps(a0, a1);
        const __m256 lo23 = _mm256_unpacklo_ps(a2, a3), hi23 = _mm256_unpackhi_ps(a2, a3);
        if (shifted) { // lanes: - r g b
            r = _mm256_shuffle_ps(lo01, lo23, 0xEE);
            g = _mm256_shuffle_ps(hi01, hi23, 0x44);
            b = _mm256_shuffle_ps(hi01, hi23, 0xEE);
        } else { // lanes: r g b -
            r = _mm256_shuffle_ps(lo01, lo23, 0x44);
            g = _mm256_shuffle_ps(lo01, lo23, 0xEE);
            b = _mm256_shuffle_ps(hi01, hi23, 0x44);
        }
    };
    const auto mix = [](__m256 c0, __m256 c1, __m256 c2, __m256 c3, __m256 f1, __m256 f2, __m256 f3) {
        __m256 v = _mm256_add_ps(c0, _mm256_mul_ps(f1, _mm256_sub_ps(c1, c0)));
        v = _mm256_add_ps(v, _mm256_mul_ps(f2, _mm256_sub_ps(c2, c1)));
        return _mm256_add_ps(v, _mm256_mul_ps(f3, _mm256_sub_ps(c3, c2)));
    };
    std::uint32_t offsets[4][8];
    std::uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 r = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(red + i), zero), one);
        const __m256 g = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(green + i), zero), one);
        const __m256 b = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(blue + i), zero), one);
        const __m256 xr = _mm256_mul_ps(r, last), xg = _mm256_mul_ps(g, last), xb = _mm256_mul_ps(b, last);
        const __m256i ir = _mm256_min_epi32(_mm256_cvttps_epi32(xr), top);
        const __m256i ig = _mm256_min_epi32(_mm256_cvttps_epi32(xg), top);
        const __m256i ib = _mm256_min_epi32(_mm256_cvttps_epi32(xb), top);
        const __m256 fr = _mm256_sub_ps(xr, _mm256_cvtepi32_ps(ir));
        const __m256 fg = _mm256_sub_ps(xg, _mm256_cvtepi32_ps(ig));
        const __m256 fb = _mm256_sub_ps(xb, _mm256_cvtepi32_ps(ib));
        const __m256i rg = greater(fr, fg), gb = greater(fg, fb), rb = greater(fr, fb);
        const __m256i bg = greater(fb, fg), br = greater(fb, fr);
        const __m256i first = select(rg, select(_mm256_or_si256(gb, rb), vdr, vdb), select(bg, vdb, vdg));
        const __m256i second
            = select(rg, select(gb, vdrg, select(rb, vdrb, vdbr)), select(bg, vdbg, select(br, vdgb, vdgr)));
        // The fractions in falling order, as the plain loop's std::max and std::min take them.
        const auto maxOf = [](__m256 a, __m256 c) { return _mm256_max_ps(c, a); };
        const auto minOf = [](__m256 a, __m256 c) { return _mm256_min_ps(c, a); };
        const __m256 f1 = maxOf(maxOf(fr, fg), fb);
        const __m256 f2 = maxOf(minOf(fr, fg), minOf(maxOf(fr, fg), fb));
        const __m256 f3 = minOf(minOf(fr, fg), fb);
        const __m256i o0 = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_mullo_epi32(ib, vdb), _mm256_mullo_epi32(ig, vdg)), _mm256_mullo_epi32(ir, vdr));
        UlvoImageSdk::detail::laneWords(o0, offsets[0]);
        UlvoImageSdk::detail::laneWords(_mm256_add_epi32(o0, first), offsets[1]);
        UlvoImageSdk::detail::laneWords(_mm256_add_epi32(o0, second), offsets[2]);
        UlvoImageSdk::detail::laneWords(_mm256_add_epi32(o0, vall), offsets[3]);
        __m256 c[4][3];
        for (int k = 0; k < 4; ++k) {
            corner(offsets[k], k == 3, c[k][0], c[k][1], c[k][2]);
        }
        const __m256 vr = mix(c[0][0], c[1][0], c[2][0], c[3][0], f1, f2, f3);
        const __m256 vg = mix(c[0][1], c[1][1], c[2][1], c[3][1], f1, f2, f3);
        const __m256 vb = mix(c[0][2], c[1][2], c[2][2], c[3][2], f1, f2, f3);
        _mm256_storeu_ps(red + i, _mm256_add_ps(r, _mm256_mul_ps(w, _mm256_sub_ps(vr, r))));
        _mm256_storeu_ps(green + i, _mm256_add_ps(g, _mm256_mul_ps(w, _mm256_sub_ps(vg, g))));
        _mm256_storeu_ps(blue + i, _mm256_add_ps(b, _mm256_mul_ps(w, _mm256_sub_ps(vb, b))));
    }
    lut3dValues(lut, red + i, green + i, blue + i, count - i);
}
#endif

} // namespace

} // namespace UlvoImageSdk::Transform::detail
