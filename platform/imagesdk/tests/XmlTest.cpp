/*
 * Tests the XML form of metadata element trees in both directions. The round-trip tests write a
 * tree with toXml, parse the text through readXml and compare the outcome with the start. The
 * refusal tests hand broken or oversized text straight to from_xml and look at the Result, its
 * message and the output pointer, since readXml would itself report a refused parse as a test
 * failure. Messages are compared as substrings, so rewording an error in the parser has to be
 * matched here.
 */
#include "ElementTrees.h"
#include "metadata/ElementBinary.h"
#include "metadata/Limits.h"

#include "UlvoImageSdk/Metadata.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace UlvoImageSdk;
using namespace UlvoImageSdk::Metadata;
using ImageSdkTest::toXml;

// Records a test failure with the message and the text if from_xml refuses the input. EXPECT_TRUE
// does not stop the test, so the returned pointer may be null and callers check it before they use
// it.
SharedPtr<IMetaElement> readXml(const std::string& text)
{
    SharedPtr<IMetaElement> element;
    const Result r = from_xml(text.data(), text.size(), element);
    EXPECT_TRUE(r) << r.msg() << "\n" << text;
    return element;
}

class XmlRoundTrip : public ::testing::TestWithParam<bool> {};

// The bool parameter is the indent flag of toXml, so the same tree goes through the compact and
// the indented layout.
TEST_P(XmlRoundTrip, EveryKindComesBackUnchanged)
{
    const SharedPtr<IMetaElement> tree = ImageSdkTest::treeWithEveryKind();
    const std::string xml = toXml(*tree, GetParam());
    ASSERT_FALSE(xml.empty());
    const SharedPtr<IMetaElement> back = readXml(xml);
    ASSERT_TRUE(back);
    // On a mismatch both forms are printed, the second one indented whatever the parameter is, so
    // that the differing node is easier to find.
    EXPECT_TRUE(Metadata::detail::sameTree(*tree, *back)) << xml << "\n---\n" << toXml(*back, true);
    // Writing what was read gives the same text.
    EXPECT_EQ(toXml(*back, GetParam()), xml);
}

INSTANTIATE_TEST_SUITE_P(CompactAndIndented, XmlRoundTrip, ::testing::Bool());

class XmlStringRoundTrip : public ::testing::TestWithParam<std::string> {};

// Stores one string property and compares what comes back byte for byte in both layouts.
// Whitespace that the writer adds for indentation must not end up inside the value.
TEST_P(XmlStringRoundTrip, StringsKeepEveryByte)
{
    SharedPtr<IMetaElement> e = makeMetaElement("e");
    const std::string& value = GetParam();
    // The size is passed along because one of the values holds a zero byte, where a plain C string
    // would end.
    ImageSdkTest::set(*e, "s", makePropertyValue(value.data(), value.size()));
    for (bool indent : {false, true}) {
        const SharedPtr<IMetaElement> back = readXml(toXml(*e, indent));
        ASSERT_TRUE(back);
        const SharedPtr<IPropertyValue> v = back->property("s", 1);
        ASSERT_TRUE(v);
        const Types::StringWrapper t = to_string(*v, false);
        // Building the string from pointer and size keeps the bytes after a zero in the
        // comparison.
        EXPECT_EQ(std::string(t.data(), t.size()), value) << toXml(*e, indent);
    }
}

// Texts that plain XML would lose or cannot carry. A parser turns a carriage return into a line
// feed, control characters such as \x01 are not allowed in XML 1.0, and neither are U+FFFE and a
// lone surrogate, given here as their UTF-8 style bytes. Text that already looks like an entity or
// a CDATA section must come back literally. The value with \0 needs its explicit length 3, or it
// would be cut to "a".
INSTANTIATE_TEST_SUITE_P(Texts, XmlStringRoundTrip,
                         ::testing::Values(std::string(), std::string(" "), std::string("\n"), std::string("a b"),
                                           std::string(" lead"), std::string("trail\t"), std::string("a\r\nb"),
                                           std::string("a\rb"), std::string("\x01\x02"), std::string("a\0b", 3),
                                           std::string("&lt;&amp;"), std::string("<![CDATA[x]]>"),
                                           std::string("\xef\xbf\xbe"), std::string("\xed\xa0\x80"),
                                           std::string("caf\xc3\xa9"), std::string("\"'<>&")));

// Pins the exact layout: four spaces per level and a final newline when indented, no added
// whitespace at all when compact. The property's text stays on the line of its tags in both,
// because a line break there would become part of the string.
TEST(Xml, IndentedFormIsOneNodePerLine)
{
    SharedPtr<IMetaElement> e = makeMetaElement("lookDescriptor");
    ImageSdkTest::set(*e, "description", makePropertyValue("warm"));
    e->createSubElement("operatorList");
    EXPECT_EQ(toXml(*e, true), "<MetaElement tag=\"lookDescriptor\">\n"
                               "    <Property name=\"description\" type=\"string\">warm</Property>\n"
                               "    <MetaElement tag=\"operatorList\"/>\n"
                               "</MetaElement>\n");
    EXPECT_EQ(toXml(*e, false), "<MetaElement tag=\"lookDescriptor\"><Property name=\"description\" "
                                "type=\"string\">warm</Property><MetaElement tag=\"operatorList\"/></MetaElement>");
}

// Checks the depth limit at its edge. A chain of kMaxXmlDepth can be written and read back, while
// one more makes toXml return an empty string.
TEST(Xml, DepthLimitHoldsBothWays)
{
    const SharedPtr<IMetaElement> deepest = ImageSdkTest::chain(Metadata::detail::kMaxXmlDepth);
    const std::string xml = toXml(*deepest);
    ASSERT_FALSE(xml.empty());
    EXPECT_TRUE(readXml(xml));
    EXPECT_TRUE(toXml(*ImageSdkTest::chain(Metadata::detail::kMaxXmlDepth + 1)).empty());

    std::string tooDeep;
    // The bound is inclusive and starts at 0, so this writes kMaxXmlDepth + 2 opening tags; with a
    // limit of 32 that is 34. The text is built by hand because toXml refuses to write a tree that
    // deep.
    for (std::size_t i = 0; i <= Metadata::detail::kMaxXmlDepth + 1; ++i) {
        tooDeep += "<MetaElement tag=\"x\">";
    }
    for (std::size_t i = 0; i <= Metadata::detail::kMaxXmlDepth + 1; ++i) {
        tooDeep += "</MetaElement>";
    }
    SharedPtr<IMetaElement> out;
    const Result r = from_xml(tooDeep.data(), tooDeep.size(), out);
    EXPECT_FALSE(r);
    // The message is expected to name the number 32, so a new value of the limit has to be carried
    // over to this text.
    EXPECT_NE(std::string(r.msg()).find("nested deeper than 32"), std::string::npos) << r.msg();
    EXPECT_FALSE(out);
}

// The inclusive loop writes one property more than the limit: p0 to p10000 makes 10001. The names
// differ so that the duplicate check cannot be the reason for the refusal.
TEST(Xml, TooManyPropertiesIsRefused)
{
    std::string xml = "<MetaElement tag=\"x\">";
    for (std::size_t i = 0; i <= Metadata::detail::kMaxPropertiesPerElement; ++i) {
        xml += "<Property name=\"p" + std::to_string(i) + "\" type=\"bool\">true</Property>";
    }
    xml += "</MetaElement>";
    SharedPtr<IMetaElement> out;
    const Result r = from_xml(xml.data(), xml.size(), out);
    EXPECT_FALSE(r);
    EXPECT_NE(std::string(r.msg()).find("more than 10000 properties"), std::string::npos) << r.msg();
}

TEST(Xml, MarkupCountIsBoundedBeforeParsing)
{
    // A run of '<' is not well-formed XML. Getting the message about markup nodes instead of one
    // about malformed XML shows that the count is checked before the parser sees the text.
    const std::string xml(Metadata::detail::kMaxXmlMarkup + 1, '<');
    SharedPtr<IMetaElement> out;
    const Result r = from_xml(xml.data(), xml.size(), out);
    EXPECT_FALSE(r);
    EXPECT_NE(std::string(r.msg()).find("markup nodes"), std::string::npos) << r.msg();
}

struct BadXml {
    std::string text;
    std::string message;  // a part of the expected message
};

// GoogleTest picks this overload up to print the parameter. Cutting the text at 60 characters
// keeps the test output readable.
void PrintTo(const BadXml& c, std::ostream* os) { *os << c.text.substr(0, 60); }

class XmlRejects : public ::testing::TestWithParam<BadXml> {};

// Besides code and message, this checks that a failed parse leaves the caller's pointer alone: out
// starts with an element tagged "untouched" and must still hold it afterwards.
TEST_P(XmlRejects, MalformedInputWithAClearMessage)
{
    SharedPtr<IMetaElement> out = makeMetaElement("untouched");
    const Result r = from_xml(GetParam().text.data(), GetParam().text.size(), out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.code(), ErrorCode::InvalidFormat);
    EXPECT_NE(std::string(r.msg()).find(GetParam().message), std::string::npos) << r.msg();
    EXPECT_STREQ(out->tag(), "untouched");
}

const std::string kOpen = "<MetaElement tag=\"e\">";
const std::string kClose = "</MetaElement>";

// Wraps one Property in an element 'e'. The attributes are pasted in as they stand, so a case can
// leave out the name or the type: name="p" with body 1 gives a property without a type, which is
// reported as unknown type ''.
std::string property(const std::string& attributes, const std::string& body)
{
    return kOpen + "<Property " + attributes + ">" + body + "</Property>" + kClose;
}

// Number cases sit just past a limit: 256 for uint8, -129 for int8, and 18446744073709551616,
// which is 2^64, for uint64; 1e39 is beyond the largest float. The base64 text YR== has the right
// length but sets bits that the padding discards, so it is refused as not canonical. The text with
// the zero byte needs its length of 27, 22 for the element, 1 for the zero and 4 for <x/>, or it
// would end early and be valid. An unclosed element checks the start of the error name and leaves
// the rest open.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlRejects,
    ::testing::Values(
        BadXml{"", "from_xml: malformed XML (XML_ERROR_EMPTY_DOCUMENT)"},
        BadXml{"<MetaElement tag=\"e\">", "from_xml: malformed XML (XML_ERROR_"},
        BadXml{"<MetaElement tag=\"e\"></Meta>", "malformed XML (XML_ERROR_MISMATCHED_ELEMENT) at line 1"},
        BadXml{std::string("<MetaElement tag=\"e\"/>\0<x/>", 27), "text holds a zero byte"},
        BadXml{"<Other/>", "expected <MetaElement>, found <Other>"},
        BadXml{"<MetaElement tag=\"a\"/><MetaElement tag=\"b\"/>", "more than one root element"},
        BadXml{"<MetaElement/>", "needs exactly one of 'tag' and 'tag64'"},
        BadXml{"<MetaElement tag=\"a\" tag64=\"YQ==\"/>", "needs exactly one of 'tag' and 'tag64'"},
        BadXml{"<MetaElement tag64=\"YQ=\"/>", "bad base64 in 'tag64'"},
        BadXml{"<MetaElement tag64=\"AA==\"/>", "'tag64' holds a zero byte"},
        BadXml{"<MetaElement tag=\"e\" colour=\"red\"/>", "unexpected attribute 'colour' on <MetaElement>"},
        BadXml{kOpen + "stray" + kClose, "unexpected text in element 'e'"},
        BadXml{kOpen + "<Other/>" + kClose, "expected <MetaElement>, found <Other>"},
        BadXml{property("name=\"p\" type=\"uint128\"", "1"), "unknown type 'uint128' of property 'p' of element 'e'"},
        BadXml{property("name=\"p\"", "1"), "unknown type '' of property 'p'"},
        BadXml{property("type=\"bool\"", "true"), "needs exactly one of 'name' and 'name64'"},
        BadXml{property("name=\"\" type=\"bool\"", "true"), "empty property name in element 'e'"},
        BadXml{kOpen + "<Property name=\"p\" type=\"bool\">true</Property><Property name=\"p\" "
                       "type=\"bool\">true</Property>" + kClose,
               "duplicate property 'p' of element 'e' (line 1)"},
        BadXml{property("name=\"p\" type=\"bool\"", "yes"), "bad bool value 'yes' of property 'p'"},
        BadXml{property("name=\"p\" type=\"uint8\"", "256"), "bad uint8 value '256'"},
        BadXml{property("name=\"p\" type=\"int8\"", "-129"), "bad int8 value '-129'"},
        BadXml{property("name=\"p\" type=\"uint32\"", "-1"), "bad uint32 value '-1'"},
        BadXml{property("name=\"p\" type=\"uint32\"", "+1"), "bad uint32 value '+1'"},
        BadXml{property("name=\"p\" type=\"uint32\"", "1 2"), "bad uint32 value '1 2'"},
        BadXml{property("name=\"p\" type=\"uint64\"", "18446744073709551616"), "bad uint64 value"},
        BadXml{property("name=\"p\" type=\"uint32\"", ""), "bad uint32 value ''"},
        BadXml{property("name=\"p\" type=\"float\"", "1e39"), "bad float value '1e39'"},
        BadXml{property("name=\"p\" type=\"float\"", "1,5"), "bad float value '1,5'"},
        BadXml{property("name=\"p\" type=\"rational\"", "1"), "bad rational value '1'"},
        BadXml{property("name=\"p\" type=\"rational\"", "1/2/3"), "bad rational value"},
        BadXml{property("name=\"p\" type=\"blob\"", "YWJ"), "bad blob value 'YWJ'"},
        BadXml{property("name=\"p\" type=\"blob\"", "YW=j"), "bad blob value"},
        BadXml{property("name=\"p\" type=\"blob\"", "YR=="), "bad blob value"},
        BadXml{property("name=\"p\" type=\"floatArray\"", "1 x 2"), "bad floatArray value"},
        BadXml{property("name=\"p\" type=\"uint16Array\"", "1 70000"), "bad uint16Array value"},
        BadXml{property("name=\"p\" type=\"uuid\"", "1234"), "bad uuid value '1234'"},
        BadXml{property("name=\"p\" type=\"string\" encoding=\"base64\"", "!!!!"), "bad string value '!!!!'"},
        BadXml{property("name=\"p\" type=\"string\" encoding=\"hex\"", "00"), "unexpected encoding 'hex'"},
        BadXml{property("name=\"p\" type=\"uint8\" encoding=\"base64\"", "AA=="), "unexpected encoding 'base64'"},
        BadXml{property("name=\"p\" type=\"string\"", "<b/>"), "unexpected markup in <Property>"},
        BadXml{property("name=\"p\" type=\"blobArray\"", "<Thing/>"), "unexpected <Thing> in property 'p'"},
        BadXml{property("name=\"p\" type=\"blobArray\"", "<Item>@@@@</Item>"), "bad base64 item in property 'p'"},
        BadXml{property("name=\"p\" type=\"blobArray\"", "loose"), "unexpected text in property 'p'"}));

// The tolerant side of the reader: a declaration, comments and line breaks between nodes are
// skipped, and whitespace around a number or between array values does not count.
TEST(Xml, AcceptsWhitespaceAndCommentsAroundNodes)
{
    const std::string xml = "<?xml version=\"1.0\"?>\n<!-- saved -->\n<MetaElement tag=\"e\">\n  <!-- c -->\n"
                            "  <Property name=\"n\" type=\"uint32\"> 42 </Property>\n"
                            "  <Property name=\"a\" type=\"uint16Array\">\n 1\n 2 </Property>\n"
                            "  <Property name=\"b\" type=\"blobArray\">\n <Item>YQ==</Item>\n <Item/>\n</Property>\n"
                            "</MetaElement>\n";
    const SharedPtr<IMetaElement> e = readXml(xml);
    ASSERT_TRUE(e);
    EXPECT_EQ(std::string(to_string(*e->property("n", 1), false).data()), "42");
    EXPECT_EQ(std::string(to_string(*e->property("a", 1), false).data()), "1 2");
    // The empty <Item/> is kept as an empty blob, which is why nothing follows the comma.
    EXPECT_EQ(std::string(to_string(*e->property("b", 1), false).data()), "YQ==,");
}

TEST(Xml, LargeLutDataRoundTrips)
{
    // A 33-point 3D LUT: 107,811 values in one text node, far below the markup bound.
    Types::UInt16Array data;
    const std::size_t count = std::size_t(33) * 33 * 33 * 3;
    data.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The cast keeps the product modulo 65536, so the values jump over the whole 16-bit range:
        // 0, 40503, 15470 and so on. As the factor is odd, the first 65536 values are all
        // different, and a lost or shifted one shows up in the comparison.
        data.append(static_cast<std::uint16_t>(i * 40503u));
    }
    SharedPtr<IMetaElement> lut = makeMetaElement("lut3d");
    ImageSdkTest::set(*lut, "data", makePropertyValue(data));
    const SharedPtr<IMetaElement> back = readXml(toXml(*lut));
    ASSERT_TRUE(back);
    EXPECT_TRUE(Metadata::detail::sameTree(*lut, *back));
}

// A null pointer with a size above zero is a mistake of the caller, so it gives InvalidArgument
// and not the InvalidFormat used for bad text.
TEST(Xml, NullTextWithSizeIsRefused)
{
    SharedPtr<IMetaElement> out;
    EXPECT_EQ(from_xml(nullptr, 4, out).code(), ErrorCode::InvalidArgument);
}

} // namespace
