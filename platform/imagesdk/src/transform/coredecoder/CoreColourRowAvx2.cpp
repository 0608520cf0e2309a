// The row kernel built for AVX2 (chosen at run time by coreColourRowRunner).
#include "transform/coredecoder/CoreColourRowKernel.h"

namespace UlvoImageSdk::Transform::detail {

CoreColourRowRunner coreColourRowRunnerAvx2() { return &colourRowFor; }

} // namespace UlvoImageSdk::Transform::detail
