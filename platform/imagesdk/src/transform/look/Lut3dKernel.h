#pragma once

// The tetrahedral lookup of a look's 3D table over planar values, compiled once per instruction set:
// each including file gets its own copy (internal linkage).
#include "transform/look/LookProgram.h"

#include <algorithm>
#include <cstdint>

namespace UlvoImageSdk::Transform::detail {

// The lookup built for AVX-512 (its own object; only on processors that have it).
void lut3dValuesAvx512(const LookProgram::Lut3d& lut, float* red, float* green, float* blue, std::uint32_t count);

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

} // namespace

} // namespace UlvoImageSdk::Transform::detail
