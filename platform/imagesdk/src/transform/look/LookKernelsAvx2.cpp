// The look kernels built for AVX2 and FMA (chosen at run time by lookRowRunner).
#include "transform/look/LookKernels.h"

namespace UlvoImageSdk::Transform::detail {

LookRowRunner lookRowRunnerAvx2() { return &runLookRowFor<>; }

LookRowRunner streamingLookRowRunnerAvx2() { return &runLookRowFor<true>; }

} // namespace UlvoImageSdk::Transform::detail
