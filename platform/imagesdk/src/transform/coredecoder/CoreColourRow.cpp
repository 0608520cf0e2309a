#include "transform/coredecoder/CoreColourRowKernel.h"

#include <DalvCpus/InstructionSets.h>

namespace UlvoImageSdk::Transform::detail {

CoreColourRowRunner coreColourRowRunner()
{
#if defined(ULVO_CORE_COLOUR_AVX2)
    if (DalvCpus::hasAvx2()) {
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
