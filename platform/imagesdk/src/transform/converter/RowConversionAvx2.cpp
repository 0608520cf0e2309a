// The row kernels built for AVX2 and FMA (chosen at run time by rowConverter).
#include "transform/converter/RowConversion.h"

#include "transform/converter/RowKernels.h"

namespace UlvoImageSdk::Transform::detail {

RowConverter rowConverterAvx2(PixelFormat from, PixelFormat to) { return rowConverterFor(from, to); }

} // namespace UlvoImageSdk::Transform::detail
