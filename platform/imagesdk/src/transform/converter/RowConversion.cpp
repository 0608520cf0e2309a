#include "transform/converter/RowConversion.h"

#include "transform/converter/RowKernels.h"

namespace UlvoImageSdk::Transform::detail {

RowConverter rowConverter(PixelFormat from, PixelFormat to)
{
#if defined(ULVO_ROW_KERNELS_AVX2)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        return rowConverterAvx2(from, to);
    }
#endif
    return rowConverterFor(from, to);
}

RowConverter rowConverterBaseline(PixelFormat from, PixelFormat to) { return rowConverterFor(from, to); }

} // namespace UlvoImageSdk::Transform::detail
