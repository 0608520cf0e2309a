/*
 * Grades one colour: each channel by itself, then saturation across all three.
 */
#include "colour/Cdl.h"

#include <algorithm>
#include <cmath>

namespace UlvoImageSdk::Colour {

Vec3 applyCdl(const Cdl& cdl, const Vec3& rgb)
{
    Vec3 v;
    for (int c = 0; c < 3; ++c) {
        // Clamping comes first because pow of a negative base with a fractional exponent is NaN.
        v[c] = std::pow(std::clamp(rgb[c] * cdl.slope[c] + cdl.offset[c], 0.0, 1.0), cdl.power[c]);
    }
    const double luma = kRec709Luma[0] * v[0] + kRec709Luma[1] * v[1] + kRec709Luma[2] * v[2];
    for (double& c : v) {
        c = std::clamp(luma + cdl.saturation * (c - luma), 0.0, 1.0);
    }
    return v;
}

} // namespace UlvoImageSdk::Colour
