#include "DalvAudio/DriftResampler.h"

#include <algorithm>
#include <cmath>

namespace DalvAudio {

DriftResampler::DriftResampler(std::size_t capacityFrames) : mCapacity(std::max<std::size_t>(capacityFrames, 2))
{
    mFrames.reserve(2 * (mCapacity + compactAfter()));
}

std::size_t DriftResampler::compactAfter() const { return mCapacity / 4 + 1; }

void DriftResampler::dropOldest(std::size_t frames)
{
    mHead += frames;
    mBase += static_cast<std::int64_t>(frames);
    // The dropped frames leave the storage in batches: moving what is held on every pull would copy
    // seconds of sound every few milliseconds.
    if (mHead >= compactAfter()) {
        mFrames.erase(mFrames.begin(), mFrames.begin() + static_cast<std::ptrdiff_t>(2 * mHead));
        mHead = 0;
    }
}

void DriftResampler::push(std::span<const float> stereo)
{
    std::size_t frames = stereo.size() / 2;
    if (frames > mCapacity) {
        stereo = stereo.subspan(2 * (frames - mCapacity));
        mBase += static_cast<std::int64_t>(held() + frames - mCapacity);
        mFrames.clear();
        mHead = 0;
        frames = mCapacity;
    }
    if (held() + frames > mCapacity)
        dropOldest(held() + frames - mCapacity);
    mFrames.insert(mFrames.end(), stereo.begin(), stereo.begin() + static_cast<std::ptrdiff_t>(2 * frames));
    mRead = std::max(mRead, static_cast<double>(mBase));
}

std::size_t DriftResampler::pull(std::span<float> out, double ratio)
{
    ratio = std::clamp(ratio, 1.0 - kMaxDeviation, 1.0 + kMaxDeviation);
    const std::size_t wanted = out.size() / 2;
    const std::int64_t end = endPosition();
    std::size_t made = 0;
    for (; made < wanted; ++made) {
        const double whole = std::floor(mRead);
        const auto i = static_cast<std::int64_t>(whole);
        // The interpolation needs the next frame too, but for an exact position.
        const double frac = mRead - whole;
        if (i >= end || (frac > 0.0 && i + 1 >= end))
            break;
        const auto k = mHead + static_cast<std::size_t>(i - mBase);
        const auto f = static_cast<float>(frac);
        for (std::size_t c = 0; c < 2; ++c) {
            const float a = mFrames[2 * k + c];
            const float b = frac > 0.0 ? mFrames[2 * (k + 1) + c] : a;
            out[2 * made + c] = a + (b - a) * f;
        }
        mRead += ratio;
    }
    // Frames read are kept only while a backward skip may want them: up to half the capacity.
    const auto readFrames = static_cast<std::size_t>(std::max<std::int64_t>(0, static_cast<std::int64_t>(mRead) - mBase));
    if (readFrames > mCapacity / 2)
        dropOldest(readFrames - mCapacity / 2);
    return made;
}

void DriftResampler::skip(double frames)
{
    mRead = std::clamp(mRead + frames, static_cast<double>(mBase), static_cast<double>(endPosition()));
}

void DriftResampler::clear()
{
    mBase = endPosition();
    mFrames.clear();
    mHead = 0;
    mRead = static_cast<double>(mBase);
}

} // namespace DalvAudio
