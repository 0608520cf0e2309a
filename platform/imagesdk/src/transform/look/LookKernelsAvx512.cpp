// The look kernels for processors with AVX-512 (chosen at run time by lookRowRunner): the AVX2
// kernels, with the 3D table's lookup on sixteen lanes.
#define ULVO_LOOK_LUT3D_AVX512
#include "transform/look/LookKernels.h"

namespace UlvoImageSdk::Transform::detail {

LookRowRunner lookRowRunnerAvx512() { return &runLookRowFor; }

} // namespace UlvoImageSdk::Transform::detail
