#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>

namespace UlvoImageSdk::Colour {

// A function sampled at 4097 even steps over [lo, hi] and read with linear interpolation;
// inputs outside clamp to the ends (NaN reads lo). For curves whose input is code values.
class UniformShaper {
public:
    static constexpr std::uint32_t kSegments = 4096;

    UniformShaper() = default;
    UniformShaper(const std::function<double(double)>& f, double lo, double hi);

    float operator()(float x) const
    {
        float t = (x - mLo) * mScale;
        t = t > 0.0f ? t : 0.0f;
        t = t < float(kSegments) ? t : float(kSegments);
        const std::int32_t i = std::min(static_cast<std::int32_t>(t), std::int32_t(kSegments - 1));
        const float f = t - float(i);
        const float* table = mTable.data();
        return table[i] + f * (table[i + 1] - table[i]);
    }

private:
    float mLo = 0.0f;
    float mScale = 1.0f;
    std::array<float, kSegments + 1> mTable{};
};

} // namespace UlvoImageSdk::Colour
