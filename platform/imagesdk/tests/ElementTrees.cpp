/*
 * Builds the element trees that the metadata tests share and turns trees into XML text. One tree
 * holds all 17 property kinds with values that are hard to store, and the other is a plain chain
 * for testing depth. Both are made anew on each call, so a test may change its copy freely. A
 * property that can't be set throws, so a test can't go on with an incomplete tree.
 */
#include "ElementTrees.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace ImageSdkTest {

using namespace UlvoImageSdk;
using namespace UlvoImageSdk::Metadata;

// Throws instead of using a GoogleTest assertion, which would return only from this helper and let
// the caller carry on. The name is passed with its length, so it needs no terminating zero.
void set(IMetaElement& element, const std::string& name, SharedPtr<IPropertyValue> value)
{
    if (!element.setProperty(name.data(), name.size(), std::move(value))) {
        throw std::runtime_error("setProperty failed for " + name);
    }
}

SharedPtr<IMetaElement> treeWithEveryKind()
{
    SharedPtr<IMetaElement> root = makeMetaElement("root");
    // Signed integers take their minimum and unsigned ones their maximum, which shows a lost sign
    // or a narrowed type. The string with a zero byte is given its length of 3, since it would
    // otherwise end after "a". Names with tabs, quotes and angle brackets test the escaping of
    // names as well as values.
    IMetaElement& e = *root;
    set(e, "boolTrue", makePropertyValue(true));
    set(e, "boolFalse", makePropertyValue(false));
    set(e, "int8", makePropertyValue(std::int8_t(-128)));
    set(e, "uint8", makePropertyValue(std::uint8_t(255)));
    set(e, "int16", makePropertyValue(std::int16_t(-32768)));
    set(e, "uint16", makePropertyValue(std::uint16_t(65535)));
    set(e, "int32", makePropertyValue(std::numeric_limits<std::int32_t>::min()));
    set(e, "uint32", makePropertyValue(std::numeric_limits<std::uint32_t>::max()));
    set(e, "int64", makePropertyValue(std::numeric_limits<std::int64_t>::min()));
    set(e, "uint64", makePropertyValue(std::numeric_limits<std::uint64_t>::max()));
    set(e, "rational", makePropertyValue(Types::Rational(-24000, 1001)));
    set(e, "rationalZeroDenominator", makePropertyValue(Types::Rational(1, 0)));
    set(e, "floatNaN", makePropertyValue(std::numeric_limits<float>::quiet_NaN()));
    set(e, "floatInf", makePropertyValue(std::numeric_limits<float>::infinity()));
    set(e, "floatMinusInf", makePropertyValue(-std::numeric_limits<float>::infinity()));
    set(e, "floatMinusZero", makePropertyValue(-0.0f));
    set(e, "floatSubnormal", makePropertyValue(std::numeric_limits<float>::denorm_min()));
    set(e, "floatMax", makePropertyValue(std::numeric_limits<float>::max()));
    set(e, "floatThird", makePropertyValue(1.0f / 3.0f));
    set(e, "stringPlain", makePropertyValue("Rec.709/D65/BT.1886"));
    set(e, "stringEmpty", makePropertyValue(""));
    set(e, "stringMarkup", makePropertyValue("<a href=\"x\">&amp; ' ]]></a>"));
    set(e, "stringControl", makePropertyValue("line\r\nfeed\x01\x1f\x7f"));
    set(e, "stringZero", makePropertyValue("a\0b", 3));
    set(e, "stringInvalidUtf8", makePropertyValue("\xff\xfe\xc0\x80", 4));
    set(e, "stringUnicode", makePropertyValue("Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x8e\xa5"));
    set(e, "stringSpaces", makePropertyValue("  padded  "));
    set(e, "stringOnlySpace", makePropertyValue(" "));
    set(e, "stringTabs", makePropertyValue("a\tb\nc"));
    // Holds a zero, bytes above 0x7f and two markup characters, so treating the blob as text would
    // show.
    const std::uint8_t bytes[] = {0, 1, 2, 0xff, 0x80, '<', '&'};
    set(e, "blob", makePropertyValue(Types::Blob(bytes, sizeof bytes)));
    set(e, "blobEmpty", makePropertyValue(Types::Blob()));
    // The lengths are 1, 0 and 7. The empty blob in the middle must keep its place, or the last
    // one would move up.
    Types::BlobArray blobs;
    blobs.append(Types::Blob(bytes, 1));
    blobs.append(Types::Blob());
    blobs.append(Types::Blob(bytes, sizeof bytes));
    set(e, "blobArray", makePropertyValue(blobs));
    set(e, "blobArrayEmpty", makePropertyValue(Types::BlobArray()));
    // 1.5e-45f rounds to the smallest subnormal float and 3.4028235e38f is the largest finite one,
    // so text output needs enough digits at both ends of the range.
    const float floats[] = {0.0f, -0.0f, 1.5e-45f, 3.4028235e38f, std::numeric_limits<float>::quiet_NaN(),
                            -std::numeric_limits<float>::infinity(), 0.1f};
    set(e, "floatArray", makePropertyValue(Types::FloatArray(floats, std::size(floats))));
    set(e, "floatArrayEmpty", makePropertyValue(Types::FloatArray()));
    // 32768 and 65535 have the top bit set and would turn negative if read as signed 16-bit
    // values.
    const std::uint16_t shorts[] = {0, 1, 65535, 32768};
    set(e, "uint16Array", makePropertyValue(Types::UInt16Array(shorts, std::size(shorts))));
    set(e, "uint16ArrayEmpty", makePropertyValue(Types::UInt16Array()));
    set(e, "uuid", makePropertyValue(Types::UUID("353ffc1d-3e6b-4075-9462-b38db743cd1d")));
    set(e, "name with\ttab and \"quotes\" & <angles>", makePropertyValue(std::uint8_t(1)));
    set(e, "plain \"quotes\" & <angles> 'apostrophes'", makePropertyValue(std::uint8_t(2)));

    // Two sub-elements share the tag "cdl" and only the second has a property, so merging or
    // swapping them changes the tree.
    IMetaElement* list = e.createSubElement("operatorList");
    list->createSubElement("cdl");
    IMetaElement* second = list->createSubElement("cdl");
    set(*second, "x", makePropertyValue(std::uint32_t(2)));
    list->createSubElement("lut3d");
    // An empty tag and one with a line break can't be used as XML element names as they stand, so
    // a writer has to carry them in another way.
    e.createSubElement("");
    e.createSubElement("tag\nwith control");
    return root;
}

// The depth counts the steps below the root, so chain(0) is the root alone and chain(12) has 13
// elements, level0 to level12. Returning the root keeps the whole chain reachable.
SharedPtr<IMetaElement> chain(std::size_t depth)
{
    SharedPtr<IMetaElement> root = makeMetaElement("level0");
    IMetaElement* current = root.get();
    for (std::size_t i = 1; i <= depth; ++i) {
        current = current->createSubElement(("level" + std::to_string(i)).c_str());
    }
    return root;
}

std::string toXml(const IMetaElement& element, bool indent)
{
    const Types::StringWrapper text = to_xml(element, indent);
    // Copies by size, so the text isn't cut at a zero byte and outlives the local wrapper.
    return std::string(text.data(), text.size());
}

} // namespace ImageSdkTest
