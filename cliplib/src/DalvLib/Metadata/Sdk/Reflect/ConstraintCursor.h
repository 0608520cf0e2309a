#pragma once

#include "DalvLib/Metadata/Sdk/PropertyCastVisitor.h"
#include "DalvLib/Metadata/Sdk/Reflect/ConstraintVisitors.h"
#include "DalvLib/Sdk/Reflect/ConstraintKinds.h"

#include <UlvoImageSdk/Metadata.h>
#include <UlvoImageSdk/Reflect.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

// Walking the SDK's reflection of a transform's parameters. A cursor pairs a descriptor with a
// path inside a scratch element of the same tag; the scratch element exists so that array items
// can be resolved. Every failure throws the SDK's UlvoImageSdk::Result with a fixed text; nothing
// is caught or logged. No shared state; any thread that may call the SDK.
namespace DalvLib::Sdk {

using UlvoImageSdk::Metadata::IMetaElement;
using UlvoImageSdk::Metadata::IPropertyValue;
using UlvoImageSdk::Metadata::Reflect::IMetaDescriptor;

struct ConstraintPathEntry {
    enum Kind : std::uint8_t { Index = 0, Tag = 1 };

    std::uint8_t kind = Tag;
    // A process-lifetime text, as the SDK's name functions give them; used when kind is Tag.
    const char* tag = nullptr;
    // Used when kind is Index.
    std::uint64_t index = 0;
};

using ConstraintPath = std::vector<ConstraintPathEntry>;

// Borrows descriptor and element; the descriptor is never null once built.
struct ConstraintCursor {
    const IMetaDescriptor* descriptor = nullptr;
    // The scratch element at the root.
    IMetaElement* element = nullptr;
    ConstraintPath path;
};

// Owns one reference to the scratch element; releasing the cursor releases it.
struct RootConstraintCursor : ConstraintCursor {
    UlvoImageSdk::SharedPtr<IMetaElement> scratch;
};

// A property's descriptor; the path is the parent's, the name never enters it.
struct PropertyCursor {
    const IMetaDescriptor* descriptor = nullptr;
    IMetaElement* element = nullptr;
    ConstraintPath path;
    const char* name = nullptr;
};

// A fresh scratch element of the tag; descriptor null asks the registry for the element's tag:
// "Failed to find a constraint for element '<tag>'." when it knows none.
RootConstraintCursor makeRootCursor(const char* tag, const IMetaDescriptor* descriptor);
ConstraintCursor subElementCursor(const ConstraintCursor& parent, const char* tag);
PropertyCursor propertyCursor(const ConstraintCursor& parent, const char* name);
// The item of the array element the parent stands on, found in the scratch element:
// "Element by the referenced path '<path>' does not exist." when it or an element on the way is missing.
ConstraintCursor arrayItemCursor(const ConstraintCursor& parent, std::uint64_t index);
// "Could not find constraint for sub element '<name>'." for a name the descriptor does not know.
const IMetaDescriptor& childDescriptor(const ConstraintCursor& cursor, const char* name);
// Creates missing tagged sub-elements; "Cannot create sub element as the sub element tag is missing
// in the path '<path>'." for a missing item.
IMetaElement& elementAtPath(const ConstraintPath& path, IMetaElement& start);
// Entries joined by "/": a tag as itself, an index as "[<index>]".
std::string pathText(const ConstraintPath& path);

// "Property cannot be casted to '<type name>'." when the value does not cast to T.
template <typename T>
T castValue(const IPropertyValue& value)
{
    UlvoImageSdk::Metadata::detail::PropertyCastVisitor<T> visitor;
    value.accept(visitor);
    if (!visitor.success)
        throw UlvoImageSdk::Result(std::string("Property cannot be casted to '") + typeid(T).name() + "'.");
    return visitor.value;
}

// The property's default value: "Property '<tag>' does not have a default value." when it has none.
UlvoImageSdk::SharedPtr<IPropertyValue> requireDefault(const PropertyCursor& cursor);

// T: signed or unsigned 32-bit or 32-bit float. A string view points into the descriptor's default,
// which lives as long as the descriptor.
template <typename T>
T readDefaultValue(const PropertyCursor& cursor)
{
    const UlvoImageSdk::SharedPtr<IPropertyValue> value = requireDefault(cursor);
    return castValue<T>(*value);
}

// One bound of the range; "Meta descriptor for tag '<tag>' has an empty bound." when the SDK left it empty.
const IPropertyValue& boundValue(const PropertyCursor& cursor, const UlvoImageSdk::SharedPtr<IPropertyValue>& bound);

template <typename T>
NumericConstraint<T> readNumericConstraint(const PropertyCursor& cursor)
{
    using UlvoImageSdk::Metadata::Reflect::getConstraint;
    using UlvoImageSdk::Metadata::Reflect::INumericRangeConstraint;
    NumericConstraint<T> c;
    if (cursor.descriptor->defaultPropertyValue())
        c.defaultValue = readDefaultValue<T>(cursor);
    {
        const UlvoImageSdk::SharedPtr<IPropertyValue> min = getConstraint<INumericRangeConstraint>(*cursor.descriptor).minBound();
        c.minValue = castValue<T>(boundValue(cursor, min));
    }
    const UlvoImageSdk::SharedPtr<IPropertyValue> max = getConstraint<INumericRangeConstraint>(*cursor.descriptor).maxBound();
    c.maxValue = castValue<T>(boundValue(cursor, max));
    return c;
}

// Convert: a text view to E; its errors pass through. The default is converted up to its first zero
// byte; defaultIdx is the last entry equal to it.
template <typename E, typename Convert>
EnumConstraint<E> readEnumConstraint(const PropertyCursor& cursor, Convert convert)
{
    using UlvoImageSdk::Metadata::Reflect::getConstraint;
    using UlvoImageSdk::Metadata::Reflect::IEnumConstraint;
    std::optional<E> defaultEntry;
    if (cursor.descriptor->defaultPropertyValue()) {
        const UlvoImageSdk::SharedPtr<IPropertyValue> value = requireDefault(cursor);
        const std::string_view text = castValue<std::string_view>(*value);
        defaultEntry = convert(text.substr(0, text.find('\0')));
    }
    EnumConstraint<E> c;
    for (std::uint64_t i = 0; i < getConstraint<IEnumConstraint>(*cursor.descriptor).count(); ++i) {
        const UlvoImageSdk::SharedPtr<IPropertyValue> item = getConstraint<IEnumConstraint>(*cursor.descriptor).valueAt(i);
        if (!item)
            throw UlvoImageSdk::Result(std::string("Property cannot be casted to '") + typeid(std::string_view).name() +
                                       "'.");
        const E entry = convert(castValue<std::string_view>(*item));
        c.entries.push_back(entry);
        if (defaultEntry && entry == *defaultEntry)
            c.defaultIdx = i;
    }
    return c;
}

LengthConstraint readLengthConstraint(const PropertyCursor& cursor);

} // namespace DalvLib::Sdk
