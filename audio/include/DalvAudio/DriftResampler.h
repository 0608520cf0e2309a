#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace DalvAudio {

// Interleaved stereo source frames in a bounded queue, read out at a ratio close to 1 by linear
// interpolation (source frames per output frame), so a device clock a little off the picture's can be
// followed without audible steps. Positions count source frames from the first ever pushed.
class DriftResampler {
public:
    static constexpr double kMaxDeviation = 0.03; // ratios are clamped to 1 +- this

    // Frames beyond capacity are dropped from the oldest end.
    explicit DriftResampler(std::size_t capacityFrames);

    void push(std::span<const float> stereo);
    // Output frames made (out holds 2 x frames); fewer when the source runs short.
    std::size_t pull(std::span<float> out, double ratio);
    // Moves the read position by frames (negative goes back no further than the oldest frame kept, positive
    // no further than the newest).
    void skip(double frames);
    void clear();

    double readPosition() const { return mRead; }
    std::int64_t endPosition() const { return mBase + static_cast<std::int64_t>(held()); }
    double available() const { return static_cast<double>(endPosition()) - mRead; }

private:
    std::size_t held() const { return mFrames.size() / 2 - mHead; }
    std::size_t compactAfter() const;
    void dropOldest(std::size_t frames);

    std::size_t mCapacity;
    std::vector<float> mFrames; // interleaved; mFrames[2 * mHead] is source frame mBase
    std::size_t mHead = 0;      // frames dropped but not yet removed from mFrames
    std::int64_t mBase = 0;
    double mRead = 0.0;
};

} // namespace DalvAudio
