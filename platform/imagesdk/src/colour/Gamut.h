#pragma once

#include "colour/Matrix3.h"

#include <cstdint>

// Primaries and white points by chromaticity, and the matrices between RGB spaces and CIE XYZ.
namespace UlvoImageSdk::Colour {

enum class Primaries : std::uint8_t { Ap0, Gamvo3, Gamvo4, P3, Rec2020, Rec709 };
enum class WhitePoint : std::uint8_t { D60, D65, Dci };

struct Chromaticity {
    double x;
    double y;
};

struct PrimaryChromaticities {
    Chromaticity red;
    Chromaticity green;
    Chromaticity blue;
};

PrimaryChromaticities chromaticities(Primaries primaries);
Chromaticity chromaticity(WhitePoint white);

// XYZ of a chromaticity with Y = 1.
Vec3 xyzOf(const Chromaticity& c);

// RGB to XYZ: (1, 1, 1) goes to the white's XYZ with Y = 1.
Matrix3 rgbToXyz(const PrimaryChromaticities& primaries, const Chromaticity& white);
Matrix3 rgbToXyz(Primaries primaries, WhitePoint white);

// Bradford chromatic adaptation of XYZ from one white to another.
Matrix3 bradford(const Chromaticity& from, const Chromaticity& to);

// Linear RGB of one space to linear RGB of another, adapting the white by Bradford.
Matrix3 rgbToRgb(Primaries fromPrimaries, WhitePoint fromWhite, Primaries toPrimaries, WhitePoint toWhite);

} // namespace UlvoImageSdk::Colour
