/*
 * Checks the binary form of element trees: encoding, decoding, the size computed in advance, and
 * the comparison of two trees. Good trees come from the shared tree builders and are encoded,
 * decoded and encoded again. Bad input is either a good encoding cut short or extended, or bytes
 * written by hand. The hand-written cases spell out the layout, so a change to the format has to
 * be carried into them too.
 */
#include "ElementTrees.h"
#include "metadata/ElementBinary.h"
#include "metadata/Limits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using namespace UlvoImageSdk;
using namespace UlvoImageSdk::Metadata;

// A failed encoding is recorded as a test failure but the bytes are still returned, so callers go
// on with whatever was written.
std::vector<std::uint8_t> encode(const IMetaElement& e)
{
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(Metadata::detail::encodeElement(e, bytes));
    return bytes;
}

TEST(ElementBinary, EveryKindRoundTripsBitExactly)
{
    const SharedPtr<IMetaElement> tree = ImageSdkTest::treeWithEveryKind();
    // A NaN with a payload keeps its bits in this form.
    float payloadNaN = 0;
    // All exponent bits are set and the fraction is 0x200001, so this is a NaN whose top fraction
    // bit is clear, unlike the usual quiet NaN. Copying the bits avoids a numeric conversion that
    // could alter them.
    const std::uint32_t bits = 0x7fa00001;
    std::memcpy(&payloadNaN, &bits, sizeof bits);
    ImageSdkTest::set(*tree, "payloadNaN", makePropertyValue(payloadNaN));

    const std::vector<std::uint8_t> bytes = encode(*tree);
    SharedPtr<IMetaElement> back;
    const Result r = Metadata::detail::decodeElement(bytes.data(), bytes.size(), back);
    ASSERT_TRUE(r) << r.msg();
    // The second encoding is compared instead of the values, because a NaN is unequal to itself
    // and -0.0 equals 0.0. Bytes show both kinds of change.
    EXPECT_EQ(encode(*back), bytes);
}

// What the writers reserve before they encode: the form's length, to the byte.
TEST(ElementBinary, EncodedSizeIsTheLengthOfTheForm)
{
    const SharedPtr<IMetaElement> trees[] = {ImageSdkTest::treeWithEveryKind(), ImageSdkTest::chain(12)};
    for (const SharedPtr<IMetaElement>& tree : trees) {
        EXPECT_EQ(Metadata::detail::encodedSize(*tree), encode(*tree).size());
    }
}

TEST(ElementBinary, EveryTruncationFailsCleanly)
{
    const std::vector<std::uint8_t> bytes = encode(*ImageSdkTest::treeWithEveryKind());
    // Covers each length from zero to one byte short of the full form, so a cut falls inside every
    // count, name and value. The output pointer must stay null, so no half-built tree gets out.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        SharedPtr<IMetaElement> out;
        const Result r = Metadata::detail::decodeElement(bytes.data(), size, out);
        EXPECT_FALSE(r) << "cut at " << size;
        EXPECT_FALSE(out);
    }
}

TEST(ElementBinary, TrailingBytesAreRefused)
{
    std::vector<std::uint8_t> bytes = encode(*makeMetaElement("x"));
    // The element "x" takes 11 bytes: two for the tag length, one for the tag, and four each for
    // the property and sub-element counts. The extra byte therefore sits at offset 11, as the
    // message says.
    bytes.push_back(0);
    SharedPtr<IMetaElement> out;
    const Result r = Metadata::detail::decodeElement(bytes.data(), bytes.size(), out);
    EXPECT_FALSE(r);
    EXPECT_STREQ(r.msg(), "element data: 1 bytes after the element tree at offset 11");
}

struct Patch {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string message;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const Patch& p, std::ostream* os) { *os << p.name; }

class ElementBinaryRejects : public ::testing::TestWithParam<Patch> {};

TEST_P(ElementBinaryRejects, HostileCountsAndValues)
{
    SharedPtr<IMetaElement> out;
    // Only a part of the message is compared, so a case can give just the words that identify its
    // error and leave out details such as the offset.
    const Result r = Metadata::detail::decodeElement(GetParam().bytes.data(), GetParam().bytes.size(), out);
    ASSERT_FALSE(r);
    EXPECT_NE(std::string(r.msg()).find(GetParam().message), std::string::npos) << r.msg();
}

// Element "e" with one property "p" of the given kind and value bytes, no sub-elements.
std::vector<std::uint8_t> withProperty(std::uint8_t kind, std::vector<std::uint8_t> value)
{
    // Lengths and counts are little-endian: two bytes for the tag length, four for the property
    // count, two for the name length, then one for the kind.
    std::vector<std::uint8_t> b = {1, 0, 'e', 1, 0, 0, 0, 1, 0, 'p', kind};
    for (std::uint8_t byte : value) {
        b.push_back(byte);
    }
    // The zero sub-element count keeps the rest of the element valid, so the property is the only
    // thing wrong. A value reader can run into these bytes: the short UUID finds 3 + 4 = 7 bytes,
    // still fewer than its 16.
    for (int i = 0; i < 4; ++i) {
        b.push_back(0);
    }
    return b;
}

// Kinds 0 and 18 lie just outside the valid range of 1 to 17. The huge counts are chosen to exceed
// the few bytes left, and some would also wrap in 32-bit arithmetic: 0x40000000 floats of four
// bytes come to 2^32, which wraps to zero and would seem to fit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ElementBinaryRejects,
    ::testing::Values(
        Patch{"tag past end", {5, 0, 'a'}, "element tag runs past the end"},
        Patch{"huge property count", {1, 0, 'e', 0xff, 0xff, 0xff, 0xff}, "bad property count in element 'e'"},
        Patch{"huge sub count", {1, 0, 'e', 0, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f}, "bad sub-element count"},
        Patch{"zero byte in tag", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "element tag holds a zero byte"},
        Patch{"kind 0", withProperty(0, {}), "unknown kind 0 of property 'p' of element 'e'"},
        Patch{"kind 18", withProperty(18, {}), "unknown kind 18"},
        Patch{"bool 2", withProperty(1, {2}), "bad value of property 'p'"},
        Patch{"string length past end", withProperty(12, {0xff, 0xff, 0xff, 0xff}), "bad value of property 'p'"},
        Patch{"float array count past end", withProperty(15, {0x00, 0x00, 0x00, 0x40}), "bad value"},
        Patch{"uint16 array count past end", withProperty(16, {0xff, 0xff, 0xff, 0xff}), "bad value"},
        Patch{"blob array count past end", withProperty(14, {0xff, 0xff, 0xff, 0x0f}), "bad value"},
        Patch{"uuid short", withProperty(17, {1, 2, 3}), "bad value"},
        Patch{"duplicate property",
              {1, 0, 'e', 2, 0, 0, 0, 1, 0, 'p', 3, 1, 1, 0, 'p', 3, 2, 0, 0, 0, 0},
              "duplicate property 'p' of element 'e'"},
        Patch{"empty property name", {1, 0, 'e', 1, 0, 0, 0, 0, 0, 3, 1, 0, 0, 0, 0}, "empty property name"}));

TEST(ElementBinary, DepthIsBounded)
{
    std::vector<std::uint8_t> ok;
    // The root counts as depth zero, so a chain of the limit holds one element more than the limit
    // and must still encode and decode. One level more must be refused by the encoder.
    EXPECT_TRUE(Metadata::detail::encodeElement(*ImageSdkTest::chain(Metadata::detail::kMaxBinaryDepth), ok));
    SharedPtr<IMetaElement> out;
    EXPECT_TRUE(Metadata::detail::decodeElement(ok.data(), ok.size(), out));

    std::vector<std::uint8_t> tooDeep;
    EXPECT_FALSE(Metadata::detail::encodeElement(*ImageSdkTest::chain(Metadata::detail::kMaxBinaryDepth + 1), tooDeep));
    // Hand-made: each level is tag "x", no properties, one sub-element.
    std::vector<std::uint8_t> bytes;
    // The encoder refuses such a tree, so the bytes are made by hand to reach the decoder's own
    // check. The last level also promises a sub-element that isn't there, so the depth has to be
    // refused before the data runs out.
    for (std::size_t i = 0; i <= Metadata::detail::kMaxBinaryDepth + 1; ++i) {
        bytes.insert(bytes.end(), {1, 0, 'x', 0, 0, 0, 0, 1, 0, 0, 0});
    }
    const Result r = Metadata::detail::decodeElement(bytes.data(), bytes.size(), out);
    EXPECT_FALSE(r);
    EXPECT_NE(std::string(r.msg()).find("nested deeper than 16"), std::string::npos) << r.msg();
}

TEST(ElementBinary, SameTreeComparesTreesTheFormCannotHold)
{
    // A name length has two bytes in the binary form and so ends at 65535, which 70000 exceeds.
    // Encoding must fail while sameTree still works, so the comparison can't rest on encoded
    // bytes.
    const std::string longName(70000, 'n');
    SharedPtr<IMetaElement> a = ImageSdkTest::chain(Metadata::detail::kMaxXmlDepth);
    ImageSdkTest::set(*a, longName, makePropertyValue(true));
    SharedPtr<IMetaElement> b = a->clone();
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(Metadata::detail::encodeElement(*a, bytes));
    EXPECT_TRUE(Metadata::detail::sameTree(*a, *b));
    ImageSdkTest::set(*b, longName, makePropertyValue(false));
    EXPECT_FALSE(Metadata::detail::sameTree(*a, *b));
}

TEST(ElementBinary, SameTreeTreatsNaNsOfOneSignAlike)
{
    SharedPtr<IMetaElement> a = makeMetaElement("x");
    SharedPtr<IMetaElement> b = makeMetaElement("x");
    float payloadNaN = 0;
    const std::uint32_t bits = 0x7fa00001;
    std::memcpy(&payloadNaN, &bits, sizeof bits);
    // The two NaNs differ in their bits but not in sign, and count as the same. Flipping the sign
    // makes them differ, and so does the sign of zero, although 0.0f == -0.0f is true.
    ImageSdkTest::set(*a, "f", makePropertyValue(std::numeric_limits<float>::quiet_NaN()));
    ImageSdkTest::set(*b, "f", makePropertyValue(payloadNaN));
    EXPECT_TRUE(Metadata::detail::sameTree(*a, *b));
    ImageSdkTest::set(*b, "f", makePropertyValue(-std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE(Metadata::detail::sameTree(*a, *b));
    ImageSdkTest::set(*a, "f", makePropertyValue(0.0f));
    ImageSdkTest::set(*b, "f", makePropertyValue(-0.0f));
    EXPECT_FALSE(Metadata::detail::sameTree(*a, *b));
}

} // namespace
