/*
 * Lists the supported colour spaces, maps their parts to and from text, and converts colours
 * between them. A conversion decodes to linear light, changes primaries by a matrix, and encodes
 * with the target's curve; going from scene to display adds a tone curve in between. HLG displays
 * need an extra step over all three channels, which displayEncode and displayLinear keep in one
 * place for their callers.
 */
#include "colour/ColourSpace.h"

#include "UlvoImageSdk/Names.h"
#include "colour/DisplayRendering.h"

#include <algorithm>
#include <iterator>

namespace UlvoImageSdk::Colour {

namespace {

namespace S = Metadata::Structural;

// Only these exact combinations count as supported; known parts are not enough, so Rec709 with Pq
// is not. Callers see this order through supportedSpaces.
constexpr ColourSpace kSupported[] = {
    {Primaries::Ap0, WhitePoint::D60, Curve::Linear},      {Primaries::Gamvo3, WhitePoint::D65, Curve::Linear},
    {Primaries::Gamvo4, WhitePoint::D65, Curve::Linear},   {Primaries::Gamvo3, WhitePoint::D65, Curve::Tonra3},
    {Primaries::Gamvo4, WhitePoint::D65, Curve::Tonra4},   {Primaries::Rec709, WhitePoint::D65, Curve::Bt1886},
    {Primaries::Rec2020, WhitePoint::D65, Curve::Bt1886},  {Primaries::Rec2020, WhitePoint::D65, Curve::Pq},
    {Primaries::Rec2020, WhitePoint::D65, Curve::Hlg},     {Primaries::P3, WhitePoint::Dci, Curve::Dci},
    {Primaries::P3, WhitePoint::D65, Curve::Dci},          {Primaries::P3, WhitePoint::D60, Curve::Dci},
    {Primaries::P3, WhitePoint::D65, Curve::Pq},
};

// The name tables hold functions instead of strings, so the texts come from Names.h and are
// fetched at lookup.
struct PrimariesName {
    Primaries value;
    const char* (*text)() noexcept;
};
constexpr PrimariesName kPrimaries[] = {
    {Primaries::Ap0, &S::ColorPrimaries::ap0},       {Primaries::Gamvo3, &S::ColorPrimaries::gamvo3},
    {Primaries::Gamvo4, &S::ColorPrimaries::gamvo4}, {Primaries::P3, &S::ColorPrimaries::p3},
    {Primaries::Rec2020, &S::ColorPrimaries::rec2020}, {Primaries::Rec709, &S::ColorPrimaries::rec709},
};
struct WhiteName {
    WhitePoint value;
    const char* (*text)() noexcept;
};
constexpr WhiteName kWhites[] = {
    {WhitePoint::D60, &S::WhitePoint::d60}, {WhitePoint::D65, &S::WhitePoint::d65}, {WhitePoint::Dci, &S::WhitePoint::dci}};
struct CurveName {
    Curve value;
    const char* (*text)() noexcept;
};
constexpr CurveName kCurves[] = {
    {Curve::Bt1886, &S::TransferCurve::bt1886}, {Curve::Dci, &S::TransferCurve::dci},
    {Curve::Hlg, &S::TransferCurve::hlg},       {Curve::Linear, &S::TransferCurve::linear},
    {Curve::Tonra3, &S::TransferCurve::tonra3}, {Curve::Tonra4, &S::TransferCurve::tonra4},
    {Curve::Pq, &S::TransferCurve::pq},
};

// A value without a row gives an empty text, not null, so the result can be joined to a string
// directly.
template <typename Row, std::size_t N, typename V>
const char* textIn(const Row (&rows)[N], V value)
{
    for (const Row& row : rows) {
        if (row.value == value) {
            return row.text();
        }
    }
    return "";
}

// The match is exact, including case; the result type follows the value member of the row.
template <typename Row, std::size_t N>
auto valueIn(const Row (&rows)[N], const std::string& text) -> std::optional<decltype(rows[0].value)>
{
    for (const Row& row : rows) {
        if (text == row.text()) {
            return row.value;
        }
    }
    return std::nullopt;
}

Vec3 perChannel(const Vec3& v, double (*f)(Curve, double), Curve curve)
{
    return {f(curve, v[0]), f(curve, v[1]), f(curve, v[2])};
}

} // namespace

const ColourSpace* supportedSpaces(std::size_t& count)
{
    // The array is static, so the returned pointer stays valid and must not be freed.
    count = std::size(kSupported);
    return kSupported;
}

bool isSupported(const ColourSpace& space)
{
    return std::find(std::begin(kSupported), std::end(kSupported), space) != std::end(kSupported);
}

const char* primariesText(Primaries p) { return textIn(kPrimaries, p); }
const char* whitePointText(WhitePoint w) { return textIn(kWhites, w); }
const char* curveText(Curve c) { return textIn(kCurves, c); }
std::optional<Primaries> primariesFromText(const std::string& text) { return valueIn(kPrimaries, text); }
std::optional<WhitePoint> whitePointFromText(const std::string& text) { return valueIn(kWhites, text); }
std::optional<Curve> curveFromText(const std::string& text) { return valueIn(kCurves, text); }

std::string text(const ColourSpace& space)
{
    // The first part is made a std::string so that + joins texts; two plain char pointers cannot
    // be added.
    return std::string(primariesText(space.primaries)) + "/" + whitePointText(space.white) + "/" +
           curveText(space.curve);
}

Vec3 displayEncode(const ColourSpace& display, const Vec3& light)
{
    if (display.curve == Curve::Hlg) {
        // The inverse OOTF takes the whole triple, so it must run before the curve is applied
        // channel by channel.
        return perChannel(hlgInverseOotf(light), &encode, Curve::Hlg);
    }
    return perChannel(light, &encode, display.curve);
}

Vec3 displayLinear(const ColourSpace& display, const Vec3& code)
{
    const Vec3 v = perChannel(code, &decode, display.curve);
    // Mirrors displayEncode in reverse order: the curve is undone first, then the OOTF is applied.
    return display.curve == Curve::Hlg ? hlgOotf(v) : v;
}

Vec3 displayEncodeFromXyz(const ColourSpace& display, const Vec3& xyz)
{
    Matrix3 m = rgbToXyz(display.primaries, display.white).inverse();
    if (display.white != WhitePoint::D65) {
        // The adaptation stands on the right, so it acts on the XYZ values before they enter the
        // display's primaries.
        m = m * bradford(chromaticity(WhitePoint::D65), chromaticity(display.white));
    }
    return displayEncode(display, m * xyz);
}

std::optional<Vec3> convert(const ColourSpace& from, const ColourSpace& to, const Vec3& rgb)
{
    return convert(from, to, rgbToRgb(from.primaries, from.white, to.primaries, to.white), rgb);
}

// The matrix must belong to this same pair of spaces; nothing here checks it, nor whether the
// spaces are supported.
std::optional<Vec3> convert(const ColourSpace& from, const ColourSpace& to, const Matrix3& m, const Vec3& rgb)
{
    if (isSceneReferred(from)) {
        const Vec3 linear = m * perChannel(rgb, &decode, from.curve);
        if (isSceneReferred(to)) {
            // Negative light from colours outside the target gamut is passed on to encode, not
            // clipped.
            return perChannel(linear, &encode, to.curve);
        }
        // The peak depends on the target: scene grey 0.18 becomes 0.10 on an SDR display and 1.5 /
        // 10 of that peak scale, 0.15, on an HDR one.
        const ToneCurve t = isHdr(to) ? hdrToneCurve() : sdrToneCurve();
        return displayEncode(to, {tone(t, linear[0]), tone(t, linear[1]), tone(t, linear[2])});
    }
    if (isSceneReferred(to)) {
        // Tone rendering is not undone, so callers must handle the empty result.
        return std::nullopt;
    }
    const Vec3 light = m * displayLinear(from, rgb);
    // Cuts off negative light but sets no upper limit, so HDR light above 1.0 reaches an SDR
    // encode as it is. With 0.0 as the first argument, std::max also turns NaN into 0.
    return displayEncode(to, {std::max(0.0, light[0]), std::max(0.0, light[1]), std::max(0.0, light[2])});
}

} // namespace UlvoImageSdk::Colour
