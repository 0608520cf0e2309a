/*
 * Pins down how typed properties are written to and read from a meta element. setProperty stores a
 * value under a name given with its length; getPropertyValue returns it converted or throws a
 * Result, while getProperty reports failure by returning false and leaves the caller's variable as
 * it was. Error texts are compared word for word, so a change of wording breaks these tests. Tests
 * build their own elements and share no state.
 */
#include "DalvLib/Metadata/Sdk/PropertyAccess.h"

#include <UlvoImageSdk/Metadata.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <typeinfo>

namespace {

using namespace UlvoImageSdk;
using namespace UlvoImageSdk::Metadata;
using DalvLib::Sdk::getProperty;
using DalvLib::Sdk::setProperty;

// Takes the name's length from strlen, so it suits plain literals. Tests about the length itself
// call getPropertyValue directly.
template <typename T>
T read(const IMetaElement& e, const char* name)
{
    return getPropertyValue<T>(e, name, std::strlen(name));
}

// Runs f and returns the message of the Result it throws. The placeholder turns a missing throw
// into a readable mismatch, and an exception of another type passes through and fails the test.
std::string thrownText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Result& r) {
        return r.msg();
    }
    return "<nothing thrown>";
}

TEST(PropertyAccess, MissingPropertyThrowsTheSdkResult)
{
    const SharedPtr<IMetaElement> e = makeMetaElement("videoPictureTrackDescriptor");
    // The element holds a different property, so the failure below comes from the name and not
    // from an empty element.
    setProperty(*e, "storedWidth", 11, std::uint32_t(1920));
    EXPECT_EQ(thrownText([&] { read<std::string>(*e, "videoCodec"); }),
              "Element 'videoPictureTrackDescriptor' doesn't have 'videoCodec' property value set.");
    // Thrown as a std::exception as well.
    EXPECT_THROW(read<std::uint32_t>(*e, "videoCodec"), std::exception);
}

TEST(PropertyAccess, UnconvertibleValueNamesTheRuntimeType)
{
    const SharedPtr<IMetaElement> e = makeMetaElement("descriptor");
    setProperty(*e, "sensorName", 10, "K3", 2);
    // The message carries the typeid name of the requested type. In the Itanium C++ ABI 'j' is
    // unsigned int, so these literals hold for compilers that follow it.
    EXPECT_EQ(thrownText([&] { read<std::uint32_t>(*e, "sensorName"); }),
              "Element's 'descriptor' property 'sensorName' cannot be casted to 'j'.");
    EXPECT_EQ(thrownText([&] { read<Types::FloatArray>(*e, "sensorName"); }),
              "Element's 'descriptor' property 'sensorName' cannot be casted to 'N12UlvoImageSdk5Types10FloatArrayE'.");
    EXPECT_EQ(thrownText([&] { read<std::string_view>(*makeMetaElement("x").get(), "a"); }),
              "Element 'x' doesn't have 'a' property value set.");
    // The mangled name of string_view differs between standard libraries, so it is computed here
    // instead of spelled out.
    const std::string viewName = typeid(std::string_view).name();
    setProperty(*e, "n", 1, std::uint32_t(3));
    EXPECT_EQ(thrownText([&] { read<std::string_view>(*e, "n"); }),
              "Element's 'descriptor' property 'n' cannot be casted to '" + viewName + "'.");
}

TEST(PropertyAccess, NameIsTakenWithItsLength)
{
    const SharedPtr<IMetaElement> e = makeMetaElement("x");
    // Length 5 cuts the literal, so the property is stored as "pitch". Asking for all 12
    // characters must then miss it.
    setProperty(*e, "pitchAndMore", 5, std::uint32_t(256));
    EXPECT_EQ(getPropertyValue<std::uint32_t>(*e, "pitch", 5), 256u);
    EXPECT_EQ(thrownText([&] { getPropertyValue<std::uint32_t>(*e, "pitchAndMore", 12); }),
              "Element 'x' doesn't have 'pitchAndMore' property value set.");
}

TEST(PropertyAccess, TypedReadsConvertByTheCastTable)
{
    const SharedPtr<IMetaElement> e = makeMetaElement("x");
    setProperty(*e, "u8", 2, std::uint8_t(2));
    setProperty(*e, "u16", 3, std::uint16_t(640));
    // A bool reads as an integer, giving 1, but is refused as a float, although the uint16 above
    // converts to both.
    setProperty(*e, "flag", 4, true);
    EXPECT_EQ(read<std::uint64_t>(*e, "u16"), 640u);
    EXPECT_EQ(read<float>(*e, "u16"), 640.0f);
    EXPECT_TRUE(read<bool>(*e, "u8"));
    EXPECT_EQ(read<std::uint32_t>(*e, "flag"), 1u);
    EXPECT_EQ(thrownText([&] { read<float>(*e, "flag"); }), "Element's 'x' property 'flag' cannot be casted to 'f'.");
}

TEST(PropertyAccess, TextViewPointsIntoTheElementsValue)
{
    const SharedPtr<IMetaElement> e = makeMetaElement("x");
    setProperty(*e, "s", 1, "Rec.709", 7);
    const std::string_view first = read<std::string_view>(*e, "s");
    const std::string_view second = read<std::string_view>(*e, "s");
    EXPECT_EQ(first, "Rec.709");
    // Equal addresses show that reads don't make a new copy of the text each time. The view
    // depends on storage held by the element, so it must not outlive that value.
    EXPECT_EQ(first.data(), second.data());
    EXPECT_EQ(read<std::string>(*e, "s"), "Rec.709");
}

TEST(PropertyAccess, GetPropertyFailsWithoutTouchingTheVariable)
{
    const SharedPtr<IMetaElement> e = makeMetaElement("x");
    // 16777217 is 2^24 + 1, the first positive integer a float can't hold exactly. The read must
    // fail instead of rounding to 16777216.
    setProperty(*e, "big", 3, std::uint32_t(16777217));
    setProperty(*e, "two", 3, std::uint8_t(2));
    float f = 0.5f;
    EXPECT_FALSE(getProperty(*e, "big", 3, f));
    EXPECT_EQ(f, 0.5f);
    bool b = false;
    EXPECT_TRUE(getProperty(*e, "two", 3, b));
    EXPECT_TRUE(b);
    std::string text = "unchanged";
    EXPECT_FALSE(getProperty(*e, "missing", 7, text));
    EXPECT_EQ(text, "unchanged");
    // The property exists but is a number, so this covers a failed conversion, where the case
    // above covers a missing name.
    EXPECT_FALSE(getProperty(*e, "two", 3, text));
    EXPECT_EQ(text, "unchanged");
    Types::Rational r(3, 4);
    EXPECT_FALSE(getProperty(*e, "two", 3, r));
    EXPECT_EQ(r, Types::Rational(3, 4));
}

TEST(PropertyAccess, EveryWrittenKindReadsBack)
{
    const SharedPtr<IMetaElement> e = makeMetaElement("x");
    const std::uint8_t bytes[] = {0, 1, 2};
    const float floats[] = {0.25f, -1.0f};
    const std::uint16_t shorts[] = {7, 65535};
    Types::BlobArray blobs;
    blobs.append(Types::Blob(bytes, 3));
    // An empty blob inside the array must survive the round trip as an element of its own.
    blobs.append(Types::Blob());

    // The zero byte lies inside the given length of 3. Code that stopped at it would read back
    // "a".
    setProperty(*e, "text", 4, "a\0b", 3);
    setProperty(*e, "bool", 4, true);
    setProperty(*e, "float", 5, 2.5f);
    // 200, 60000 and 4000000000 lie above the signed limits of their widths (127, 32767 and
    // 2147483647), so a detour through a signed type of the same width would show.
    setProperty(*e, "u8", 2, std::uint8_t(200));
    setProperty(*e, "u16", 3, std::uint16_t(60000));
    setProperty(*e, "u32", 3, std::uint32_t(4000000000u));
    setProperty(*e, "blob", 4, Types::Blob(bytes, 3));
    setProperty(*e, "blobs", 5, blobs);
    setProperty(*e, "floats", 6, Types::FloatArray(floats, 2));
    setProperty(*e, "shorts", 6, Types::UInt16Array(shorts, 2));
    setProperty(*e, "ratio", 5, Types::Rational(16, 9));

    std::string text;
    ASSERT_TRUE(getProperty(*e, "text", 4, text));
    EXPECT_EQ(text, std::string("a\0b", 3));
    bool b = false;
    EXPECT_TRUE(getProperty(*e, "bool", 4, b) && b);
    float f = 0;
    EXPECT_TRUE(getProperty(*e, "float", 5, f));
    EXPECT_EQ(f, 2.5f);
    std::uint8_t u8 = 0;
    EXPECT_TRUE(getProperty(*e, "u8", 2, u8));
    EXPECT_EQ(u8, 200);
    std::uint16_t u16 = 0;
    EXPECT_TRUE(getProperty(*e, "u16", 3, u16));
    EXPECT_EQ(u16, 60000);
    std::uint32_t u32 = 0;
    EXPECT_TRUE(getProperty(*e, "u32", 3, u32));
    EXPECT_EQ(u32, 4000000000u);
    Types::Blob blob;
    EXPECT_TRUE(getProperty(*e, "blob", 4, blob));
    EXPECT_EQ(blob, Types::Blob(bytes, 3));
    Types::BlobArray blobsBack;
    EXPECT_TRUE(getProperty(*e, "blobs", 5, blobsBack));
    EXPECT_EQ(blobsBack, blobs);
    EXPECT_EQ(read<Types::FloatArray>(*e, "floats"), Types::FloatArray(floats, 2));
    Types::UInt16Array shortsBack;
    EXPECT_TRUE(getProperty(*e, "shorts", 6, shortsBack));
    EXPECT_EQ(shortsBack, Types::UInt16Array(shorts, 2));
    Types::Rational ratio;
    EXPECT_TRUE(getProperty(*e, "ratio", 5, ratio));
    EXPECT_EQ(ratio, Types::Rational(16, 9));
    // Blob and UInt16Array are read a second time through the throwing function, so both ways of
    // reading are covered for them.
    EXPECT_EQ(read<Types::Blob>(*e, "blob"), Types::Blob(bytes, 3));
    EXPECT_EQ(read<Types::UInt16Array>(*e, "shorts"), Types::UInt16Array(shorts, 2));
}

TEST(PropertyAccess, SetPropertyReplacesAValueOfAnotherKind)
{
    const SharedPtr<IMetaElement> e = makeMetaElement("x");
    setProperty(*e, "p", 1, std::uint32_t(1));
    setProperty(*e, "p", 1, "one", 3);
    // The name keeps a single entry: the text replaces the number together with its type.
    EXPECT_EQ(e->propertyCount(), 1u);
    EXPECT_EQ(read<std::string>(*e, "p"), "one");
}

TEST(PropertyAccess, RefusedSetThrowsInsteadOfDroppingTheValue)
{
    const SharedPtr<IMetaElement> e = makeMetaElement("x");
    EXPECT_EQ(thrownText([&] { setProperty(*e, "", 0, true); }), "setProperty: empty property name");
    // Length 3 takes in the zero byte, so the name is refused as a whole instead of being cut to
    // "a".
    EXPECT_EQ(thrownText([&] { setProperty(*e, "a\0b", 3, true); }), "setProperty: property name holds a zero byte");
    // Neither refused call may leave a property behind.
    EXPECT_EQ(e->propertyCount(), 0u);
}

} // namespace

namespace {

TEST(PropertyAccess, ZeroTerminatedTextIsStoredAsTextAndNullIsRefused)
{
    const SharedPtr<IMetaElement> e = makeMetaElement("x");
    // This overload takes no text length. A char pointer also converts implicitly to bool, so
    // reading the text back shows that the string and not a flag was stored.
    setProperty(*e, "p", 1, "unpacked_LSB_16bit");
    EXPECT_EQ(read<std::string>(*e, "p"), "unpacked_LSB_16bit");
    // The cast gives the null a char pointer type, so the call is resolved like the one with a
    // literal.
    EXPECT_EQ(thrownText([&] { setProperty(*e, "q", 1, static_cast<const char*>(nullptr)); }),
              "Null text for property 'q'.");
    // The count stays at 1, since the refused "q" was not added.
    EXPECT_EQ(e->propertyCount(), 1u);
}

} // namespace
