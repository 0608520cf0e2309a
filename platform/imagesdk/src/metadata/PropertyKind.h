#pragma once

#include "UlvoImageSdk/Metadata.h"

#include <cstdint>
#include <string_view>

namespace UlvoImageSdk::Metadata::detail {

// The seventeen property kinds in visitor order, numbered from 1 (also the binary form's
// kind byte): X(enumerator, name in XML and text forms).
#define ULVO_PROPERTY_KINDS(X)  \
    X(Bool, "bool")             \
    X(Int8, "int8")             \
    X(UInt8, "uint8")           \
    X(Int16, "int16")           \
    X(UInt16, "uint16")         \
    X(Int32, "int32")           \
    X(UInt32, "uint32")         \
    X(Int64, "int64")           \
    X(UInt64, "uint64")         \
    X(Rational, "rational")     \
    X(Float, "float")           \
    X(String, "string")         \
    X(Blob, "blob")             \
    X(BlobArray, "blobArray")   \
    X(FloatArray, "floatArray") \
    X(UInt16Array, "uint16Array") \
    X(Uuid, "uuid")

enum class PropertyKind : std::uint8_t {
    None = 0,
#define ULVO_KIND_ENUM(e, name) e,
    ULVO_PROPERTY_KINDS(ULVO_KIND_ENUM)
#undef ULVO_KIND_ENUM
};

constexpr std::uint8_t kLastPropertyKind = static_cast<std::uint8_t>(PropertyKind::Uuid);

const char* kindName(PropertyKind kind) noexcept;
// None for an unknown name.
PropertyKind kindFromName(std::string_view name) noexcept;
PropertyKind kindOf(const IPropertyValue& value);

// A value that takes the array over instead of copying it (large LUT data).
SharedPtr<IPropertyValue> makeMovedValue(Types::UInt16Array&& value);

} // namespace UlvoImageSdk::Metadata::detail
