#pragma once

#include "UlvoImageSdk/Core.h"
#include "UlvoImageSdk/Types.h"

#include <cstddef>
#include <cstdint>

namespace UlvoImageSdk::Metadata {

// One visit per property kind, in this order; a value calls exactly the one of its kind.
class ULVO_SDK_API IPropertyValueVisitor {
public:
    virtual void visit(bool value) = 0;
    virtual void visit(std::int8_t value) = 0;
    virtual void visit(std::uint8_t value) = 0;
    virtual void visit(std::int16_t value) = 0;
    virtual void visit(std::uint16_t value) = 0;
    virtual void visit(std::int32_t value) = 0;
    virtual void visit(std::uint32_t value) = 0;
    virtual void visit(std::int64_t value) = 0;
    virtual void visit(std::uint64_t value) = 0;
    virtual void visit(const Types::Rational& value) = 0;
    virtual void visit(float value) = 0;
    // The characters belong to the property value and live as long as it does.
    virtual void visit(const char* text, std::size_t length) = 0;
    virtual void visit(const Types::Blob& value) = 0;
    virtual void visit(const Types::BlobArray& value) = 0;
    virtual void visit(const Types::FloatArray& value) = 0;
    virtual void visit(const Types::UInt16Array& value) = 0;
    virtual void visit(const Types::UUID& value) = 0;
};

// An immutable value of one of the seventeen kinds above.
class ULVO_SDK_API IPropertyValue : public IObject {
public:
    virtual void accept(IPropertyValueVisitor& visitor) const = 0;
};

// A tagged node with named properties (in insertion order) and ordered sub-elements; several
// sub-elements may share a tag. Not synchronised: one thread at a time, or read-only sharing.
// Raw sub-element pointers stay valid while the parent holds the sub-element.
class ULVO_SDK_API IMetaElement : public IObject {
public:
    virtual const char* tag() const = 0;

    // Empty when no property of that name is set.
    virtual SharedPtr<IPropertyValue> property(const char* name, std::size_t nameLength) const = 0;
    // Replaces a property of the same name in place, else appends. Fails for an empty name,
    // a name holding a zero byte, or an empty value.
    virtual Result setProperty(const char* name, std::size_t nameLength, SharedPtr<IPropertyValue> value) = 0;
    // False when no such property was set.
    virtual bool removeProperty(const char* name, std::size_t nameLength) = 0;
    virtual std::size_t propertyCount() const = 0;
    // Null past the end.
    virtual const char* propertyNameAt(std::size_t index) const = 0;
    virtual SharedPtr<IPropertyValue> propertyValueAt(std::size_t index) const = 0;

    virtual std::size_t subElementCount() const = 0;
    // Null past the end.
    virtual IMetaElement* subElementAt(std::size_t index) = 0;
    virtual const IMetaElement* subElementAt(std::size_t index) const = 0;
    virtual std::size_t subElementCount(const char* tag) const = 0;
    // The index-th sub-element with the tag, or null.
    virtual IMetaElement* findSubElement(const char* tag, std::size_t index) = 0;
    virtual const IMetaElement* findSubElement(const char* tag, std::size_t index) const = 0;
    // Appends a new empty sub-element and returns it (null when tag is null).
    virtual IMetaElement* createSubElement(const char* tag) = 0;
    // Appends a shared sub-element. Refuses an empty pointer and an element that would
    // contain itself.
    virtual Result appendSubElement(SharedPtr<IMetaElement> subElement) = 0;

    // Deep copies; the second takes a new tag for the copy's root.
    virtual SharedPtr<IMetaElement> clone() const = 0;
    virtual SharedPtr<IMetaElement> clone(const char* newTag) const = 0;
};

// A new empty element; empty for a null tag or a tag holding a zero byte.
ULVO_SDK_API SharedPtr<IMetaElement> makeMetaElement(const char* tag);
ULVO_SDK_API SharedPtr<IMetaElement> makeMetaElement(const char* tag, std::size_t tagLength);

ULVO_SDK_API SharedPtr<IPropertyValue> makePropertyValue(bool value);
ULVO_SDK_API SharedPtr<IPropertyValue> makePropertyValue(std::int8_t value);
ULVO_SDK_API SharedPtr<IPropertyValue> makePropertyValue(std::uint8_t value);
ULVO_SDK_API SharedPtr<IPropertyValue> makePropertyValue(std::int16_t value);
ULVO_SDK_API SharedPtr<IPropertyValue> makePropertyValue(std::uint16_t value);
ULVO_SDK_API SharedPtr<IPropertyValue> makePropertyValue(std::int32_t value);
ULVO_SDK_API SharedPtr<IPropertyValue> makePropertyValue(std::uint32_t value);
ULVO_SDK_API SharedPtr<IPropertyValue> makePropertyValue(std::int64_t value);
ULVO_SDK_API SharedPtr<IPropertyValue> makePropertyValue(std::uint64_t value);
ULVO_SDK_API SharedPtr<IPropertyValue> makePropertyValue(const Types::Rational& value);
ULVO_SDK_API SharedPtr<IPropertyValue> makePropertyValue(float value);
// A string of the given bytes (any bytes, zero included).
ULVO_SDK_API SharedPtr<IPropertyValue> makePropertyValue(const char* text, std::size_t length);
// A string up to the terminating zero; null gives the empty string.
ULVO_SDK_API SharedPtr<IPropertyValue> makePropertyValue(const char* text);
ULVO_SDK_API SharedPtr<IPropertyValue> makePropertyValue(const Types::Blob& value);
ULVO_SDK_API SharedPtr<IPropertyValue> makePropertyValue(const Types::BlobArray& value);
ULVO_SDK_API SharedPtr<IPropertyValue> makePropertyValue(const Types::FloatArray& value);
ULVO_SDK_API SharedPtr<IPropertyValue> makePropertyValue(const Types::UInt16Array& value);
ULVO_SDK_API SharedPtr<IPropertyValue> makePropertyValue(const Types::UUID& value);

// Text of a value: numbers in decimal (floats shortest exact, "nan", "inf", "-inf"), bools
// "true"/"false", rationals "n/d", strings as they are, UUIDs canonical, blobs base64,
// arrays space-separated (blob arrays comma-separated base64). withKind prefixes the kind
// name and a space ("uint32 7").
ULVO_SDK_API Types::StringWrapper to_string(const IPropertyValue& value, bool withKind);

// XML text of an element tree; indent true gives one node per line. Empty on failure
// (a tree deeper than the reader accepts).
ULVO_SDK_API Types::StringWrapper to_xml(const IMetaElement& element, bool indent);
// Reads an element tree written by to_xml. The bytes need no terminator. Input is bounded
// (size, depth, element and property counts); malformed text fails with a message and
// leaves out as it was.
ULVO_SDK_API Result from_xml(const char* bytes, std::size_t size, SharedPtr<IMetaElement>& out);

} // namespace UlvoImageSdk::Metadata
