#pragma once

#include <cstddef>

// Bounds on element trees read from outside bytes (XML and the binary form).
namespace UlvoImageSdk::Metadata::detail {

// Nesting of elements below the root (the deepest tree the library writes has 6 levels).
constexpr std::size_t kMaxXmlDepth = 32;
constexpr std::size_t kMaxBinaryDepth = 16;
// Enough for a look with a 129-point LUT (about 40 MiB of text).
constexpr std::size_t kMaxXmlBytes = std::size_t(128) << 20;
// Markup ('<') per document, which bounds the parser's node tree.
constexpr std::size_t kMaxXmlMarkup = 1000000;
constexpr std::size_t kMaxElements = 100000;
constexpr std::size_t kMaxPropertiesPerElement = 10000;

} // namespace UlvoImageSdk::Metadata::detail
