/*
 * Declares a tree of tagged descriptors, each with an optional default value, an availability flag
 * and constraints of three kinds. Nodes own their constraints outright and share ownership of
 * their children, so a subtree can hang under several parents. There is no locking, so building
 * has to be finished before several threads read a tree.
 */
#pragma once

#include "UlvoImageSdk/Reflect.h"

#include <memory>
#include <string>
#include <vector>

// Descriptor trees for reflection, built once and then read only. The registry builds the
// generic trees; transform factories build theirs from their current input.
namespace UlvoImageSdk::Metadata::Reflect::detail {

// Hands out its two bounds as shared property values and compares nothing itself: neither their
// order nor their types are checked.
class NumericRange final : public INumericRangeConstraint {
public:
    NumericRange(SharedPtr<IPropertyValue> min, SharedPtr<IPropertyValue> max);
    SharedPtr<IPropertyValue> minBound() const override { return mMin; }
    SharedPtr<IPropertyValue> maxBound() const override { return mMax; }

private:
    SharedPtr<IPropertyValue> mMin;
    SharedPtr<IPropertyValue> mMax;
};

// The allowed texts, held as property values. Valid indices run from 0 to count() - 1.
class EnumChoice final : public IEnumConstraint {
public:
    explicit EnumChoice(const std::vector<const char*>& texts);
    std::uint64_t count() const override { return mValues.size(); }
    SharedPtr<IPropertyValue> valueAt(std::uint64_t index) const override;

private:
    std::vector<SharedPtr<IPropertyValue>> mValues;
};

// Stores the two lengths as given, without checking that the minimum is not above the maximum.
class LengthRange final : public ILengthConstraint {
public:
    LengthRange(std::uint64_t min, std::uint64_t max) : mMin(min), mMax(max) {}
    std::uint64_t minLength() const override { return mMin; }
    std::uint64_t maxLength() const override { return mMax; }

private:
    std::uint64_t mMin;
    std::uint64_t mMax;
};

// One node of the tree. The public overrides read it, while the building methods change it in
// place and must not run alongside readers.
class MetaDescriptor final : public IMetaDescriptor {
public:
    explicit MetaDescriptor(std::string tag);

    const char* tag() const override { return mTag.c_str(); }
    const IMetaDescriptor* findChild(const char* name) const override;
    // Empty until setDefault has been called.
    SharedPtr<IPropertyValue> defaultPropertyValue() const override { return mDefault; }
    void visitConstraints(ISimpleTypeConstraintVisitor& visitor) const override;
    bool isAvailable() const override { return mAvailable; }

    // Building. Children are looked up by tag; a child may be shared by several parents.
    MetaDescriptor& addChild(const char* tag);
    // Use this overload to put one subtree under several parents; a later change to it shows under
    // all of them. The pointer must not be null, since findChild dereferences each child, and a
    // node must not become its own descendant, or the shared ownership would form a cycle that is
    // never freed.
    void addChild(std::shared_ptr<MetaDescriptor> child);
    MetaDescriptor& setDefault(SharedPtr<IPropertyValue> value);
    MetaDescriptor& addRange(SharedPtr<IPropertyValue> min, SharedPtr<IPropertyValue> max);
    MetaDescriptor& addChoice(const std::vector<const char*>& texts);
    MetaDescriptor& addLength(std::uint64_t min, std::uint64_t max);
    // Marks this node alone; the children keep their own flags.
    MetaDescriptor& setAvailable(bool available);

private:
    std::string mTag;
    std::vector<std::shared_ptr<MetaDescriptor>> mChildren;
    SharedPtr<IPropertyValue> mDefault;
    // One list per kind, so the order of adding is not kept across kinds.
    std::vector<std::unique_ptr<NumericRange>> mRanges;
    std::vector<std::unique_ptr<EnumChoice>> mChoices;
    std::vector<std::unique_ptr<LengthRange>> mLengths;
    bool mAvailable = true;
};

// Typed shorthands: a u32, i32 or float range property with an optional default.
MetaDescriptor& addU32(MetaDescriptor& parent, const char* name, std::uint32_t min, std::uint32_t max);
MetaDescriptor& addI32(MetaDescriptor& parent, const char* name, std::int32_t min, std::int32_t max);
MetaDescriptor& addFloat(MetaDescriptor& parent, const char* name, float min, float max);
// Both this and addLength return the new child, like the range shorthands above.
MetaDescriptor& addChoice(MetaDescriptor& parent, const char* name, const std::vector<const char*>& texts);
MetaDescriptor& addLength(MetaDescriptor& parent, const char* name, std::uint64_t min, std::uint64_t max);

} // namespace UlvoImageSdk::Metadata::Reflect::detail
