/*
 * Picks the row function at run time: the AVX2 one if compiled in and the processor has AVX2 and
 * FMA, else the baseline.
 */
#include "transform/look/LookKernels.h"

#include <DalvCpus/InstructionSets.h>

namespace UlvoImageSdk::Transform::detail {

LookRowRunner lookRowRunner()
{
#if defined(ULVO_LOOK_KERNELS_AVX2)
    if (DalvCpus::hasAvx2Fma()) {
        return lookRowRunnerAvx2();
    }
#endif
    return &runLookRowFor;
}

LookRowRunner lookRowRunnerBaseline() { return &runLookRowFor; }

} // namespace UlvoImageSdk::Transform::detail
