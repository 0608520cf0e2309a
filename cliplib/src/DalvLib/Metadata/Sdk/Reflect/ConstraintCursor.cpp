/*
 * Makes and moves the cursors used to look through parameter reflection. A cursor joins a
 * descriptor, the root's scratch element and a path from that element. Stepping to a sub element
 * or property needs only the descriptor, while stepping to an array item needs a real item in the
 * scratch element. elementAtPath turns a path into actual elements, creating tagged ones on the
 * way. Failed lookups throw a Result that names the tag or path.
 */
#include "DalvLib/Metadata/Sdk/Reflect/ConstraintCursor.h"

#include <limits>

namespace DalvLib::Sdk {

namespace {

using UlvoImageSdk::Result;
using UlvoImageSdk::Metadata::Reflect::getConstraint;
using UlvoImageSdk::Metadata::Reflect::ILengthConstraint;

// Error texts may be built from a null tag, which std::string does not accept.
std::string text(const char* s) { return s ? s : ""; }

// The entry keeps only the pointer, so the tag text must outlive the path.
ConstraintPathEntry tagEntry(const char* tag) { return {ConstraintPathEntry::Tag, tag, 0}; }
ConstraintPathEntry indexEntry(std::uint64_t index) { return {ConstraintPathEntry::Index, nullptr, index}; }

// An index past what the element interface can address names no item.
IMetaElement* itemAt(IMetaElement& element, std::uint64_t index)
{
    // Where size_t has 32 bits, an index of 2^32 would otherwise be cut to 0 and find the wrong
    // item.
    if (index > std::numeric_limits<std::size_t>::max())
        return nullptr;
    return element.subElementAt(static_cast<std::size_t>(index));
}

} // namespace

RootConstraintCursor makeRootCursor(const char* tag, const IMetaDescriptor* descriptor)
{
    RootConstraintCursor root;
    root.scratch = UlvoImageSdk::Metadata::makeMetaElement(tag);
    if (!root.scratch)
        throw Result("Failed to find a constraint for element '" + text(tag) + "'.");
    // A null descriptor is allowed: the registered one for the scratch element's tag is used
    // instead.
    if (descriptor == nullptr)
        descriptor = UlvoImageSdk::Metadata::Reflect::metaDescriptor(root.scratch->tag());
    if (descriptor == nullptr)
        throw Result("Failed to find a constraint for element '" + text(root.scratch->tag()) + "'.");
    root.descriptor = descriptor;
    // A plain pointer into scratch, copied to each derived cursor without ownership.
    root.element = root.scratch.get();
    return root;
}

// Serves sub elements and properties alike, since both are children of a descriptor. A null name
// counts as not found.
const IMetaDescriptor& childDescriptor(const ConstraintCursor& cursor, const char* name)
{
    const IMetaDescriptor* child = name ? cursor.descriptor->findChild(name) : nullptr;
    if (child == nullptr)
        throw Result("Could not find constraint for sub element '" + text(name) + "'.");
    return *child;
}

ConstraintCursor subElementCursor(const ConstraintCursor& parent, const char* tag)
{
    ConstraintCursor cursor;
    cursor.descriptor = &childDescriptor(parent, tag);
    // The scratch element is passed on untouched, so the path may name elements that do not exist
    // in it yet.
    cursor.element = parent.element;
    cursor.path = parent.path;
    cursor.path.push_back(tagEntry(tag));
    return cursor;
}

PropertyCursor propertyCursor(const ConstraintCursor& parent, const char* name)
{
    PropertyCursor cursor;
    cursor.descriptor = &childDescriptor(parent, name);
    cursor.element = parent.element;
    // The path stays that of the owning element; the property is told apart by name.
    cursor.path = parent.path;
    cursor.name = name;
    return cursor;
}

ConstraintCursor arrayItemCursor(const ConstraintCursor& parent, std::uint64_t index)
{
    // Runs only on failure, to put the full path with the index into the message.
    const auto missing = [&] {
        ConstraintPath path = parent.path;
        path.push_back(indexEntry(index));
        return Result("Element by the referenced path '" + pathText(path) + "' does not exist.");
    };
    IMetaElement* element = parent.element;
    // Follows the path without creating anything, unlike elementAtPath; a missing step ends in the
    // error below.
    for (const ConstraintPathEntry& entry : parent.path) {
        if (element == nullptr)
            break;
        element = entry.kind == ConstraintPathEntry::Tag ? element->findSubElement(entry.tag, 0)
                                                         : itemAt(*element, entry.index);
    }
    IMetaElement* item = element ? itemAt(*element, index) : nullptr;
    if (item == nullptr)
        throw missing();
    ConstraintCursor cursor;
    // The actual item's tag picks the descriptor, because an index alone does not tell which kind
    // of item it is.
    cursor.descriptor = &childDescriptor(parent, item->tag());
    // Still the root's scratch element, not the item, because paths are followed from there.
    cursor.element = parent.element;
    cursor.path = parent.path;
    cursor.path.push_back(indexEntry(index));
    return cursor;
}

IMetaElement& elementAtPath(const ConstraintPath& path, IMetaElement& start)
{
    // An empty path returns start itself.
    IMetaElement* element = &start;
    for (const ConstraintPathEntry& entry : path) {
        IMetaElement* next = nullptr;
        if (entry.kind == ConstraintPathEntry::Tag) {
            next = element->findSubElement(entry.tag, 0);
            // Missing tagged elements are created, but a missing indexed item is an error, because
            // an index gives no tag to create it from. Elements created before a failure stay.
            if (next == nullptr)
                next = element->createSubElement(entry.tag);
        } else {
            next = itemAt(*element, entry.index);
        }
        if (next == nullptr) {
            throw Result("Cannot create sub element as the sub element tag is missing in the path '" + pathText(path) +
                         "'.");
        }
        element = next;
    }
    return *element;
}

// Joins the steps with slashes and puts indexes in brackets: tag a followed by index 2 gives
// a/[2].
std::string pathText(const ConstraintPath& path)
{
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0)
            out += '/';
        if (path[i].kind == ConstraintPathEntry::Tag)
            out += text(path[i].tag);
        else
            out += "[" + std::to_string(path[i].index) + "]";
    }
    return out;
}

// Returns the shared pointer, so the default stays alive while the caller reads it.
UlvoImageSdk::SharedPtr<IPropertyValue> requireDefault(const PropertyCursor& cursor)
{
    UlvoImageSdk::SharedPtr<IPropertyValue> value = cursor.descriptor->defaultPropertyValue();
    if (!value)
        throw Result("Property '" + text(cursor.descriptor->tag()) + "' does not have a default value.");
    return value;
}

const IPropertyValue& boundValue(const PropertyCursor& cursor, const UlvoImageSdk::SharedPtr<IPropertyValue>& bound)
{
    if (!bound)
        throw Result("Meta descriptor for tag '" + text(cursor.descriptor->tag()) + "' has an empty bound.");
    // The reference is valid only while the caller holds bound.
    return *bound;
}

// No default is asked for here, so a property without one can still be read.
LengthConstraint readLengthConstraint(const PropertyCursor& cursor)
{
    LengthConstraint c;
    c.minBytes = getConstraint<ILengthConstraint>(*cursor.descriptor).minLength();
    c.maxBytes = getConstraint<ILengthConstraint>(*cursor.descriptor).maxLength();
    return c;
}

} // namespace DalvLib::Sdk
