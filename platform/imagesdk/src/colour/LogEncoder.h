#pragma once

#include "colour/TransferCurve.h"

#include <cstddef>

namespace UlvoImageSdk::Colour {

// A log curve evaluated directly in float over spans, without tables: log2 from the exponent
// and an odd series in (m - 1) / (m + 1) of the mantissa m in [1/sqrt 2, sqrt 2). Branch-free,
// so loops over it vectorise. Light above 2^9 is held there, NaN encodes as f(0).
class LogEncoder {
public:
    LogEncoder() = default;
    explicit LogEncoder(const LogCurve& curve);

    // n codes of n values of light; in and out may be the same span.
    void encode(const float* in, float* out, std::size_t n) const;

private:
    float mA = 0.0f;      // a
    float mSeries = 0.0f; // 2a / ln 2, the factor of the series
    float mB = 0.0f;
    float mC = 0.0f;
    float mAtZero = 0.0f;
    float mSlope = 0.0f; // below 0
};

} // namespace UlvoImageSdk::Colour
