/*
 * Walks small hand-made descriptor trees with cursors and reads numeric, enumeration and length
 * constraints from them. A root cursor ties a descriptor to an element and an empty path; child
 * and array item cursors are derived from it, and the read functions take the property cursors at
 * the end of that chain. The failure table fixes the message for each way a step can go wrong, and
 * the other tests fix the values, defaults and paths when it succeeds.
 */
#include "DalvLib/Metadata/Sdk/Reflect/ConstraintCursor.h"
#include "FakeReflection.h"
#include "Metadata/Sdk/Failure.h"

#include <UlvoImageSdk/Names.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

using namespace DalvLib::Sdk;
using namespace DalvLibTest;
using UlvoImageSdk::Metadata::makePropertyValue;

namespace {

// Stands in for the conversion from text to enumerator, so that the tests see the entries
// unchanged and no conversion can fail.
std::string identity(std::string_view text) { return std::string(text); }

// A property "p" of a root "root" with the given shape.
struct Tree {
    // The order of these members matters: p refers to a child inside root, and the cursor is made
    // from root's address. For the same reason a Tree must not be copied.
    FakeDescriptor root{"root"};
    FakeDescriptor& p = root.child("p");
    RootConstraintCursor cursor = makeRootCursor("root", &root);
    // Makes a new property cursor on each call. Tests can therefore shape p after the Tree and its
    // root cursor have been constructed.
    PropertyCursor property() const { return propertyCursor(cursor, "p"); }
};

// The message holds the kind's typeid name, which depends on the compiler, so callers pass that
// name in and do not spell it out.
std::string missingKind(const char* kindName)
{
    return std::string("Meta descriptor for tag 'p' does not have '") + kindName + "' constraint.";
}

TEST(ConstraintCursor, ErrorTableTexts)
{
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"unknown tag", [] { (void)makeRootCursor("noSuchParameters", nullptr); },
         "Failed to find a constraint for element 'noSuchParameters'."},
        {"unknown child",
         [] {
             Tree t;
             (void)propertyCursor(t.cursor, "nope");
         },
         "Could not find constraint for sub element 'nope'."},
        {"unknown sub-element",
         [] {
             Tree t;
             (void)subElementCursor(t.cursor, "inner");
         },
         "Could not find constraint for sub element 'inner'."},
        {"missing kind",
         [] {
             Tree t;
             // A default alone is not enough: a numeric read insists on a range.
             t.p.withDefault(makePropertyValue(std::uint32_t(3)));
             (void)readNumericConstraint<std::uint32_t>(t.property());
         },
         missingKind(typeid(UlvoImageSdk::Metadata::Reflect::INumericRangeConstraint).name())},
        {"missing choice",
         [] {
             Tree t;
             t.p.withLength(0, 1);
             (void)readEnumConstraint<std::string>(t.property(), identity);
         },
         missingKind(typeid(UlvoImageSdk::Metadata::Reflect::IEnumConstraint).name())},
        {"missing length",
         [] {
             Tree t;
             t.p.withChoice({"a"});
             (void)readLengthConstraint(t.property());
         },
         missingKind(typeid(UlvoImageSdk::Metadata::Reflect::ILengthConstraint).name())},
        {"missing default",
         [] {
             // Asking for the default directly fails when there is none. Reading a range or a
             // choice without one succeeds and leaves the default empty.
             Tree t;
             (void)readDefaultValue<std::int32_t>(t.property());
         },
         "Property 'p' does not have a default value."},
        {"bad cast",
         [] {
             Tree t;
             // The range itself is valid; only the float default does not match. The read fails
             // and does not turn 1.5 into an integer.
             t.p.withDefault(makePropertyValue(1.5f))
                 .withRange(makePropertyValue(std::uint32_t(0)), makePropertyValue(std::uint32_t(9)));
             (void)readNumericConstraint<std::uint32_t>(t.property());
         },
         std::string("Property cannot be casted to '") + typeid(std::uint32_t).name() + "'."},
        {"bad cast of an entry", [] { (void)castValue<std::string_view>(*makePropertyValue(std::uint32_t(7))); },
         std::string("Property cannot be casted to '") + typeid(std::string_view).name() + "'."},
        {"missing array item",
         [] {
             FakeDescriptor root("root");
             // The descriptor knows the item, but no item was created in the element. An array
             // item cursor needs the actual element, so even index 0 fails.
             root.child("mask").child("item");
             const RootConstraintCursor cursor = makeRootCursor("root", &root);
             (void)arrayItemCursor(subElementCursor(cursor, "mask"), 0);
         },
         "Element by the referenced path 'mask/[0]' does not exist."},
        {"empty bound",
         [] {
             Tree t;
             // One bound is present and the other null, which is reported as an error and not read
             // as an open range.
             t.p.withRange(makePropertyValue(0.0f), SharedPtr<IPropertyValue>());
             (void)readNumericConstraint<float>(t.property());
         },
         "Meta descriptor for tag 'p' has an empty bound."},
        {"no item to create",
         [] {
             // A path can create a missing element from a tag, but an index carries no tag to
             // create one with, so the step to item 3 fails.
             SharedPtr<UlvoImageSdk::Metadata::IMetaElement> start = UlvoImageSdk::Metadata::makeMetaElement("root");
             (void)elementAtPath({{ConstraintPathEntry::Tag, "a", 0}, {ConstraintPathEntry::Index, nullptr, 3}}, *start);
         },
         "Cannot create sub element as the sub element tag is missing in the path 'a/[3]'."},
    };
    for (const Case& c : cases) {
        const Failure f = failureOf(c.call);
        EXPECT_EQ(f.kind, "Result") << c.what;
        EXPECT_EQ(f.message, c.message) << c.what;
    }
    // This platform's names of the constraint kinds.
    EXPECT_STREQ(typeid(UlvoImageSdk::Metadata::Reflect::INumericRangeConstraint).name(),
                 "N12UlvoImageSdk8Metadata7Reflect23INumericRangeConstraintE");
    // In the Itanium C++ ABI, used by GCC and Clang, "j" stands for unsigned int and nested names
    // carry their lengths. Under another ABI these two checks would fail, while the table above
    // would still match because it is built from typeid.
    EXPECT_STREQ(typeid(std::uint32_t).name(), "j");
}

TEST(ConstraintCursor, RootCursorAsksTheRegistryWhenNoDescriptorIsGiven)
{
    const char* tag = UlvoImageSdk::Transform::UlvoRawDecoder::Elements::ulvoRawDecoderParameters();
    // The null descriptor sends the lookup to the registry by tag. The element is created with the
    // same tag, and the path is empty because paths start below the root.
    const RootConstraintCursor root = makeRootCursor(tag, nullptr);
    ASSERT_NE(root.descriptor, nullptr);
    EXPECT_STREQ(root.descriptor->tag(), tag);
    EXPECT_STREQ(root.element->tag(), tag);
    EXPECT_TRUE(root.path.empty());
}

TEST(ConstraintCursor, NumericRanges)
{
    Tree withDefault;
    withDefault.p.withDefault(makePropertyValue(std::int32_t(-2)))
        .withRange(makePropertyValue(std::int32_t(-8)), makePropertyValue(std::int32_t(8)));
    const NumericConstraint<std::int32_t> signedRange = readNumericConstraint<std::int32_t>(withDefault.property());
    EXPECT_EQ(signedRange.defaultValue, -2);
    EXPECT_EQ(signedRange.minValue, -8);
    EXPECT_EQ(signedRange.maxValue, 8);

    Tree without;
    without.p.withRange(makePropertyValue(0.5f), makePropertyValue(2.5f));
    const NumericConstraint<float> floats = readNumericConstraint<float>(without.property());
    // A missing default is no error for a range; it is simply left empty.
    EXPECT_FALSE(floats.defaultValue.has_value());
    EXPECT_EQ(floats.minValue, 0.5f);
    EXPECT_EQ(floats.maxValue, 2.5f);

    // Of several ranges the last visited wins.
    Tree two;
    two.p.withRange(makePropertyValue(std::uint32_t(1)), makePropertyValue(std::uint32_t(2)))
        .withRange(makePropertyValue(std::uint32_t(3)), makePropertyValue(std::uint32_t(4)));
    EXPECT_EQ(readNumericConstraint<std::uint32_t>(two.property()).minValue, 3u);

    Tree lengths;
    lengths.p.withLength(12, 48);
    const LengthConstraint l = readLengthConstraint(lengths.property());
    EXPECT_EQ(l.minBytes, 12u);
    EXPECT_EQ(l.maxBytes, 48u);
}

TEST(ConstraintCursor, EnumerationDefaults)
{
    struct Case {
        std::vector<std::string> entries;
        std::optional<std::string> defaultText;
        std::optional<std::uint64_t> defaultIdx;
    };
    // With duplicate entries the last match counts, so "Y" in X, Y, Y gives index 2. A default
    // that is not among the entries gives no index and is not a failure, and neither is an empty
    // list.
    const std::vector<Case> cases = {
        {{"X", "Y", "Z"}, "Y", 1},
        {{"X", "Y", "Y"}, "Y", 2},
        {{"X", "Y", "Z"}, "W", std::nullopt},
        {{"X", "Y", "Z"}, std::nullopt, std::nullopt},
        {{}, "Y", std::nullopt},
        // The default is taken up to its first zero byte.
        {{"X", "Y"}, std::string("Y\0tail", 6), 1},
    };
    for (const Case& c : cases) {
        Tree t;
        t.p.withChoice(c.entries);
        // The default is passed with its size so that a zero byte inside it reaches the property;
        // a plain C string would already end there and the last case would test nothing.
        if (c.defaultText)
            t.p.withDefault(makePropertyValue(c.defaultText->data(), c.defaultText->size()));
        const EnumConstraint<std::string> e = readEnumConstraint<std::string>(t.property(), identity);
        EXPECT_EQ(e.entries, c.entries);
        EXPECT_EQ(e.defaultIdx, c.defaultIdx) << c.defaultText.value_or("(none)");
    }
}

TEST(ConstraintCursor, PathsAndArrayItems)
{
    EXPECT_EQ(pathText({}), "");
    EXPECT_EQ(pathText({{ConstraintPathEntry::Tag, "T", 0}, {ConstraintPathEntry::Index, nullptr, 12}}), "T/[12]");

    FakeDescriptor root("root");
    FakeDescriptor& mask = root.child("mask");
    mask.child("item").child("x").withRange(makePropertyValue(std::uint32_t(0)), makePropertyValue(std::uint32_t(5)));
    const RootConstraintCursor cursor = makeRootCursor("root", &root);
    const ConstraintCursor maskCursor = subElementCursor(cursor, "mask");
    EXPECT_EQ(pathText(maskCursor.path), "mask");

    // The first call creates the element for "mask" and the second finds it again, so both give
    // the same address. An empty path gives the starting element itself.
    IMetaElement& first = elementAtPath(maskCursor.path, *cursor.element);
    IMetaElement& again = elementAtPath(maskCursor.path, *cursor.element);
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(&elementAtPath({}, *cursor.element), cursor.element);
    // Creates the one item that the array cursor below needs. Index 0 then exists, while index 1
    // still fails.
    ASSERT_NE(first.createSubElement("item"), nullptr);

    const ConstraintCursor item = arrayItemCursor(maskCursor, 0);
    EXPECT_EQ(pathText(item.path), "mask/[0]");
    // The cursor keeps the root's element and describes its place by the path alone, so the path
    // has to be resolved from the root.
    EXPECT_EQ(item.element, cursor.element);
    const PropertyCursor x = propertyCursor(item, "x");
    // A property cursor keeps the path of the element that holds it; the property's own name is
    // not added.
    EXPECT_EQ(pathText(x.path), "mask/[0]");
    EXPECT_EQ(readNumericConstraint<std::uint32_t>(x).maxValue, 5u);
    const Failure second = failureOf([&] { (void)arrayItemCursor(maskCursor, 1); });
    EXPECT_EQ(second.message, "Element by the referenced path 'mask/[1]' does not exist.");
}

} // namespace
