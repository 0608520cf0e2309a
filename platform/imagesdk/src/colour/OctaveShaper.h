#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <functional>

namespace UlvoImageSdk::Colour {

// A function of light sampled 128 times per octave over [2^-23, 2^9) and read with linear
// interpolation, indexed by the bits of the float (so steps follow the magnitude: right for
// power and log curves). Below 2^-23 the chord from f(0) (negatives: their own slope, 0 clamps
// to f(0)); from 2^9 up, f(2^9).
class OctaveShaper {
public:
    static constexpr std::uint32_t kSegments = 4096;
    static constexpr std::uint32_t kFirstBits = 104u << 23; // 2^-23
    static constexpr std::uint32_t kEndBits = 136u << 23;   // 2^9

    OctaveShaper() = default;
    // negativeSlope: df/dx for x < 0.
    OctaveShaper(const std::function<double(double)>& f, double negativeSlope);

    float operator()(float x) const
    {
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
        if (x >= kLo) {
            const std::uint32_t above = bits - kFirstBits;
            const std::uint32_t i = above >> 16;
            if (i >= kSegments) {
                return mTable[kSegments];
            }
            const float f = float(above & 0xFFFFu) * (1.0f / 65536.0f);
            return mTable[i] + f * (mTable[i + 1] - mTable[i]);
        }
        // NaN falls through to f(0).
        return mAtZero + (x > 0.0f ? x * mChord : (x < 0.0f ? x * mNegativeSlope : 0.0f));
    }

private:
    static constexpr float kLo = 1.0f / 8388608.0f;
    float mAtZero = 0.0f;
    float mChord = 0.0f;
    float mNegativeSlope = 0.0f;
    std::array<float, kSegments + 1> mTable{};
};

} // namespace UlvoImageSdk::Colour
