/*
 * Chooses between two builds of the same kernel templates: AVX2 when it is compiled in and the
 * processor supports it, otherwise the baseline.
 */
#include "transform/converter/RowConversion.h"

#include <DalvCpus/InstructionSets.h>

#include "transform/converter/RowKernels.h"

namespace UlvoImageSdk::Transform::detail {

RowConverter rowConverter(PixelFormat from, PixelFormat to)
{
#if defined(ULVO_ROW_KERNELS_AVX2)
    if (DalvCpus::hasAvx2Fma()) {
        return rowConverterAvx2(from, to);
    }
#endif
    return rowConverterFor(from, to);
}

RowConverter rowConverterBaseline(PixelFormat from, PixelFormat to) { return rowConverterFor(from, to); }

} // namespace UlvoImageSdk::Transform::detail
