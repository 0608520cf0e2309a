/*
 * Reads and writes typed properties of metadata elements. Both readers fetch the shared property
 * value by name and send a fresh PropertyCastVisitor through it. They differ only in how they
 * report a missing or unconvertible value: getPropertyValue throws, getProperty returns false. The
 * setProperty overloads wrap their argument with makePropertyValue and pass it to one store
 * helper, which turns a failure to make or to set the value into a thrown Result.
 */
#include "DalvLib/Metadata/Sdk/PropertyAccess.h"

#include "DalvLib/Metadata/Sdk/PropertyCastVisitor.h"

#include <typeinfo>

namespace UlvoImageSdk::Metadata {

namespace {

// A null name gives an empty text here, because building a std::string from a null pointer with a
// length is not allowed and would break the error path itself.
std::string nameText(const char* name, std::size_t length) { return name ? std::string(name, length) : std::string(); }

} // namespace

template <typename T>
T getPropertyValue(const IMetaElement& element, const char* name, std::size_t nameLength)
{
    // The shared pointer is held until the function returns, so the value stays alive while the
    // visitor reads it.
    const SharedPtr<IPropertyValue> value = element.property(name, nameLength);
    if (!value) {
        throw Result("Element '" + std::string(element.tag()) + "' doesn't have '" + nameText(name, nameLength) +
                     "' property value set.");
    }
    detail::PropertyCastVisitor<T> visitor;
    value->accept(visitor);
    // A failed conversion is only seen through this flag; visitor.value would still hold its
    // default, such as 0 or an empty text.
    if (!visitor.success) {
        throw Result("Element's '" + std::string(element.tag()) + "' property '" + nameText(name, nameLength) +
                     "' cannot be casted to '" + typeid(T).name() + "'.");
    }
    // The result is a member of the visitor, so a plain return would copy it; the move spares that
    // copy for strings, blobs and arrays.
    return std::move(visitor.value);
}

// The template body is in this source file, so other sources can link only against the instances
// listed here. A new type needs a line here and must be among the targets that PropertyCastVisitor
// accepts.
template std::string getPropertyValue<std::string>(const IMetaElement&, const char*, std::size_t);
template std::string_view getPropertyValue<std::string_view>(const IMetaElement&, const char*, std::size_t);
template bool getPropertyValue<bool>(const IMetaElement&, const char*, std::size_t);
template float getPropertyValue<float>(const IMetaElement&, const char*, std::size_t);
template std::uint16_t getPropertyValue<std::uint16_t>(const IMetaElement&, const char*, std::size_t);
template std::uint32_t getPropertyValue<std::uint32_t>(const IMetaElement&, const char*, std::size_t);
template std::uint64_t getPropertyValue<std::uint64_t>(const IMetaElement&, const char*, std::size_t);
template Types::Blob getPropertyValue<Types::Blob>(const IMetaElement&, const char*, std::size_t);
template Types::FloatArray getPropertyValue<Types::FloatArray>(const IMetaElement&, const char*, std::size_t);
template Types::UInt16Array getPropertyValue<Types::UInt16Array>(const IMetaElement&, const char*, std::size_t);

} // namespace UlvoImageSdk::Metadata

namespace DalvLib::Sdk {

using UlvoImageSdk::SharedPtr;
using UlvoImageSdk::Metadata::IMetaElement;
using UlvoImageSdk::Metadata::IPropertyValue;
using UlvoImageSdk::Metadata::makePropertyValue;
namespace Types = UlvoImageSdk::Types;

// Follows the same steps as getPropertyValue but reports by return value. For example, a stored
// std::uint32_t of 300 read as std::uint8_t is out of range, so the call returns false and the
// caller keeps its old value.
template <typename T>
bool getProperty(const IMetaElement& element, const char* name, std::size_t nameLength, T& value)
{
    const SharedPtr<IPropertyValue> property = element.property(name, nameLength);
    if (!property) {
        return false;
    }
    UlvoImageSdk::Metadata::detail::PropertyCastVisitor<T> visitor;
    property->accept(visitor);
    if (!visitor.success) {
        return false;
    }
    // The caller's variable is written only after success is known, which is what lets callers
    // preset a default.
    value = std::move(visitor.value);
    return true;
}

// This list differs from the one for getPropertyValue: std::uint8_t, Types::BlobArray and
// Types::Rational are only here, while std::string_view, std::uint64_t and Types::FloatArray are
// only there.
template bool getProperty<std::string>(const IMetaElement&, const char*, std::size_t, std::string&);
template bool getProperty<bool>(const IMetaElement&, const char*, std::size_t, bool&);
template bool getProperty<float>(const IMetaElement&, const char*, std::size_t, float&);
template bool getProperty<std::uint8_t>(const IMetaElement&, const char*, std::size_t, std::uint8_t&);
template bool getProperty<std::uint16_t>(const IMetaElement&, const char*, std::size_t, std::uint16_t&);
template bool getProperty<std::uint32_t>(const IMetaElement&, const char*, std::size_t, std::uint32_t&);
template bool getProperty<Types::Blob>(const IMetaElement&, const char*, std::size_t, Types::Blob&);
template bool getProperty<Types::BlobArray>(const IMetaElement&, const char*, std::size_t, Types::BlobArray&);
template bool getProperty<Types::UInt16Array>(const IMetaElement&, const char*, std::size_t, Types::UInt16Array&);
template bool getProperty<Types::Rational>(const IMetaElement&, const char*, std::size_t, Types::Rational&);

namespace {

// Common end of the setProperty overloads. It takes over the new value and throws unless the
// element accepted it.
void store(IMetaElement& element, const char* name, std::size_t nameLength, SharedPtr<IPropertyValue> value)
{
    // Checked before the element is touched, so a value that could not be made leaves the old
    // property in place.
    if (!value) {
        throw UlvoImageSdk::Result(UlvoImageSdk::ErrorCode::OutOfMemory, "Cannot make a property value for '" +
                                                                             (name ? std::string(name, nameLength) : "") + "'.");
    }
    UlvoImageSdk::Result result = element.setProperty(name, nameLength, std::move(value));
    // A Result converts to false on failure; the element's own Result is thrown on, so its details
    // are kept.
    if (!result) {
        throw result;
    }
}

} // namespace

void setProperty(IMetaElement& element, const char* name, std::size_t nameLength, const char* text,
                 std::size_t textLength)
{
    store(element, name, nameLength, makePropertyValue(text, textLength));
}

void setProperty(IMetaElement& element, const char* name, std::size_t nameLength, const char* text)
{
    // Must come before makePropertyValue, which is given no length for this text.
    if (!text) {
        throw UlvoImageSdk::Result(UlvoImageSdk::ErrorCode::InvalidArgument,
                                   "Null text for property '" + (name ? std::string(name, nameLength) : "") + "'.");
    }
    store(element, name, nameLength, makePropertyValue(text));
}

// The argument's static type picks the makePropertyValue overload. A plain int matches several of
// these overloads equally well and does not compile, so callers write the width, as in
// std::uint32_t{0}.
void setProperty(IMetaElement& element, const char* name, std::size_t nameLength, bool value)
{
    store(element, name, nameLength, makePropertyValue(value));
}

void setProperty(IMetaElement& element, const char* name, std::size_t nameLength, float value)
{
    store(element, name, nameLength, makePropertyValue(value));
}

void setProperty(IMetaElement& element, const char* name, std::size_t nameLength, std::uint8_t value)
{
    store(element, name, nameLength, makePropertyValue(value));
}

void setProperty(IMetaElement& element, const char* name, std::size_t nameLength, std::uint16_t value)
{
    store(element, name, nameLength, makePropertyValue(value));
}

void setProperty(IMetaElement& element, const char* name, std::size_t nameLength, std::uint32_t value)
{
    store(element, name, nameLength, makePropertyValue(value));
}

void setProperty(IMetaElement& element, const char* name, std::size_t nameLength, const Types::Blob& value)
{
    store(element, name, nameLength, makePropertyValue(value));
}

void setProperty(IMetaElement& element, const char* name, std::size_t nameLength, const Types::BlobArray& value)
{
    store(element, name, nameLength, makePropertyValue(value));
}

void setProperty(IMetaElement& element, const char* name, std::size_t nameLength, const Types::FloatArray& value)
{
    store(element, name, nameLength, makePropertyValue(value));
}

void setProperty(IMetaElement& element, const char* name, std::size_t nameLength, const Types::UInt16Array& value)
{
    store(element, name, nameLength, makePropertyValue(value));
}

void setProperty(IMetaElement& element, const char* name, std::size_t nameLength, const Types::Rational& value)
{
    store(element, name, nameLength, makePropertyValue(value));
}

} // namespace DalvLib::Sdk
