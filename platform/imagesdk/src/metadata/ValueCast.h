#pragma once

#include "UlvoImageSdk/Metadata.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Reading property values whatever integer or float kind they were written with.
namespace UlvoImageSdk::Metadata::detail {

// Numbers of the integer, float and bool kinds; empty for the others.
std::optional<double> numberOf(const IPropertyValue& value);
// Strings; empty for the other kinds.
std::optional<std::string> textOf(const IPropertyValue& value);

// Float and 16-bit arrays; empty for the other kinds.
std::optional<std::vector<float>> floatsOf(const IPropertyValue& value);
std::optional<std::vector<std::uint16_t>> uint16sOf(const IPropertyValue& value);
// The 16-bit array a property holds, read in place (valid while the value lives); null for any other kind.
const Types::UInt16Array* uint16ArrayOf(const IPropertyValue& value);

// The named property of an element, as a number or text; empty when unset or of a kind
// that does not convert.
std::optional<double> numberProperty(const IMetaElement& element, const char* name);
std::optional<std::string> textProperty(const IMetaElement& element, const char* name);

// A whole number in [0, 2^32) or empty.
std::optional<std::uint32_t> u32Property(const IMetaElement& element, const char* name);

} // namespace UlvoImageSdk::Metadata::detail
