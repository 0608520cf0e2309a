/*
 * Holds a metadata tree in memory: an element has a tag, properties in the order they were first
 * set, and shared references to its sub-elements. Callers get elements from makeMetaElement, which
 * refuses unusable tags, and grow the tree by creating or appending sub-elements. Lookups by name
 * go through a hash index over the property list, so a change to the list must keep the index in
 * step. Appending checks for cycles, because cloning and other walks of the tree would not end on
 * one.
 */
#include "UlvoImageSdk/Metadata.h"

#include "core/Object.h"

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace UlvoImageSdk::Metadata {

namespace {

// Tags and property names are handed out as C strings, where a zero byte would cut the name short.
// An empty name passes here; setProperty refuses it separately.
bool isValidName(std::string_view name) { return name.find('\0') == std::string_view::npos; }

// Together with std::equal_to<>, is_transparent lets the index be searched with a string_view,
// without building a std::string for each lookup.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
};

class MetaElement final : public UlvoImageSdk::detail::Object<IMetaElement> {
public:
    explicit MetaElement(std::string tag) : mTag(std::move(tag)) {}

    const char* tag() const override { return mTag.c_str(); }

    SharedPtr<IPropertyValue> property(const char* name, std::size_t nameLength) const override
    {
        if (!name) {
            return {};
        }
        const auto it = mPropertyIndex.find(std::string_view(name, nameLength));
        // An unset name gives an empty pointer, the same answer as a null name.
        return it == mPropertyIndex.end() ? SharedPtr<IPropertyValue>() : mProperties[it->second].second;
    }

    Result setProperty(const char* name, std::size_t nameLength, SharedPtr<IPropertyValue> value) override
    {
        if (!name || nameLength == 0) {
            return Result(ErrorCode::InvalidArgument, "setProperty: empty property name");
        }
        const std::string_view key(name, nameLength);
        if (!isValidName(key)) {
            return Result(ErrorCode::InvalidArgument, "setProperty: property name holds a zero byte");
        }
        if (!value) {
            return Result(ErrorCode::InvalidArgument,
                          "setProperty: no value for property '" + std::string(key) + "'");
        }
        const auto it = mPropertyIndex.find(key);
        if (it != mPropertyIndex.end()) {
            // Replacing a value keeps the property's position: after setting a, b, c and then b
            // again, the order is still a, b, c and the index needs no change.
            mProperties[it->second].second = std::move(value);
            return Result::success();
        }
        mProperties.emplace_back(std::string(key), std::move(value));
        // The list grows first, so the new entry's position is its size minus one. The index keeps
        // its own copy of the name, since strings in the list move when it reallocates.
        mPropertyIndex.emplace(mProperties.back().first, mProperties.size() - 1);
        return Result::success();
    }

    bool removeProperty(const char* name, std::size_t nameLength) override
    {
        if (!name) {
            return false;
        }
        const auto it = mPropertyIndex.find(std::string_view(name, nameLength));
        if (it == mPropertyIndex.end()) {
            return false;
        }
        // Read the position before erasing, which invalidates the iterator.
        const std::size_t index = it->second;
        mPropertyIndex.erase(it);
        mProperties.erase(mProperties.begin() + static_cast<std::ptrdiff_t>(index));
        // Later properties have moved down by one: removing a from a, b, c leaves b at 0 and c at
        // 1, while the index still says 1 and 2. Removal therefore costs time linear in the number
        // of properties.
        rebuildIndex();
        return true;
    }

    std::size_t propertyCount() const override { return mProperties.size(); }

    const char* propertyNameAt(std::size_t index) const override
    {
        return index < mProperties.size() ? mProperties[index].first.c_str() : nullptr;
    }

    SharedPtr<IPropertyValue> propertyValueAt(std::size_t index) const override
    {
        return index < mProperties.size() ? mProperties[index].second : SharedPtr<IPropertyValue>();
    }

    std::size_t subElementCount() const override { return mSubElements.size(); }

    IMetaElement* subElementAt(std::size_t index) override
    {
        return index < mSubElements.size() ? mSubElements[index].get() : nullptr;
    }

    const IMetaElement* subElementAt(std::size_t index) const override
    {
        return index < mSubElements.size() ? mSubElements[index].get() : nullptr;
    }

    std::size_t subElementCount(const char* tag) const override
    {
        if (!tag) {
            return 0;
        }
        std::size_t count = 0;
        for (const auto& sub : mSubElements) {
            count += std::strcmp(sub->tag(), tag) == 0 ? 1 : 0;
        }
        return count;
    }

    IMetaElement* findSubElement(const char* tag, std::size_t index) override
    {
        // as_const selects the const overload, without which this would call itself. Casting const
        // away is sound because this object was reached as non-const.
        return const_cast<IMetaElement*>(std::as_const(*this).findSubElement(tag, index));
    }

    const IMetaElement* findSubElement(const char* tag, std::size_t index) const override
    {
        if (!tag) {
            return nullptr;
        }
        for (const auto& sub : mSubElements) {
            // The index counts down on matching tags alone, as && skips the decrement otherwise.
            // With tags A, B, A and index 1, the first A lowers it to 0, B leaves it, and the
            // second A is returned.
            if (std::strcmp(sub->tag(), tag) == 0 && index-- == 0) {
                return sub.get();
            }
        }
        return nullptr;
    }

    IMetaElement* createSubElement(const char* tag) override
    {
        SharedPtr<IMetaElement> sub = makeMetaElement(tag);
        if (!sub) {
            return nullptr;
        }
        mSubElements.push_back(sub);
        // The returned pointer is borrowed; the reference in mSubElements keeps the element alive.
        // Null means that the tag was refused and nothing was added.
        return sub.get();
    }

    Result appendSubElement(SharedPtr<IMetaElement> subElement) override
    {
        if (!subElement) {
            return Result(ErrorCode::InvalidArgument, "appendSubElement: no element");
        }
        // Searches the new element's own subtree for this one, which also catches appending an
        // element to itself. If root holds child, child.appendSubElement(root) is refused, since
        // the walk from root reaches child. The element is shared, not copied, so later changes to
        // it show in this tree.
        if (contains(*subElement, this)) {
            return Result(ErrorCode::InvalidArgument,
                          "appendSubElement: element '" + mTag + "' would contain itself");
        }
        mSubElements.push_back(std::move(subElement));
        return Result::success();
    }

    SharedPtr<IMetaElement> clone() const override { return cloneWithTag(mTag); }

    // Renames just the top element of the copy; sub-elements keep their tags.
    SharedPtr<IMetaElement> clone(const char* newTag) const override
    {
        if (!newTag || !isValidName(newTag)) {
            return {};
        }
        return cloneWithTag(newTag);
    }

private:
    // Iterative, so that deep trees cannot exhaust the stack.
    static bool contains(const IMetaElement& root, const IMetaElement* target)
    {
        std::vector<const IMetaElement*> pending{&root};
        while (!pending.empty()) {
            const IMetaElement* element = pending.back();
            pending.pop_back();
            if (element == target) {
                return true;
            }
            for (std::size_t i = 0, n = element->subElementCount(); i < n; ++i) {
                pending.push_back(element->subElementAt(i));
            }
        }
        return false;
    }

    // Copies the subtree depth first through each sub-element's own clone, so the call depth
    // follows the nesting. If one sub-element cannot be cloned, the result is empty rather than a
    // partial tree.
    SharedPtr<IMetaElement> cloneWithTag(const std::string& tag) const
    {
        auto* copy = new (std::nothrow) MetaElement(tag);
        SharedPtr<IMetaElement> result(copy);
        if (!result) {
            return {};
        }
        // Values are immutable and can be shared; sub-elements are copied.
        copy->mProperties = mProperties;
        // Positions are the same in the copied list, so the index can be copied as it is.
        copy->mPropertyIndex = mPropertyIndex;
        copy->mSubElements.reserve(mSubElements.size());
        for (const auto& sub : mSubElements) {
            SharedPtr<IMetaElement> subCopy = sub->clone();
            if (!subCopy) {
                return {};
            }
            copy->mSubElements.push_back(std::move(subCopy));
        }
        return result;
    }

    void rebuildIndex()
    {
        mPropertyIndex.clear();
        for (std::size_t i = 0; i < mProperties.size(); ++i) {
            mPropertyIndex.emplace(mProperties[i].first, i);
        }
    }

    std::string mTag;
    std::vector<std::pair<std::string, SharedPtr<IPropertyValue>>> mProperties;
    // Maps each name to its position in mProperties. Both hold the same set of names, and each
    // name occurs once.
    std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> mPropertyIndex;
    std::vector<SharedPtr<IMetaElement>> mSubElements;
};

} // namespace

SharedPtr<IMetaElement> makeMetaElement(const char* tag)
{
    if (!tag) {
        return {};
    }
    return makeMetaElement(tag, std::strlen(tag));
}

// Takes the tag by length, so it need not be zero-terminated. A zero byte within that length gives
// an empty pointer; an empty tag is accepted.
SharedPtr<IMetaElement> makeMetaElement(const char* tag, std::size_t tagLength)
{
    if (!tag) {
        return {};
    }
    std::string text(tag, tagLength);
    if (!isValidName(text)) {
        return {};
    }
    return UlvoImageSdk::detail::makeObject<MetaElement, IMetaElement>(std::move(text));
}

} // namespace UlvoImageSdk::Metadata
