// The look kernels for processors with AVX-512 (chosen at run time by lookRowRunner): the AVX2
// kernels, with the 3D table's lookup on sixteen lanes and a look's last shaper by its polynomial.
#define ULVO_LOOK_LUT3D_AVX512
#define ULVO_LOOK_POLYNOMIAL_AVX512
#include "transform/look/LookKernels.h"

namespace UlvoImageSdk::Transform::detail {

LookRowRunner lookRowRunnerAvx512() { return &runLookRowFor; }

} // namespace UlvoImageSdk::Transform::detail
