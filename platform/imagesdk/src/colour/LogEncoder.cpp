#include "colour/LogEncoder.h"

#include "core/PixelLoopClones.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace UlvoImageSdk::Colour {

namespace {

constexpr float kMaxLight = 512.0f;
// The bits of 1/sqrt 2: mantissas are reduced to [1/sqrt 2, sqrt 2), where |s| <= 0.172 and
// the series to s^9 is exact to float precision.
constexpr std::uint32_t kReductionBits = 0x3F3504F3;

} // namespace

LogEncoder::LogEncoder(const LogCurve& curve)
    : mA(static_cast<float>(curve.a)), mSeries(static_cast<float>(2.0 * curve.a / std::log(2.0))),
      mB(static_cast<float>(curve.b)), mC(static_cast<float>(curve.c)),
      mAtZero(static_cast<float>(logEncode(curve, 0.0))), mSlope(static_cast<float>(curve.a / (curve.b * std::log(2.0))))
{
}

ULVO_PIXEL_LOOP_CLONES
void LogEncoder::encode(const float* in, float* out, std::size_t n) const
{
    const float a = mA, series = mSeries, b = mB, c = mC, atZero = mAtZero, slope = mSlope;
    for (std::size_t i = 0; i < n; ++i) {
        const float x = in[i];
        const float v = (x < kMaxLight ? x : kMaxLight) + b;
        // Unsigned (wrapping) bit arithmetic: negative light gives garbage here, not overflow,
        // and takes the linear branch below.
        const auto bits = std::bit_cast<std::uint32_t>(v);
        const auto e = static_cast<std::int32_t>(bits - kReductionBits) >> 23;
        const float m = std::bit_cast<float>(bits - (static_cast<std::uint32_t>(e) << 23));
        const float s = (m - 1.0f) / (m + 1.0f);
        const float s2 = s * s;
        const float odd = s * (1.0f + s2 * (1.0f / 3 + s2 * (1.0f / 5 + s2 * (1.0f / 7 + s2 * (1.0f / 9)))));
        const float logCode = c + a * float(e) + series * odd;
        const float linear = atZero + (x == x ? x : 0.0f) * slope;
        out[i] = x >= 0.0f ? logCode : linear;
    }
}

} // namespace UlvoImageSdk::Colour
