/*
 * Builds descriptor trees and answers queries on them. Builder calls append children and
 * constraints to a node and return a descriptor, so calls can be chained; the free functions at
 * the end add a child and its constraint in one step. Readers then find children by tag and
 * receive the constraints through a visitor.
 */
#include "reflect/MetaDescriptor.h"

#include <cstring>

namespace UlvoImageSdk::Metadata::Reflect::detail {

NumericRange::NumericRange(SharedPtr<IPropertyValue> min, SharedPtr<IPropertyValue> max)
    : mMin(std::move(min)), mMax(std::move(max))
{
}

// The texts become property values here, in the order given, and that order is the index valueAt
// uses.
EnumChoice::EnumChoice(const std::vector<const char*>& texts)
{
    mValues.reserve(texts.size());
    for (const char* text : texts) {
        mValues.push_back(makePropertyValue(text));
    }
}

// An index past the end gives an empty pointer instead of an error.
SharedPtr<IPropertyValue> EnumChoice::valueAt(std::uint64_t index) const
{
    return index < mValues.size() ? mValues[index] : SharedPtr<IPropertyValue>();
}

MetaDescriptor::MetaDescriptor(std::string tag) : mTag(std::move(tag)) {}

// Searches direct children only, not deeper levels. With duplicate tags the one added first wins.
// The returned pointer is not owning, so the tree must outlive its use.
const IMetaDescriptor* MetaDescriptor::findChild(const char* name) const
{
    if (!name) {
        return nullptr;
    }
    for (const auto& child : mChildren) {
        if (std::strcmp(child->tag(), name) == 0) {
            return child.get();
        }
    }
    return nullptr;
}

// Constraints arrive grouped by kind, ranges, then choices, then lengths, whatever order they were
// added in. Within a kind the order of adding is kept.
void MetaDescriptor::visitConstraints(ISimpleTypeConstraintVisitor& visitor) const
{
    for (const auto& range : mRanges) {
        // The cast to the interface type selects the matching visit overload.
        visitor.visit(static_cast<const INumericRangeConstraint&>(*range));
    }
    for (const auto& choice : mChoices) {
        visitor.visit(static_cast<const IEnumConstraint&>(*choice));
    }
    for (const auto& length : mLengths) {
        visitor.visit(static_cast<const ILengthConstraint&>(*length));
    }
}

// Returns the new child, not this node, so chained calls configure the child. The reference
// survives later additions, because the vector holds pointers and growing it does not move the
// descriptors.
MetaDescriptor& MetaDescriptor::addChild(const char* tag)
{
    mChildren.push_back(std::make_shared<MetaDescriptor>(tag));
    return *mChildren.back();
}

void MetaDescriptor::addChild(std::shared_ptr<MetaDescriptor> child) { mChildren.push_back(std::move(child)); }

MetaDescriptor& MetaDescriptor::setDefault(SharedPtr<IPropertyValue> value)
{
    mDefault = std::move(value);
    return *this;
}

// Adds to the earlier ranges instead of replacing them, unlike setDefault, which overwrites.
MetaDescriptor& MetaDescriptor::addRange(SharedPtr<IPropertyValue> min, SharedPtr<IPropertyValue> max)
{
    mRanges.push_back(std::make_unique<NumericRange>(std::move(min), std::move(max)));
    return *this;
}

MetaDescriptor& MetaDescriptor::addChoice(const std::vector<const char*>& texts)
{
    mChoices.push_back(std::make_unique<EnumChoice>(texts));
    return *this;
}

MetaDescriptor& MetaDescriptor::addLength(std::uint64_t min, std::uint64_t max)
{
    mLengths.push_back(std::make_unique<LengthRange>(min, max));
    return *this;
}

MetaDescriptor& MetaDescriptor::setAvailable(bool available)
{
    mAvailable = available;
    return *this;
}

// Returns the new child, so a default can be chained on: addU32(parent, name, 0,
// 10).setDefault(value).
MetaDescriptor& addU32(MetaDescriptor& parent, const char* name, std::uint32_t min, std::uint32_t max)
{
    return parent.addChild(name).addRange(makePropertyValue(min), makePropertyValue(max));
}

MetaDescriptor& addI32(MetaDescriptor& parent, const char* name, std::int32_t min, std::int32_t max)
{
    return parent.addChild(name).addRange(makePropertyValue(min), makePropertyValue(max));
}

MetaDescriptor& addFloat(MetaDescriptor& parent, const char* name, float min, float max)
{
    return parent.addChild(name).addRange(makePropertyValue(min), makePropertyValue(max));
}

MetaDescriptor& addChoice(MetaDescriptor& parent, const char* name, const std::vector<const char*>& texts)
{
    return parent.addChild(name).addChoice(texts);
}

MetaDescriptor& addLength(MetaDescriptor& parent, const char* name, std::uint64_t min, std::uint64_t max)
{
    return parent.addChild(name).addLength(min, max);
}

} // namespace UlvoImageSdk::Metadata::Reflect::detail
