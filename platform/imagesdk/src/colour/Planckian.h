#pragma once

#include "colour/Gamut.h"

// Illuminant chromaticities for white balance: the Planckian locus by Krystek's (1985)
// rational approximation in CIE 1960 uv (1000 K .. 15000 K), moved off the locus by a tint.
namespace UlvoImageSdk::Colour {

struct Uv {
    double u;
    double v;
};

// Tint units: 0.0020 in uv each, along the locus normal; positive moves towards green.
constexpr double kTintStep = 0.0020;

Uv planckianUv(double kelvin);
Uv illuminantUv(double kelvin, double tint);
Chromaticity chromaticityOf(const Uv& uv);
// XYZ of the illuminant with Y = 1.
Vec3 illuminantXyz(double kelvin, double tint);

} // namespace UlvoImageSdk::Colour
