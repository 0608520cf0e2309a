#pragma once

#include "colour/Gamut.h"
#include "colour/TransferCurve.h"

#include <optional>
#include <string>

// The colour spaces the library renders: primaries, white point and transfer curve, and the
// exact conversions between them (reference for tables and tests).
namespace UlvoImageSdk::Colour {

struct ColourSpace {
    Primaries primaries;
    WhitePoint white;
    Curve curve;

    friend bool operator==(const ColourSpace&, const ColourSpace&) = default;
};

// The supported spaces, in their fixed order (13).
const ColourSpace* supportedSpaces(std::size_t& count);
bool isSupported(const ColourSpace& space);
inline bool isSceneReferred(const ColourSpace& space) { return isSceneCurve(space.curve); }
inline bool isHdr(const ColourSpace& space) { return isHdrCurve(space.curve); }

// The element texts ("Gamvo4", "D65", "Tonra4").
const char* primariesText(Primaries p);
const char* whitePointText(WhitePoint w);
const char* curveText(Curve c);
std::optional<Primaries> primariesFromText(const std::string& text);
std::optional<WhitePoint> whitePointFromText(const std::string& text);
std::optional<Curve> curveFromText(const std::string& text);
// "Gamvo4/D65/Tonra4".
std::string text(const ColourSpace& space);

// Display code of CIE XYZ (D65 white, 1.0 = 100 cd/m²) on a display space; the white is
// adapted by Bradford.
Vec3 displayEncodeFromXyz(const ColourSpace& display, const Vec3& xyz);
// Display light in the display's own primaries from code (HLG through its OOTF).
Vec3 displayLinear(const ColourSpace& display, const Vec3& code);
// Display code from display light in the display's own primaries.
Vec3 displayEncode(const ColourSpace& display, const Vec3& light);

// Converts one colour from one supported space to another: scene to scene through linear
// light, scene to display through the display rendering, display to display through display
// light. Display to scene has no conversion (empty).
std::optional<Vec3> convert(const ColourSpace& from, const ColourSpace& to, const Vec3& rgb);
// The same with the primaries' matrix, rgbToRgb of the two spaces, taken once for many colours.
std::optional<Vec3> convert(const ColourSpace& from, const ColourSpace& to, const Matrix3& primaries, const Vec3& rgb);

} // namespace UlvoImageSdk::Colour
