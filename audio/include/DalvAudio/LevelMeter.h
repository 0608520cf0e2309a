#pragma once

#include <span>

namespace DalvAudio {

// One channel's levels in dBFS over the latest block of samples (a frame's sound): peak, RMS, the peak
// held for kHoldSeconds and a clip light that stays on until reset. Values are clamped to
// [kFloorDb, 0]; silence reads kFloorDb. Not thread-safe: one owner.
class LevelMeter {
public:
    static constexpr float kFloorDb = -60.0f;
    static constexpr double kHoldSeconds = 2.0;
    // A sample at the largest 16-bit code or beyond counts as clipped.
    static constexpr float kClipLevel = 32767.0f / 32768.0f;

    struct Levels {
        float peakDb = kFloorDb;
        float rmsDb = kFloorDb;
        float holdDb = kFloorDb;
        bool clipped = false;
    };

    // The block's levels replace the last ones; nowSeconds is any steady clock in seconds.
    void add(std::span<const float> samples, double nowSeconds);
    // The hold decays to the current peak once it is older than kHoldSeconds.
    void tick(double nowSeconds);
    void resetClip() { mLevels.clipped = false; }
    // Back to the floor, clip light off.
    void reset() { *this = LevelMeter(); }
    const Levels& levels() const { return mLevels; }

    static float toDb(float amplitude);

private:
    Levels mLevels;
    double mHoldSince = 0.0;
};

} // namespace DalvAudio
