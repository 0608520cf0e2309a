#include "transform/coredecoder/CoreColourRowKernel.h"

#include <DalvCpus/InstructionSets.h>

namespace UlvoImageSdk::Transform::detail {

CoreColourRowRunner coreColourRowRunner()
{
#if defined(ULVO_CORE_COLOUR_AVX2)
    // The AVX2 row is built with FMA as well.
    if (DalvCpus::hasAvx2Fma()) {
        return coreColourRowRunnerAvx2();
    }
#endif
    return &colourRowFor;
}

CoreColourRowRunner coreColourRowRunnerBaseline() { return &colourRowFor; }

#if !defined(ULVO_CORE_COLOUR_AVX2)
CoreColourRowRunner coreColourRowRunnerAvx2() { return &colourRowFor; }
#endif

} // namespace UlvoImageSdk::Transform::detail
