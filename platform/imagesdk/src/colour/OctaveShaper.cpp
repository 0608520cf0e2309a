#include "colour/OctaveShaper.h"

#include <algorithm>
#include <cmath>

namespace UlvoImageSdk::Colour {

OctaveShaper::OctaveShaper(const std::function<double(double)>& f, double negativeSlope)
{
    for (std::uint32_t i = 0; i <= kSegments; ++i) {
        mTable[i] = static_cast<float>(f(double(std::bit_cast<float>(kFirstBits + (i << 16)))));
    }
    mTable[kSegments + 1] = mTable[kSegments];
    const double atZero = f(0.0);
    mAtZero = static_cast<float>(atZero);
    mChord = static_cast<float>((double(mTable[0]) - atZero) / double(kLo));
    mNegativeSlope = static_cast<float>(negativeSlope);

    // Octave k holds x = 2^(k - 23) (u + 3) / 2.
    for (int k = 0; k < SegmentPolynomials::kSegments; ++k) {
        mPolynomials.fit(k, [&f, k](double u) { return f(std::ldexp((u + 3.0) / 2.0, k - 23)); });
    }
    // Kept only if it follows the table everywhere: every table step at eight points and the last
    // value of each octave.
    bool close = true;
    for (std::uint32_t bits = kFirstBits; close && bits < kEndBits; bits += 1u << 13) {
        for (const std::uint32_t b : {bits, bits + (1u << 13) - 1u}) {
            const float x = std::bit_cast<float>(b);
            const float table = (*this)(x);
            close = close && std::isfinite(table)
                && std::abs(polynomial(x) - table) <= kPolynomialTolerance * std::max(1.0f, std::abs(table));
        }
    }
    mHasPolynomial = close;
}

} // namespace UlvoImageSdk::Colour
