#pragma once

#include "UlvoImageSdk/Core.h"
#include "UlvoImageSdk/Metadata.h"

#include <cstdint>

// Reflection: what a transform's parameter element may hold. Descriptors, constraints and
// their values are owned by the library and live as long as the descriptor's owner (the
// registry: the whole process). Read-only, safe from any thread.
namespace UlvoImageSdk::Metadata::Reflect {

// Inclusive bounds; both values are set and of the property's kind.
class ULVO_SDK_API INumericRangeConstraint {
public:
    virtual SharedPtr<IPropertyValue> minBound() const = 0;
    virtual SharedPtr<IPropertyValue> maxBound() const = 0;

protected:
    virtual ~INumericRangeConstraint() = default;
};

// Permitted values, string properties in the library's order.
class ULVO_SDK_API IEnumConstraint {
public:
    virtual std::uint64_t count() const = 0;
    // Empty past the end.
    virtual SharedPtr<IPropertyValue> valueAt(std::uint64_t index) const = 0;

protected:
    virtual ~IEnumConstraint() = default;
};

// Inclusive length range in bytes (strings, blobs, arrays).
class ULVO_SDK_API ILengthConstraint {
public:
    virtual std::uint64_t minLength() const = 0;
    virtual std::uint64_t maxLength() const = 0;

protected:
    virtual ~ILengthConstraint() = default;
};

class ULVO_SDK_API ISimpleTypeConstraintVisitor {
public:
    virtual void visit(const INumericRangeConstraint& constraint) = 0;
    virtual void visit(const IEnumConstraint& constraint) = 0;
    virtual void visit(const ILengthConstraint& constraint) = 0;
};

// Describes one element or property. Elements have their sub-elements and properties as
// children; an array element (several sub-elements of one kind) has its item tags.
class ULVO_SDK_API IMetaDescriptor {
public:
    // The element tag or property name.
    virtual const char* tag() const = 0;
    // Null for an unknown name.
    virtual const IMetaDescriptor* findChild(const char* name) const = 0;
    // Empty when the property has no default.
    virtual SharedPtr<IPropertyValue> defaultPropertyValue() const = 0;
    // Calls the visitor once per constraint, on the calling thread, before returning.
    virtual void visitConstraints(ISimpleTypeConstraintVisitor& visitor) const = 0;
    // False when the element or property does not apply in the current state.
    virtual bool isAvailable() const = 0;

protected:
    virtual ~IMetaDescriptor() = default;
};

// The registry's descriptor of a parameters element tag, or null. Registered: the raw and
// the core decoder parameters, the look descriptor and the pixel format converter
// parameters, with generic ranges (no input known).
ULVO_SDK_API const IMetaDescriptor* metaDescriptor(const char* tag);

} // namespace UlvoImageSdk::Metadata::Reflect
