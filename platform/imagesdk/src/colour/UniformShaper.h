#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>

#include "colour/TablePairs.h"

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

#if defined(__AVX2__)
    // Eight values at once, lane by lane the same operations as operator().
    __m256 operator()(__m256 x) const
    {
        __m256 t = _mm256_mul_ps(_mm256_sub_ps(x, _mm256_set1_ps(mLo)), _mm256_set1_ps(mScale));
        t = _mm256_and_ps(t, _mm256_cmp_ps(t, _mm256_setzero_ps(), _CMP_GT_OQ));
        const __m256 end = _mm256_set1_ps(float(kSegments));
        t = _mm256_blendv_ps(end, t, _mm256_cmp_ps(t, end, _CMP_LT_OQ));
        const __m256i i = _mm256_min_epi32(_mm256_cvttps_epi32(t), _mm256_set1_epi32(std::int32_t(kSegments - 1)));
        const __m256 f = _mm256_sub_ps(t, _mm256_cvtepi32_ps(i));
        __m256 t0, t1;
        readTablePairs(mTable.data(), i, t0, t1);
        return _mm256_add_ps(t0, _mm256_mul_ps(f, _mm256_sub_ps(t1, t0)));
    }
#endif

private:
    float mLo = 0.0f;
    float mScale = 1.0f;
    std::array<float, kSegments + 1> mTable{};
};

} // namespace UlvoImageSdk::Colour
