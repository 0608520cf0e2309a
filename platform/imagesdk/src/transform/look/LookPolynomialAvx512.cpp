// An octave shaper by its polynomial per octave, built for AVX-512 on its own: sixteen values at a
// time, the same operations per value as OctaveShaper::polynomial (no contraction).
#include "transform/look/LookProgram.h"

#include <immintrin.h>

namespace UlvoImageSdk::Transform::detail {

void octavePolynomialValuesAvx512(const Colour::OctaveShaper& shaper, float* red, float* green, float* blue,
                                  std::uint32_t count)
{
    for (float* v : {red, green, blue}) {
        std::uint32_t i = 0;
        for (; i + 16 <= count; i += 16) {
            _mm512_storeu_ps(v + i, shaper.polynomial(_mm512_loadu_ps(v + i)));
        }
        if (i < count) {
            const auto rest = static_cast<__mmask16>((1u << (count - i)) - 1u);
            _mm512_mask_storeu_ps(v + i, rest, shaper.polynomial(_mm512_maskz_loadu_ps(rest, v + i)));
        }
    }
}

} // namespace UlvoImageSdk::Transform::detail
