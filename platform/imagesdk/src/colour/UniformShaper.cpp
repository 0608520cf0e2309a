/*
 * Fills the table by sampling the function in double at kSegments + 1 points, so the last segment
 * also has a right-hand neighbour.
 */
#include "colour/UniformShaper.h"

namespace UlvoImageSdk::Colour {

UniformShaper::UniformShaper(const std::function<double(double)>& f, double lo, double hi)
    : mLo(static_cast<float>(lo)), mScale(static_cast<float>(kSegments / (hi - lo)))
{
    for (std::uint32_t i = 0; i <= kSegments; ++i) {
        mTable[i] = static_cast<float>(f(lo + (hi - lo) * i / kSegments));
    }
}

} // namespace UlvoImageSdk::Colour
