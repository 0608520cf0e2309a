#pragma once

#include "transform/converter/PixelFormats.h"

#include <cstdint>

namespace UlvoImageSdk::Transform::detail {

// Luma and colour-difference weights of a Y'CbCr matrix.
struct YCbCrMatrix {
    float kr;
    float kb;
};
constexpr YCbCrMatrix kBt709{0.2126f, 0.0722f};
constexpr YCbCrMatrix kBt2020{0.2627f, 0.0593f};

// Converts one row of width pixels. Floats map to 16-bit codes as v x 65535, rounded and
// clamped (NaN gives 0); missing alpha is 1; mono becomes grey, colour becomes Rec.709 luma.
// aycbcr/ushort is video range in 16 bits: Y' 4096..60160, Cb and Cr 4096..61440 around
// 32768, stored A, Y', Cb, Cr. src and dst must not overlap.
using RowConverter = void (*)(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width,
                              const YCbCrMatrix& matrix);

// Null for Bayer formats on either side. Picks the kernels for the processor's instruction
// set; every set gives the same bytes (no fused multiply-add).
RowConverter rowConverter(PixelFormat from, PixelFormat to);
// The kernels of the baseline instruction set, and the AVX2 ones (x86-64 builds only).
RowConverter rowConverterBaseline(PixelFormat from, PixelFormat to);
RowConverter rowConverterAvx2(PixelFormat from, PixelFormat to);

} // namespace UlvoImageSdk::Transform::detail
