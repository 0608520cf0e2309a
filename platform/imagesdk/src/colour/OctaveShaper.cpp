/*
 * Fills the lookup table and the near-zero line that the shaper reads.
 */
#include "colour/OctaveShaper.h"

namespace UlvoImageSdk::Colour {

OctaveShaper::OctaveShaper(const std::function<double(double)>& f, double negativeSlope)
{
    for (std::uint32_t i = 0; i <= kSegments; ++i) {
        // Adding 1 << 16 to the bits moves 1/128 of an octave, so 4096 steps span 32 octaves.
        mTable[i] = static_cast<float>(f(double(std::bit_cast<float>(kFirstBits + (i << 16)))));
    }
    mTable[kSegments + 1] = mTable[kSegments];
    const double atZero = f(0.0);
    mAtZero = static_cast<float>(atZero);
    mChord = static_cast<float>((double(mTable[0]) - atZero) / double(kLo));
    mNegativeSlope = static_cast<float>(negativeSlope);
}

} // namespace UlvoImageSdk::Colour
