#pragma once

#include <UlvoImageSdk/Metadata.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace UlvoImageSdk::Metadata {

// The named property as T, by the cast table of PropertyCastVisitor. Throws
// UlvoImageSdk::Result when the property is not set or does not convert. Instances: std::string,
// std::string_view (valid while the element holds that value), bool, float, std::uint16_t,
// std::uint32_t, std::uint64_t, Types::Blob, Types::FloatArray, Types::UInt16Array.
template <typename T>
T getPropertyValue(const IMetaElement& element, const char* name, std::size_t nameLength);

} // namespace UlvoImageSdk::Metadata

namespace DalvLib::Sdk {

// Stores the named property into value and returns true; returns false, leaving value as it
// was, when the property is not set or does not convert. Never throws for those. Instances:
// std::string, bool, float, std::uint8_t, std::uint16_t, std::uint32_t, Types::Blob,
// Types::BlobArray, Types::UInt16Array, Types::Rational.
template <typename T>
bool getProperty(const UlvoImageSdk::Metadata::IMetaElement& element, const char* name, std::size_t nameLength,
                 T& value);

// Sets the named property to a new value of the argument's kind. Throws UlvoImageSdk::Result
// when the element refuses it (an empty name or one with a zero byte) or no value can be made.
void setProperty(UlvoImageSdk::Metadata::IMetaElement& element, const char* name, std::size_t nameLength,
                 const char* text, std::size_t textLength);
void setProperty(UlvoImageSdk::Metadata::IMetaElement& element, const char* name, std::size_t nameLength, bool value);
void setProperty(UlvoImageSdk::Metadata::IMetaElement& element, const char* name, std::size_t nameLength, float value);
void setProperty(UlvoImageSdk::Metadata::IMetaElement& element, const char* name, std::size_t nameLength,
                 std::uint8_t value);
void setProperty(UlvoImageSdk::Metadata::IMetaElement& element, const char* name, std::size_t nameLength,
                 std::uint16_t value);
void setProperty(UlvoImageSdk::Metadata::IMetaElement& element, const char* name, std::size_t nameLength,
                 std::uint32_t value);
void setProperty(UlvoImageSdk::Metadata::IMetaElement& element, const char* name, std::size_t nameLength,
                 const UlvoImageSdk::Types::Blob& value);
void setProperty(UlvoImageSdk::Metadata::IMetaElement& element, const char* name, std::size_t nameLength,
                 const UlvoImageSdk::Types::BlobArray& value);
void setProperty(UlvoImageSdk::Metadata::IMetaElement& element, const char* name, std::size_t nameLength,
                 const UlvoImageSdk::Types::FloatArray& value);
void setProperty(UlvoImageSdk::Metadata::IMetaElement& element, const char* name, std::size_t nameLength,
                 const UlvoImageSdk::Types::UInt16Array& value);
void setProperty(UlvoImageSdk::Metadata::IMetaElement& element, const char* name, std::size_t nameLength,
                 const UlvoImageSdk::Types::Rational& value);
// A zero-terminated text; a null text throws UlvoImageSdk::Result. Without this overload a bare
// pointer would silently become a bool.
void setProperty(UlvoImageSdk::Metadata::IMetaElement& element, const char* name, std::size_t nameLength,
                 const char* text);

} // namespace DalvLib::Sdk
