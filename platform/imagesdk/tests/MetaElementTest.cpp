#include "ElementTrees.h"
#include "metadata/ElementBinary.h"

#include "UlvoImageSdk/Metadata.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace UlvoImageSdk;
using namespace UlvoImageSdk::Metadata;
using ImageSdkTest::set;

std::string text(const SharedPtr<IPropertyValue>& value)
{
    const Types::StringWrapper t = to_string(*value, true);
    return std::string(t.data(), t.size());
}

TEST(MetaElement, SetPropertyReplacesInPlaceAndKeepsOrder)
{
    SharedPtr<IMetaElement> e = makeMetaElement("descriptor");
    set(*e, "a", makePropertyValue(std::uint32_t(1)));
    set(*e, "b", makePropertyValue(std::uint32_t(2)));
    set(*e, "c", makePropertyValue(std::uint32_t(3)));
    set(*e, "b", makePropertyValue("two"));
    ASSERT_EQ(e->propertyCount(), 3u);
    EXPECT_STREQ(e->propertyNameAt(1), "b");
    EXPECT_EQ(text(e->propertyValueAt(1)), "string two");
    EXPECT_EQ(text(e->property("b", 1)), "string two");
    EXPECT_EQ(e->propertyNameAt(3), nullptr);
    EXPECT_FALSE(e->propertyValueAt(3));
}

TEST(MetaElement, PropertyLookupUsesTheGivenLength)
{
    SharedPtr<IMetaElement> e = makeMetaElement("x");
    set(*e, "pitch", makePropertyValue(std::uint32_t(64)));
    EXPECT_TRUE(e->property("pitchXYZ", 5));
    EXPECT_FALSE(e->property("pitch", 4));
    EXPECT_FALSE(e->property(nullptr, 0));
}

TEST(MetaElement, RemovePropertyReindexes)
{
    SharedPtr<IMetaElement> e = makeMetaElement("x");
    set(*e, "a", makePropertyValue(true));
    set(*e, "b", makePropertyValue(false));
    set(*e, "c", makePropertyValue(true));
    EXPECT_TRUE(e->removeProperty("a", 1));
    EXPECT_FALSE(e->removeProperty("a", 1));
    ASSERT_EQ(e->propertyCount(), 2u);
    EXPECT_STREQ(e->propertyNameAt(0), "b");
    EXPECT_TRUE(e->property("c", 1));
    set(*e, "c", makePropertyValue(false));
    EXPECT_EQ(e->propertyCount(), 2u);
}

struct BadSet {
    const char* name;
    std::size_t length;
    bool withValue;
};

class MetaElementRefuses : public ::testing::TestWithParam<BadSet> {};

TEST_P(MetaElementRefuses, BadNamesAndEmptyValues)
{
    const BadSet& c = GetParam();
    SharedPtr<IMetaElement> e = makeMetaElement("x");
    const Result r = e->setProperty(c.name, c.length, c.withValue ? makePropertyValue(true) : SharedPtr<IPropertyValue>());
    EXPECT_FALSE(r);
    EXPECT_EQ(r.code(), ErrorCode::InvalidArgument);
    EXPECT_EQ(e->propertyCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, MetaElementRefuses,
                         ::testing::Values(BadSet{"", 0, true}, BadSet{nullptr, 3, true}, BadSet{"a\0b", 3, true},
                                           BadSet{"name", 4, false}));

TEST(MetaElement, ElementsAndValuesAnswerTheDefaultInterfaceId)
{
    const Types::UUID defaultId("fffa5b46-3f06-4411-b4de-73e24992917a");
    EXPECT_EQ(makeMetaElement("x")->interfaceId(), defaultId);
    EXPECT_EQ(makePropertyValue(true)->interfaceId(), defaultId);
}

TEST(MetaElement, TagsWithZeroBytesAreRefused)
{
    EXPECT_FALSE(makeMetaElement("a\0b", 3));
    EXPECT_FALSE(makeMetaElement(nullptr));
    EXPECT_TRUE(makeMetaElement(""));
    EXPECT_STREQ(makeMetaElement("abc", 2)->tag(), "ab");
}

TEST(MetaElement, SubElementsByIndexAndTag)
{
    SharedPtr<IMetaElement> e = makeMetaElement("list");
    IMetaElement* first = e->createSubElement("cdl");
    IMetaElement* lut = e->createSubElement("lut3d");
    IMetaElement* second = e->createSubElement("cdl");
    EXPECT_EQ(e->subElementCount(), 3u);
    EXPECT_EQ(e->subElementCount("cdl"), 2u);
    EXPECT_EQ(e->subElementCount("matrix"), 0u);
    EXPECT_EQ(e->findSubElement("cdl", 0), first);
    EXPECT_EQ(e->findSubElement("cdl", 1), second);
    EXPECT_EQ(e->findSubElement("cdl", 2), nullptr);
    EXPECT_EQ(e->findSubElement("lut3d", 0), lut);
    EXPECT_EQ(e->subElementAt(1), lut);
    EXPECT_EQ(e->subElementAt(3), nullptr);
    EXPECT_EQ(e->createSubElement(nullptr), nullptr);
}

TEST(MetaElement, AppendRefusesCycles)
{
    SharedPtr<IMetaElement> root = makeMetaElement("root");
    SharedPtr<IMetaElement> child = makeMetaElement("child");
    ASSERT_TRUE(root->appendSubElement(child));
    EXPECT_FALSE(root->appendSubElement(root));
    EXPECT_FALSE(child->appendSubElement(root));
    EXPECT_FALSE(root->appendSubElement(SharedPtr<IMetaElement>()));
    // Sharing one element under two parents is no cycle.
    SharedPtr<IMetaElement> other = makeMetaElement("other");
    EXPECT_TRUE(other->appendSubElement(child));
    EXPECT_EQ(child.useCount(), 3u);
}

TEST(MetaElement, CloneIsDeep)
{
    SharedPtr<IMetaElement> tree = ImageSdkTest::treeWithEveryKind();
    SharedPtr<IMetaElement> copy = tree->clone();
    ASSERT_TRUE(copy);
    EXPECT_TRUE(Metadata::detail::sameTree(*tree, *copy));
    set(*copy->subElementAt(0), "added", makePropertyValue(true));
    copy->subElementAt(0)->createSubElement("extra");
    EXPECT_EQ(tree->subElementAt(0)->propertyCount(), 0u);
    EXPECT_EQ(tree->subElementAt(0)->subElementCount(), 3u);
    EXPECT_FALSE(Metadata::detail::sameTree(*tree, *copy));
}

TEST(MetaElement, CloneWithNewTagRenamesOnlyTheRoot)
{
    SharedPtr<IMetaElement> tree = ImageSdkTest::treeWithEveryKind();
    SharedPtr<IMetaElement> copy = tree->clone("renamed");
    EXPECT_STREQ(copy->tag(), "renamed");
    EXPECT_STREQ(copy->subElementAt(0)->tag(), "operatorList");
    EXPECT_EQ(copy->propertyCount(), tree->propertyCount());
    EXPECT_FALSE(tree->clone(nullptr));
}

struct TextCase {
    SharedPtr<IPropertyValue> value;
    std::string expected;
};

class PropertyText : public ::testing::TestWithParam<TextCase> {};

TEST_P(PropertyText, EveryKindHasAText)
{
    const Types::StringWrapper t = to_string(*GetParam().value, false);
    EXPECT_EQ(std::string(t.data(), t.size()), GetParam().expected);
}

const std::uint8_t kBytes[] = {'a', 'b', 'c', 0xff};
const float kFloats[] = {1.5f, -0.0f};
const std::uint16_t kShorts[] = {1, 65535};

Types::BlobArray twoBlobs()
{
    Types::BlobArray blobs;
    blobs.append(Types::Blob(kBytes, 3));
    blobs.append(Types::Blob(kBytes, 4));
    return blobs;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PropertyText,
    ::testing::Values(TextCase{makePropertyValue(true), "true"}, TextCase{makePropertyValue(std::int8_t(-5)), "-5"},
                      TextCase{makePropertyValue(std::uint8_t(200)), "200"},
                      TextCase{makePropertyValue(std::int16_t(-300)), "-300"},
                      TextCase{makePropertyValue(std::uint16_t(65535)), "65535"},
                      TextCase{makePropertyValue(std::int32_t(-7)), "-7"},
                      TextCase{makePropertyValue(std::uint32_t(4294967295u)), "4294967295"},
                      TextCase{makePropertyValue(std::int64_t(-9000000000)), "-9000000000"},
                      TextCase{makePropertyValue(std::uint64_t(18446744073709551615u)), "18446744073709551615"},
                      TextCase{makePropertyValue(Types::Rational(24000, 1001)), "24000/1001"},
                      TextCase{makePropertyValue(0.1f), "0.1"}, TextCase{makePropertyValue(-0.0f), "-0"},
                      TextCase{makePropertyValue(1e30f), "1e+30"},
                      TextCase{makePropertyValue("Rec.709"), "Rec.709"},
                      TextCase{makePropertyValue(Types::Blob(kBytes, 4)), "YWJj/w=="},
                      TextCase{makePropertyValue(twoBlobs()), "YWJj,YWJj/w=="},
                      TextCase{makePropertyValue(Types::FloatArray(kFloats, 2)), "1.5 -0"},
                      TextCase{makePropertyValue(Types::UInt16Array(kShorts, 2)), "1 65535"},
                      TextCase{makePropertyValue(Types::UUID("E90AEDE1-9CB0-4142-94CB-44EB2A9F9F21")),
                               "e90aede1-9cb0-4142-94cb-44eb2a9f9f21"}));

TEST(PropertyText, KindPrefix)
{
    EXPECT_EQ(text(makePropertyValue(std::uint32_t(7))), "uint32 7");
    EXPECT_EQ(text(makePropertyValue(Types::UInt16Array())), "uint16Array ");
}

} // namespace
