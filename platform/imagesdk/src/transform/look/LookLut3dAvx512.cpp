// The tetrahedral lookup built for AVX-512: sixteen gathers wide, the same operations per value as
// the other builds (no contraction), so the same bits.
#include "transform/look/Lut3dKernel.h"

namespace UlvoImageSdk::Transform::detail {

void lut3dValuesAvx512(const LookProgram::Lut3d& lut, float* red, float* green, float* blue, std::uint32_t count)
{
    lut3dValues(lut, red, green, blue, count);
}

} // namespace UlvoImageSdk::Transform::detail
