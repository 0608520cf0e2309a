/*
 * Stands in for the SDK's reflection interfaces so that tests can feed constraint builders with
 * trees of their choosing. A tree is either built by chained calls on FakeDescriptor or taken from
 * an existing descriptor through OverlayDescriptor, which wraps children as they are asked for and
 * replaces or hides parts named in an Overlay. Constraints reach the reader through
 * visitConstraints(), which hands small range, choice and length objects to the visitor.
 * TestFactory then offers the root of such a tree as its parameters descriptor. The overlay and
 * the factory only refer to the descriptors they are given, so those must outlive them.
 */
#pragma once

#include <UlvoImageSdk/Metadata.h>
#include <UlvoImageSdk/Reflect.h>
#include <UlvoImageSdk/Transform.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Reflection trees for tests: a descriptor built by hand, an overlay that changes a real tree by
// tag, and a transform factory over any descriptor with an input of the test's choosing.
namespace DalvLibTest {

using UlvoImageSdk::SharedPtr;
using UlvoImageSdk::Metadata::IPropertyValue;
using namespace UlvoImageSdk::Metadata::Reflect;

class FakeRange final : public INumericRangeConstraint {
public:
    FakeRange(SharedPtr<IPropertyValue> min, SharedPtr<IPropertyValue> max) : mMin(std::move(min)), mMax(std::move(max)) {}
    SharedPtr<IPropertyValue> minBound() const override { return mMin; }
    SharedPtr<IPropertyValue> maxBound() const override { return mMax; }

private:
    SharedPtr<IPropertyValue> mMin;
    SharedPtr<IPropertyValue> mMax;
};

class FakeChoice final : public IEnumConstraint {
public:
    explicit FakeChoice(const std::vector<std::string>& texts)
    {
        for (const std::string& t : texts)
            mValues.push_back(UlvoImageSdk::Metadata::makePropertyValue(t.data(), t.size()));
    }
    std::uint64_t count() const override { return mValues.size(); }
    SharedPtr<IPropertyValue> valueAt(std::uint64_t index) const override
    {
        // An index at or past count() gives an empty pointer instead of reading outside the list.
        return index < mValues.size() ? mValues[index] : SharedPtr<IPropertyValue>();
    }

private:
    std::vector<SharedPtr<IPropertyValue>> mValues;
};

class FakeLength final : public ILengthConstraint {
public:
    FakeLength(std::uint64_t min, std::uint64_t max) : mMin(min), mMax(max) {}
    std::uint64_t minLength() const override { return mMin; }
    std::uint64_t maxLength() const override { return mMax; }

private:
    std::uint64_t mMin;
    std::uint64_t mMax;
};

// Constraints in the order they were added; visited in that order.
class FakeDescriptor final : public IMetaDescriptor {
public:
    explicit FakeDescriptor(std::string tag) : mTag(std::move(tag)) {}

    const char* tag() const override { return mTag.c_str(); }
    // Looks at direct children only and compares tag contents, not pointers. If two children share
    // a tag, the one added first is found.
    const IMetaDescriptor* findChild(const char* name) const override
    {
        for (const auto& c : mChildren)
            if (c->mTag == name)
                return c.get();
        return nullptr;
    }
    SharedPtr<IPropertyValue> defaultPropertyValue() const override { return mDefault; }
    void visitConstraints(ISimpleTypeConstraintVisitor& visitor) const override
    {
        // Each pair holds a kind (0 range, 1 choice, otherwise length) and a position in the list
        // of that kind. After withLength() and then withRange() the pairs are (2, 0) and (0, 0),
        // so the length is visited first.
        for (const auto& [kind, index] : mOrder) {
            if (kind == 0)
                visitor.visit(*mRanges[index]);
            else if (kind == 1)
                visitor.visit(*mChoices[index]);
            else
                visitor.visit(*mLengths[index]);
        }
    }
    bool isAvailable() const override { return mAvailable; }

    // Returns the new child, while the other builder calls return the descriptor itself, so calls
    // chained after child() apply to the child. To add a sibling, keep a reference to the parent.
    FakeDescriptor& child(const std::string& tag)
    {
        mChildren.push_back(std::make_unique<FakeDescriptor>(tag));
        return *mChildren.back();
    }
    FakeDescriptor& withDefault(SharedPtr<IPropertyValue> value)
    {
        mDefault = std::move(value);
        return *this;
    }
    FakeDescriptor& withRange(SharedPtr<IPropertyValue> min, SharedPtr<IPropertyValue> max)
    {
        mRanges.push_back(std::make_unique<FakeRange>(std::move(min), std::move(max)));
        // The object is stored before its position is taken, so size() - 1 is the entry just
        // added. The other two builders depend on the same order.
        mOrder.emplace_back(0, mRanges.size() - 1);
        return *this;
    }
    FakeDescriptor& withChoice(const std::vector<std::string>& texts)
    {
        mChoices.push_back(std::make_unique<FakeChoice>(texts));
        mOrder.emplace_back(1, mChoices.size() - 1);
        return *this;
    }
    FakeDescriptor& withLength(std::uint64_t min, std::uint64_t max)
    {
        mLengths.push_back(std::make_unique<FakeLength>(min, max));
        mOrder.emplace_back(2, mLengths.size() - 1);
        return *this;
    }
    FakeDescriptor& unavailable()
    {
        mAvailable = false;
        return *this;
    }

private:
    std::string mTag;
    // Held by pointer so that references returned by child() and findChild() stay valid when the
    // vector grows.
    std::vector<std::unique_ptr<FakeDescriptor>> mChildren;
    SharedPtr<IPropertyValue> mDefault;
    std::vector<std::unique_ptr<FakeRange>> mRanges;
    std::vector<std::unique_ptr<FakeChoice>> mChoices;
    std::vector<std::unique_ptr<FakeLength>> mLengths;
    std::vector<std::pair<int, std::size_t>> mOrder;
    bool mAvailable = true;
};

// Changes to a real tree. A key names the descriptors it applies to by their tag, or by the end
// of their path of tags ("sdrLut3d/lut3d/lutIntensity").
struct Overlay {
    // Entries here and in removed are compared with a single tag, at whatever depth it occurs; the
    // path form of a key works only for ranges and choices.
    std::set<std::string> unavailable;
    std::set<std::string> removed;
    std::map<std::string, std::pair<SharedPtr<IPropertyValue>, SharedPtr<IPropertyValue>>> ranges;
    std::map<std::string, std::vector<std::string>> choices;
};

// Wraps one descriptor of the base tree. Ranges and choices are picked from the overlay once, in
// the constructor, so they must be in the overlay before the descriptor is first asked for;
// removed and unavailable are looked up on each call.
class OverlayDescriptor final : public IMetaDescriptor {
public:
    // The root's path is its own tag; a child's path is its parent's path, a slash and its tag.
    OverlayDescriptor(const IMetaDescriptor& base, const Overlay& overlay, const std::string& parentPath = "")
        : mBase(base), mOverlay(overlay), mPath(parentPath.empty() ? base.tag() : parentPath + "/" + base.tag())
    {
        // Keys are visited in sorted order and a later match replaces an earlier one, so the last
        // matching key decides.
        for (const auto& [key, bounds] : overlay.ranges)
            if (matches(key))
                mRange = std::make_unique<FakeRange>(bounds.first, bounds.second);
        for (const auto& [key, texts] : overlay.choices)
            if (matches(key))
                mChoice = std::make_unique<FakeChoice>(texts);
    }

    const char* tag() const override { return mBase.tag(); }
    const IMetaDescriptor* findChild(const char* name) const override
    {
        // Checked before the base is asked, so a removed child is reported as missing even though
        // the base has it.
        if (mOverlay.removed.count(name))
            return nullptr;
        const IMetaDescriptor* child = mBase.findChild(name);
        if (!child)
            return nullptr;
        // One wrapper is kept for each base child, so repeated lookups return the same pointer and
        // it stays valid as long as this descriptor. The map is mutable because it is filled from
        // a const method.
        auto& wrapped = mChildren[child];
        if (!wrapped)
            wrapped = std::make_unique<OverlayDescriptor>(*child, mOverlay, mPath);
        return wrapped.get();
    }
    // The default comes unchanged from the base, even where the overlay replaces the range or the
    // choice.
    SharedPtr<IPropertyValue> defaultPropertyValue() const override { return mBase.defaultPropertyValue(); }
    void visitConstraints(ISimpleTypeConstraintVisitor& visitor) const override
    {
        // An overlay constraint hides all constraints of the base, and a range goes before a
        // choice if both match.
        if (mRange)
            visitor.visit(*mRange);
        else if (mChoice)
            visitor.visit(*mChoice);
        else
            mBase.visitConstraints(visitor);
    }
    // The overlay can only take availability away; it cannot make an unavailable base descriptor
    // available.
    bool isAvailable() const override { return !mOverlay.unavailable.count(mBase.tag()) && mBase.isAvailable(); }

private:
    // The size test keeps the subtractions from wrapping below zero. The slash test makes a key
    // match whole tags only: for the path "a/lut3d/size" the key "lut3d/size" matches, but
    // "3d/size" does not.
    bool matches(const std::string& key) const
    {
        return key == mBase.tag() ||
               (mPath.size() > key.size() && mPath.compare(mPath.size() - key.size(), key.size(), key) == 0 &&
                mPath[mPath.size() - key.size() - 1] == '/');
    }

    const IMetaDescriptor& mBase;
    const Overlay& mOverlay;
    std::string mPath;
    std::unique_ptr<FakeRange> mRange;
    std::unique_ptr<FakeChoice> mChoice;
    mutable std::map<const IMetaDescriptor*, std::unique_ptr<OverlayDescriptor>> mChildren;
};

// A factory that answers only what the constraint builders ask: its parameters descriptor and its
// input. Lives on the stack; release() does nothing.
class TestFactory final : public UlvoImageSdk::Transform::ITransformFactory {
public:
    // Not owned; null until the test sets it.
    const IMetaDescriptor* descriptor = nullptr;
    SharedPtr<UlvoImageSdk::Metadata::IMetaElement> inputElement;

    void release() override {}
    UlvoImageSdk::Types::UUID interfaceId() const override { return {}; }
    const UlvoImageSdk::Metadata::IMetaElement* input() const override { return inputElement.get(); }
    const IMetaDescriptor* inputMetaDescriptor() const override { return nullptr; }
    // Refused like the other operations, so a test assigns inputElement directly.
    UlvoImageSdk::Result setInput(SharedPtr<const UlvoImageSdk::Metadata::IMetaElement>) override { return refused(); }
    const UlvoImageSdk::Metadata::IMetaElement* parameters() const override { return nullptr; }
    const IMetaDescriptor* parametersMetaDescriptor() const override { return descriptor; }
    UlvoImageSdk::Result setParameters(SharedPtr<const UlvoImageSdk::Metadata::IMetaElement>) override
    {
        return refused();
    }
    UlvoImageSdk::Result ready() const override { return refused(); }
    std::uint32_t outputCapabilityCount() const override { return 0; }
    UlvoImageSdk::Result outputCapability(std::uint32_t, SharedPtr<const UlvoImageSdk::Metadata::IMetaElement>&) const override
    {
        return refused();
    }
    UlvoImageSdk::Result createAbstraction(const UlvoImageSdk::Metadata::IMetaElement*,
                                           SharedPtr<UlvoImageSdk::Transform::ITransformAbstraction>&) override
    {
        return refused();
    }
    UlvoImageSdk::Result createAbstractionSequence(const UlvoImageSdk::Metadata::IMetaElement*,
                                                   SharedPtr<UlvoImageSdk::Transform::ITransformAbstractionSequence>&) override
    {
        return refused();
    }

private:
    static UlvoImageSdk::Result refused() { return UlvoImageSdk::Result(UlvoImageSdk::ErrorCode::NotImplemented, "test factory"); }
};

} // namespace DalvLibTest
