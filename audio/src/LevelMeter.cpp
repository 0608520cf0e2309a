/*
 * Measures blocks of samples as peak and RMS in decibels, with a held peak and a clip flag that
 * add never clears. add replaces the current levels; tick lets the hold expire when no samples
 * arrive, on the same clock.
 */
#include "DalvAudio/LevelMeter.h"

#include <algorithm>
#include <cmath>

namespace DalvAudio {

float LevelMeter::toDb(float amplitude)
{
    // Written as a negation so that NaN, like zero, gives the floor instead of reaching the
    // logarithm.
    if (!(amplitude > 0.0f))
        return kFloorDb;
    return std::clamp(20.0f * std::log10(amplitude), kFloorDb, 0.0f);
}

void LevelMeter::add(std::span<const float> samples, double nowSeconds)
{
    float peak = 0.0f;
    double sumSquares = 0.0;
    for (const float s : samples) {
        const float a = std::fabs(s);
        peak = std::max(peak, a);
        sumSquares += static_cast<double>(s) * s;
    }
    const float rms =
        samples.empty() ? 0.0f : static_cast<float>(std::sqrt(sumSquares / static_cast<double>(samples.size())));
    mLevels.peakDb = toDb(peak);
    mLevels.rmsDb = toDb(rms);
    if (peak >= kClipLevel)
        mLevels.clipped = true;
    // An equal peak also renews the hold time.
    if (mLevels.peakDb >= mLevels.holdDb || nowSeconds - mHoldSince > kHoldSeconds) {
        mLevels.holdDb = mLevels.peakDb;
        mHoldSince = nowSeconds;
    }
}

void LevelMeter::tick(double nowSeconds)
{
    if (nowSeconds - mHoldSince > kHoldSeconds) {
        mLevels.holdDb = mLevels.peakDb;
        mHoldSince = nowSeconds;
    }
}

} // namespace DalvAudio
