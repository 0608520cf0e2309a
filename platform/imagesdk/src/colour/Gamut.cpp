/*
 * Builds the matrices between RGB spaces and XYZ from chromaticities alone. Primaries and a white
 * give RGB to XYZ, and rgbToRgb chains one such matrix, a white adaptation where needed, and the
 * inverse of another.
 */
#include "colour/Gamut.h"

namespace UlvoImageSdk::Colour {

PrimaryChromaticities chromaticities(Primaries primaries)
{
    switch (primaries) {
    case Primaries::Ap0:
        return {{0.7347, 0.2653}, {0.0, 1.0}, {0.0001, -0.0770}};
    // The two camera gamuts are ours; their blue lies outside the spectrum locus.
    case Primaries::Gamvo3:
        return {{0.700, 0.300}, {0.200, 0.820}, {0.095, -0.060}};
    case Primaries::Gamvo4:
        return {{0.725, 0.270}, {0.150, 0.840}, {0.100, -0.040}};
    case Primaries::P3:
        return {{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}};
    case Primaries::Rec2020:
        return {{0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}};
    case Primaries::Rec709:
        break;
    }
    return {{0.640, 0.330}, {0.300, 0.600}, {0.150, 0.060}};
}

Chromaticity chromaticity(WhitePoint white)
{
    switch (white) {
    case WhitePoint::D60:
        return {0.32168, 0.33767};
    case WhitePoint::Dci:
        return {0.314, 0.351};
    case WhitePoint::D65:
        break;
    }
    return {0.3127, 0.3290};
}

// y must not be zero. D65 (0.3127, 0.3290) gives about (0.9505, 1, 1.0891).
Vec3 xyzOf(const Chromaticity& c) { return {c.x / c.y, 1.0, (1.0 - c.x - c.y) / c.y}; }

Matrix3 rgbToXyz(const PrimaryChromaticities& p, const Chromaticity& white)
{
    const Vec3 r = xyzOf(p.red), g = xyzOf(p.green), b = xyzOf(p.blue);
    const Matrix3 columns{{r[0], g[0], b[0], r[1], g[1], b[1], r[2], g[2], b[2]}};
    // Solves for the amount of each primary that adds up to the white. The middle row of columns
    // is all ones, so the amounts sum to 1 and are the luminance shares: about 0.2126, 0.7152 and
    // 0.0722 for Rec709 with D65.
    const Vec3 s = columns.inverse() * xyzOf(white);
    return columns * Matrix3::diagonal(s);
}

Matrix3 rgbToXyz(Primaries primaries, WhitePoint white)
{
    return rgbToXyz(chromaticities(primaries), chromaticity(white));
}

Matrix3 bradford(const Chromaticity& from, const Chromaticity& to)
{
    static const Matrix3 cone{{0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296}};
    const Vec3 a = cone * xyzOf(from);
    const Vec3 b = cone * xyzOf(to);
    // Scales each cone response by the ratio of the whites, which takes the first white exactly to
    // the second, apart from rounding.
    return cone.inverse() * Matrix3::diagonal({b[0] / a[0], b[1] / a[1], b[2] / a[2]}) * cone;
}

Matrix3 rgbToRgb(Primaries fromPrimaries, WhitePoint fromWhite, Primaries toPrimaries, WhitePoint toWhite)
{
    Matrix3 m = rgbToXyz(fromPrimaries, fromWhite);
    // Equal whites would give the identity with rounding errors, so the step is left out.
    if (fromWhite != toWhite) {
        m = bradford(chromaticity(fromWhite), chromaticity(toWhite)) * m;
    }
    return rgbToXyz(toPrimaries, toWhite).inverse() * m;
}

} // namespace UlvoImageSdk::Colour
