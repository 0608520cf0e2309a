#pragma once

#include <array>
#include <cmath>
#include <functional>

#if defined(__AVX512F__)
#include <immintrin.h>
#endif

namespace UlvoImageSdk::Colour {

// A curve as 32 polynomials of degree 5, one per segment of its range, each in u over [-1, 1]:
// a form without table reads, for code with sixteen lanes and two-register permutes.
class SegmentPolynomials {
public:
    static constexpr int kSegments = 32;
    static constexpr int kTerms = 6;

    // Segment s from g(u), u in [-1, 1], interpolated at the Chebyshev points.
    void fit(int s, const std::function<double(double)>& g);

    // Horner's rule, a multiply and an add per term (no fused multiply-adds, as everywhere in the
    // pixel loops), the same operations as the vector form.
    float at(int s, float u) const
    {
        float p = mC[kTerms - 1][s];
        for (int k = kTerms - 2; k >= 0; --k) {
            p = p * u + mC[k][s];
        }
        return p;
    }

#if defined(__AVX512F__)
    // Sixteen values; segment numbers are read modulo 32.
    __m512 at(__m512i s, __m512 u) const
    {
        const auto term = [&](int k) {
            return _mm512_permutex2var_ps(_mm512_load_ps(mC[k].data()), s, _mm512_load_ps(mC[k].data() + 16));
        };
        __m512 p = term(kTerms - 1);
        for (int k = kTerms - 2; k >= 0; --k) {
            p = _mm512_add_ps(_mm512_mul_ps(p, u), term(k));
        }
        return p;
    }
#endif

private:
    // Coefficient k of segment s at [k][s].
    alignas(64) std::array<std::array<float, kSegments>, kTerms> mC{};
};

} // namespace UlvoImageSdk::Colour
