/*
 * Converts light to code values and back in double precision, each encoder having a decoder built
 * on the same constants. encode() and decode() pick the scalar function for a Curve and apply it
 * to one channel. The HLG OOTF pair takes a whole Vec3 instead, because its gain depends on the
 * luma of all three channels, so it stays outside that dispatch. Nothing here keeps state.
 */
#include "colour/TransferCurve.h"

#include <algorithm>
#include <cmath>

namespace UlvoImageSdk::Colour {

namespace {

constexpr double kLn2 = 0.69314718055994530942;

// ST 2084 constants.
constexpr double kPqM1 = 2610.0 / 16384.0;
constexpr double kPqM2 = 2523.0 / 4096.0 * 128.0;
constexpr double kPqC1 = 3424.0 / 4096.0;
constexpr double kPqC2 = 2413.0 / 4096.0 * 32.0;
constexpr double kPqC3 = 2392.0 / 4096.0 * 32.0;

// BT.2100 HLG constants.
constexpr double kHlgA = 0.17883277;
constexpr double kHlgB = 0.28466892;
constexpr double kHlgC = 0.55991073;

} // namespace

double logEncode(const LogCurve& k, double x)
{
    if (x >= 0.0) {
        return k.a * std::log2(x + k.b) + k.c;
    }
    // The tangent of the log branch at 0, with slope a / (b ln 2): value and slope both meet the
    // log there, and negative light stays invertible.
    return k.a * std::log2(k.b) + k.c + x * k.a / (k.b * kLn2);
}

double logDecode(const LogCurve& k, double y)
{
    // y0 is the code of light 0. With a positive, comparing against it picks the branch the
    // encoder took.
    const double y0 = k.a * std::log2(k.b) + k.c;
    if (y >= y0) {
        return std::exp2((y - k.c) / k.a) - k.b;
    }
    return (y - y0) * k.b * kLn2 / k.a;
}

// The clamp keeps pow() from returning NaN for a negative base with a fractional exponent.
double gammaEncode(double linear, double gamma) { return std::pow(std::max(0.0, linear), 1.0 / gamma); }

double gammaDecode(double code, double gamma) { return std::pow(std::max(0.0, code), gamma); }

double pqEncode(double linear)
{
    // The curve is defined on a fraction of 10000 cd/m², so light 1.0 (100 cd/m²) enters as 0.01
    // and light 100 as 1.
    const double y = std::pow(std::max(0.0, linear * 0.01), kPqM1);
    return std::pow((kPqC1 + kPqC2 * y) / (1.0 + kPqC3 * y), kPqM2);
}

double pqDecode(double code)
{
    const double p = std::pow(std::max(0.0, code), 1.0 / kPqM2);
    // Light 0 encodes to kPqC1 raised to kPqM2, slightly above 0. Codes below that make p - kPqC1
    // negative, and the clamp decodes them as black.
    return 100.0 * std::pow(std::max(0.0, p - kPqC1) / (kPqC2 - kPqC3 * p), 1.0 / kPqM1);
}

double hlgOetf(double e)
{
    // The signal ends at 1 (a saturated colour at peak light would go past it).
    e = std::max(0.0, e);
    // The branches meet at e = 1/12, where sqrt(3/12) = 0.5; that is the threshold
    // hlgInverseOetf() switches at.
    return e <= 1.0 / 12.0 ? std::sqrt(3.0 * e) : std::min(1.0, kHlgA * std::log(12.0 * e - kHlgB) + kHlgC);
}

double hlgInverseOetf(double v)
{
    v = std::max(0.0, v);
    return v <= 0.5 ? v * v / 3.0 : (std::exp((v - kHlgC) / kHlgA) + kHlgB) / 12.0;
}

Vec3 hlgOotf(const Vec3& s)
{
    const double y = kRec2020Luma[0] * s[0] + kRec2020Luma[1] * s[1] + kRec2020Luma[2] * s[2];
    const double gain = y > 0.0 ? kHlgPeak * std::pow(y, kHlgGamma - 1.0) : 0.0;
    return {gain * s[0], gain * s[1], gain * s[2]};
}

Vec3 hlgInverseOotf(const Vec3& d)
{
    const Vec3 n{d[0] / kHlgPeak, d[1] / kHlgPeak, d[2] / kHlgPeak};
    const double y = kRec2020Luma[0] * n[0] + kRec2020Luma[1] * n[1] + kRec2020Luma[2] * n[2];
    // Display luma is scene luma to the power 1.2, so undoing the gain takes the exponent (1 -
    // 1.2) / 1.2 = -1/6. At y = 0 that power is infinite and would turn black into NaN, hence the
    // zero gain.
    const double gain = y > 0.0 ? std::pow(y, (1.0 - kHlgGamma) / kHlgGamma) : 0.0;
    return {gain * n[0], gain * n[1], gain * n[2]};
}

double encode(Curve curve, double linear)
{
    switch (curve) {
    case Curve::Bt1886:
        return gammaEncode(linear, kBt1886Gamma);
    case Curve::Dci:
        return gammaEncode(linear, kDciGamma);
    case Curve::Hlg:
        return hlgOetf(linear);
    case Curve::Tonra3:
        return logEncode(kTonra3, linear);
    case Curve::Tonra4:
        return logEncode(kTonra4, linear);
    case Curve::Pq:
        return pqEncode(linear);
    case Curve::Linear:
        break;
    }
    return linear;
}

double decode(Curve curve, double code)
{
    switch (curve) {
    case Curve::Bt1886:
        return gammaDecode(code, kBt1886Gamma);
    case Curve::Dci:
        return gammaDecode(code, kDciGamma);
    case Curve::Hlg:
        return hlgInverseOetf(code);
    case Curve::Tonra3:
        return logDecode(kTonra3, code);
    case Curve::Tonra4:
        return logDecode(kTonra4, code);
    case Curve::Pq:
        return pqDecode(code);
    case Curve::Linear:
        break;
    }
    return code;
}

bool isSceneCurve(Curve curve) { return curve == Curve::Linear || curve == Curve::Tonra3 || curve == Curve::Tonra4; }

bool isHdrCurve(Curve curve) { return curve == Curve::Hlg || curve == Curve::Pq; }

} // namespace UlvoImageSdk::Colour
