#pragma once

#include <cstdint>
#include <optional>

// The stored layouts of raw mosaics. Msb12 (coding 12bit): per row the samples of columns 1, 0,
// 3, 2, ... as 12-bit fields, most significant bit first, in 32-bit little-endian words; row y
// at y·W·3/2. Lsb12 (12bit reverse): columns in order, 12 bits least significant bit first,
// row y at y·W·3/2. Lsb13 (13bit): as Lsb12 with 13 bits, row y at y·W·13/8. Words16 (after
// the Vrx decoder): 16-bit little-endian words, low bits, rows at the sample's pitch.
namespace UlvoImageSdk::Transform::detail {

enum class RawPacking : std::uint8_t { Msb12, Lsb12, Lsb13, Words16 };

// Whether rows of this width start on a byte boundary and end on a unit of the layout
// (Msb12 and Lsb13: multiples of 8 columns, Lsb12: even, Words16: any).
bool packingHoldsWidth(RawPacking packing, std::uint32_t width);

// Bytes of one row (tight) and of a frame; empty when it does not fit 64 bits or the width is
// not held.
std::optional<std::uint64_t> packedRowBytes(RawPacking packing, std::uint32_t width);
std::optional<std::uint64_t> packedFrameBytes(RawPacking packing, std::uint32_t width, std::uint32_t height);

// Unpacks one whole row of `width` samples from `row` (packedRowBytes readable) into out.
void unpackRow(RawPacking packing, const std::uint8_t* row, std::uint32_t width, std::uint16_t* out);

} // namespace UlvoImageSdk::Transform::detail
