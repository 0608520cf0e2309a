// The look kernels built for AVX2 and FMA (chosen at run time by lookRowRunner).
#include "transform/look/LookKernels.h"

namespace UlvoImageSdk::Transform::detail {

LookRowRunner lookRowRunnerAvx2() { return &runLookRowFor; }

} // namespace UlvoImageSdk::Transform::detail
