#pragma once

#include "colour/OctaveShaper.h"
#include "colour/UniformShaper.h"

#include <cstdint>

namespace UlvoImageSdk::Transform::detail {

// One decoded row from accumulated codes to log: pixel x (w - 1 - x when reversed) of dst is
// toLog(matrix x toLinear(acc[x] * k)), three floats per pixel.
using CoreColourRowRunner = void (*)(const float* acc, float k, const float* matrix,
    const Colour::UniformShaper& toLinear, const Colour::OctaveShaper& toLog, float* dst, std::uint32_t w,
    bool reverse);

// The kernels for the processor's instruction set; all give the same values.
CoreColourRowRunner coreColourRowRunner();
CoreColourRowRunner coreColourRowRunnerBaseline();
CoreColourRowRunner coreColourRowRunnerAvx2();

} // namespace UlvoImageSdk::Transform::detail
