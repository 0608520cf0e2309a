#pragma once

#include "DalvLib/Metadata/Sdk/PropertyAccess.h"
#include "DalvLib/Sdk/ColorSpace.h"

#include <UlvoImageSdk/Metadata.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// Pieces shared by the element conversions of the records: typed reads and writes by name, the
// colour-space element and checked sub-element lookups. Elements come from files and the SDK, so
// nothing here trusts a sub-element to be there.
namespace DalvLib::Sdk::ElementParts {

using Element = UlvoImageSdk::Metadata::IMetaElement;
using ElementPtr = UlvoImageSdk::SharedPtr<Element>;
using Bytes = std::vector<std::uint8_t>;

// A new empty element; UNKNOWN_ERROR when the SDK cannot make one.
ElementPtr newElement(const char* tag);
// Appends child to parent; throws the SDK's Result when the parent refuses it.
void append(Element& parent, ElementPtr child);

// Required read: the SDK's Result when the property is missing or does not convert.
template <typename T>
T required(const Element& element, const char* name)
{
    return UlvoImageSdk::Metadata::getPropertyValue<T>(element, name, std::strlen(name));
}

// Optional read: false, value untouched, when missing or not convertible.
template <typename T>
bool optional(const Element& element, const char* name, T& value)
{
    return getProperty(element, name, std::strlen(name), value);
}

template <typename T>
void optionalInto(const Element& element, const char* name, std::optional<T>& field)
{
    T value{};
    if (optional(element, name, value)) {
        field = std::move(value);
    }
}

template <typename T>
void put(Element& element, const char* name, const T& value)
{
    setProperty(element, name, std::strlen(name), value);
}

void putText(Element& element, const char* name, const std::string& text);

UlvoImageSdk::Types::Blob toBlob(const Bytes& bytes);
Bytes fromBlob(const UlvoImageSdk::Types::Blob& blob);
UlvoImageSdk::Types::BlobArray toBlobArray(const std::vector<Bytes>& list);
std::vector<Bytes> fromBlobArray(const UlvoImageSdk::Types::BlobArray& blobs);
UlvoImageSdk::Types::UInt16Array toUInt16Array(const std::vector<std::uint16_t>& values);
std::vector<std::uint16_t> fromUInt16Array(const UlvoImageSdk::Types::UInt16Array& values);

// The three Structural string properties colorPrimaries, whitePoint, transferCurve under the tag.
ElementPtr colorSpaceElement(const char* tag, ColorSpace colorSpace);
// All three required, each through the lenient text converter of its component.
ColorSpace readColorSpace(const Element& element);

// The sub-element with the tag at index 0, or null.
const Element* findSubElement(const Element& parent, const char* tag);
// The sub-element with the tag at index 0; INVALID_FORMAT
// "Invalid <what>: '<parent tag>' has no '<tag>'." when it is missing.
const Element& requireSubElement(const Element& parent, const char* tag, const char* what);

} // namespace DalvLib::Sdk::ElementParts
