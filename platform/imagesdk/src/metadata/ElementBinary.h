#pragma once

#include "UlvoImageSdk/Metadata.h"

#include <cstdint>
#include <vector>

// Binary form of an element tree, little-endian:
//   element  = u16 tagLength, tag, u32 propertyCount, properties, u32 subCount, elements
//   property = u16 nameLength, name, u8 kind (1..17 in visitor order), value
//   value    = scalars as they are (bool one byte 0/1), rational two i64, UUID 16 bytes,
//              string/blob u32 length + bytes, float/uint16 arrays u32 count + items,
//              blob array u32 count + (u32 length + bytes) per item
namespace UlvoImageSdk::Metadata::detail {

// Appends the form of the tree. False when a name, a size or the depth exceed what the form
// holds; out is then unspecified.
bool encodeElement(const IMetaElement& element, std::vector<std::uint8_t>& out);

// The bytes encodeElement appends for the tree, to reserve them before it runs.
std::size_t encodedSize(const IMetaElement& element);

// Reads exactly one tree filling all bytes. Every length and count is checked against the
// bytes left; nesting is bounded.
Result decodeElement(const std::uint8_t* data, std::size_t size, SharedPtr<IMetaElement>& out);

// Same tags, property names, kinds, values (floats by bit pattern, NaNs of one sign equal)
// and sub-element order; for trees of any depth and name length.
bool sameTree(const IMetaElement& a, const IMetaElement& b);

} // namespace UlvoImageSdk::Metadata::detail
