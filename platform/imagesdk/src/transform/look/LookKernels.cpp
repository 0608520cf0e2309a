#include "transform/look/LookKernels.h"

namespace UlvoImageSdk::Transform::detail {

LookRowRunner lookRowRunner()
{
#if defined(ULVO_LOOK_KERNELS_AVX2)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        return lookRowRunnerAvx2();
    }
#endif
    return &runLookRowFor;
}

LookRowRunner lookRowRunnerBaseline() { return &runLookRowFor; }

} // namespace UlvoImageSdk::Transform::detail
