#pragma once

#include <cmath>

// The display rendering of scene light (ours): per channel L = x^1.35 / (x^1.35 + k), scaled
// to the display's peak. SDR: 1.0 at peak, 18 % grey at 0.10. HDR: peak 1000 cd/m² (10 in
// units of 100 cd/m²), 18 % grey at 15 cd/m².
namespace UlvoImageSdk::Colour {

struct ToneCurve {
    double exponent;
    double k;
    double peak;
};

constexpr double kToneExponent = 1.35;
constexpr double kGrey = 0.18;

inline ToneCurve sdrToneCurve()
{
    const double g = std::pow(kGrey, kToneExponent);
    return {kToneExponent, g * (1.0 / 0.10 - 1.0), 1.0};
}

inline ToneCurve hdrToneCurve()
{
    const double g = std::pow(kGrey, kToneExponent);
    return {kToneExponent, g * (10.0 / 0.15 - 1.0), 10.0};
}

// Display light of scene light x (negatives give 0).
inline double tone(const ToneCurve& t, double x)
{
    if (!(x > 0.0)) {
        return 0.0;
    }
    const double p = std::pow(x, t.exponent);
    return t.peak * p / (p + t.k);
}

} // namespace UlvoImageSdk::Colour
