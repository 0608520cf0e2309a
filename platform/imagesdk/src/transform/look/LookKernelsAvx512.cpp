// The look kernels built for AVX-512 (chosen at run time by lookRowRunner): the shapers that have
// polynomials run by them on sixteen values at once.
#include "transform/look/LookKernels.h"

namespace UlvoImageSdk::Transform::detail {

LookRowRunner lookRowRunnerAvx512() { return &runLookRowFor; }

} // namespace UlvoImageSdk::Transform::detail
