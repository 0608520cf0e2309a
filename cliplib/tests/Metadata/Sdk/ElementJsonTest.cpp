/*
 * Pins down how an element tree becomes JSON and how SDK records compare with each other. The
 * helpers build small elements, map them with elementToJson and compare the dumped text, so
 * expected values are literal JSON. Further tests send whole records through toJson, and show that
 * fromJson refuses the element-based ones with a fixed error. The equality tests at the end use
 * the sample records, mostly with one field changed at a time, to show which differences count:
 * operator order and NaN do, a look's file name does not.
 */
#include "DalvLib/Sdk/JsonForm.h"
#include "Failure.h"
#include "SdkRecordSamples.h"

#include <UlvoImageSdk/Names.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace DalvLib;
using namespace DalvLib::Sdk;
using namespace DalvLibTest;
using UlvoImageSdk::SharedPtr;
using UlvoImageSdk::Metadata::IMetaElement;
using UlvoImageSdk::Metadata::IPropertyValue;
using UlvoImageSdk::Metadata::makeMetaElement;
using UlvoImageSdk::Metadata::makePropertyValue;
namespace Types = UlvoImageSdk::Types;

namespace {

// ASSERT_TRUE returns only from this helper, so a failed set marks the test as failed but the
// caller still runs on. The name's length is passed without the terminating null.
void set(IMetaElement& e, const char* name, SharedPtr<IPropertyValue> value)
{
    ASSERT_TRUE(e.setProperty(name, std::strlen(name), std::move(value)));
}

std::string mapped(const IMetaElement& e)
{
    // Starting from an array makes a "null" result meaningful: it shows that elementToJson
    // overwrote the value instead of leaving it alone.
    json j = json::array(); // replaced by the mapping
    elementToJson(j, e);
    return j.dump();
}

// Wraps one value as property "p" of an otherwise empty element. A value that the mapping leaves
// out therefore shows up as "null" rather than as an object without keys.
std::string mappedProperty(SharedPtr<IPropertyValue> value)
{
    SharedPtr<IMetaElement> e = makeMetaElement("e");
    set(*e, "p", std::move(value));
    return mapped(*e);
}

// Integers go through a signed 64-bit value, so the largest unsigned one, 2^64 - 1, comes out as
// -1. Floats are rounded to six decimals: 0.1f is slightly more than 0.1 and becomes 0.1,
// 0.0000004 becomes 0.0, and 1234.5678f is stored as about 1234.567749. Empty arrays and the empty
// string drop the property, whereas an empty blob stays as "".
TEST(ElementJson, PropertiesByTheKindOfTheirValue)
{
    // Blobs are written as Base64: the single byte ff gives "/w==", and all four bytes ff 00 61 62
    // give "/wBhYg==". The zero in second place shows that the length counts, not a terminator.
    const std::uint8_t bytes[] = {0xff, 0x00, 'a', 'b'};
    const float floats[] = {0.1f, 2.5f};
    const std::uint16_t shorts[] = {0, 65535};
    Types::BlobArray blobs;
    blobs.append(Types::Blob(bytes, 1));
    blobs.append(Types::Blob(bytes, 4));
    struct Case {
        const char* what;
        SharedPtr<IPropertyValue> value;
        const char* json;
    };
    const std::vector<Case> cases = {
        {"true", makePropertyValue(true), R"({"p":1})"},
        {"false", makePropertyValue(false), R"({"p":0})"},
        {"int8", makePropertyValue(std::int8_t(-7)), R"({"p":-7})"},
        {"u16", makePropertyValue(std::uint16_t(65535)), R"({"p":65535})"},
        {"u64 max", makePropertyValue(std::numeric_limits<std::uint64_t>::max()), R"({"p":-1})"},
        {"i64 min", makePropertyValue(std::numeric_limits<std::int64_t>::min()), R"({"p":-9223372036854775808})"},
        {"0.1", makePropertyValue(0.1f), R"({"p":0.1})"},
        {"0.0000004", makePropertyValue(0.0000004f), R"({"p":0.0})"},
        {"1234.5678", makePropertyValue(1234.5678f), R"({"p":1234.567749})"},
        {"nan", makePropertyValue(std::numeric_limits<float>::quiet_NaN()), R"({"p":null})"},
        {"blob", makePropertyValue(Types::Blob(bytes, 4)), R"({"p":"/wBhYg=="})"},
        {"empty blob", makePropertyValue(Types::Blob()), R"({"p":""})"},
        {"u16 array", makePropertyValue(Types::UInt16Array(shorts, 2)), R"({"p":[0,65535]})"},
        {"empty u16 array", makePropertyValue(Types::UInt16Array()), "null"},
        {"float array", makePropertyValue(Types::FloatArray(floats, 2)), R"({"p":[0.1,2.5]})"},
        {"empty float array", makePropertyValue(Types::FloatArray()), "null"},
        {"blob array", makePropertyValue(blobs), R"({"p":["/w==","/wBhYg=="]})"},
        {"empty blob array", makePropertyValue(Types::BlobArray()), "null"},
        {"rational", makePropertyValue(Types::Rational(24000, 1001)), R"({"p":"24000/1001"})"},
        {"string", makePropertyValue("Grüße"), R"({"p":"Grüße"})"},
        {"empty string", makePropertyValue(""), "null"},
    };
    // The label is streamed into the failure message, because the JSON text alone would not tell
    // apart the several cases that expect "null".
    for (const Case& c : cases)
        EXPECT_EQ(mappedProperty(c.value), c.json) << c.what;
}

// An element with nothing to write maps to null, and a sub-element like that still keeps its key.
// Of the two "item" elements only the second is left, so "n":1 is gone. Keys come out in
// alphabetical order, which puts "deeper" before "m" although one is a sub-element and the other a
// property.
TEST(ElementJson, SubElementsRecursivelyAndTheLastOfOneNameSurvives)
{
    SharedPtr<IMetaElement> e = makeMetaElement("root");
    EXPECT_EQ(mapped(*e), "null");
    set(*e, "name", makePropertyValue(""));
    EXPECT_EQ(mapped(*e), "null");
    IMetaElement* empty = e->createSubElement("empty");
    // Only the first created element is checked for null; the later ones are dereferenced
    // directly.
    ASSERT_NE(empty, nullptr);
    IMetaElement* first = e->createSubElement("item");
    IMetaElement* second = e->createSubElement("item");
    set(*first, "n", makePropertyValue(std::uint32_t(1)));
    set(*second, "m", makePropertyValue(std::uint32_t(2)));
    IMetaElement* nested = second->createSubElement("deeper");
    set(*nested, "x", makePropertyValue(0.5f));
    set(*e, "item", makePropertyValue(std::uint32_t(9)));
    // The sub-elements replace the property of the same name.
    EXPECT_EQ(mapped(*e), R"({"empty":null,"item":{"deeper":{"x":0.5},"m":2}})");
}

TEST(ElementJson, ElementRecordsWriteTheirElementsValue)
{
    UlvoRawFrameCaptureSet s;
    s.exposureIndex = 800;
    s.ndFilterIndex = 3;
    s.colorTemperature = 5600;
    s.tint = 0.1f;
    // The keys are sorted, so the order in which the fields are assigned does not matter here. The
    // float tint is rounded to 0.1 as in the property table.
    EXPECT_EQ(toJson(s), R"({"colorTemperature":5600,"exposureIndex":800,"ndFilterIndex":3,"tint":0.1})");

    PixelFormatConverterParameters converter;
    converter.targetPixelFormat = PixelFormat::RgbFloatInterleaved;
    EXPECT_EQ(toJson(converter), R"({"targetPixelFormat":"rgb/float/interleaved"})");

    // For the large samples only the outer shape is checked: json::parse throws on malformed text,
    // and a record that wrote nothing would come out as null instead of an object.
    for (const std::string& text : {toJson(filledRawDescriptor()), toJson(filledCoreDescriptor()),
                                    toJson(filledUncompressedDescriptor()), toJson(filledLook(3, 4)),
                                    toJson(filledUncompressedCaptureSet()), toJson(filledCoreCaptureSet())})
        EXPECT_EQ(json::parse(text).type(), json::value_t::object) << text;
}

TEST(ElementJson, ElementRecordsCannotBeRead)
{
    // The text is parsed before the read is refused. Valid "{}" reaches the NOT_IMPLEMENTED error,
    // while the unclosed "{" already fails in the JSON library with its parse error 101.
    const Failure notImplemented = failureOf([] { (void)fromJson<LookDescriptor>("{}"); });
    EXPECT_EQ(notImplemented.kind, "ErrorValue");
    EXPECT_EQ(notImplemented.id, static_cast<int>(ResultCode::NOT_IMPLEMENTED));
    EXPECT_EQ(notImplemented.message, "IMetaElement from JSON not implemented yet.");
    const Failure syntax = failureOf([] { (void)fromJson<LookDescriptor>("{"); });
    EXPECT_EQ(syntax.kind, "json");
    EXPECT_EQ(syntax.id, 101);
    // Null, an array and a number are refused with the same code as an object, so the refusal does
    // not depend on the kind of JSON value.
    const std::vector<std::function<void()>> others = {
        [] { (void)fromJson<UlvoRawPictureTrackDescriptor>("null"); },
        [] { (void)fromJson<UlvoCorePictureTrackDescriptor>("[]"); },
        [] { (void)fromJson<UncompressedPictureTrackDescriptor>("1"); },
        [] { (void)fromJson<UlvoRawFrameCaptureSet>("{}"); },
        [] { (void)fromJson<UlvoCoreFrameCaptureSet>("{}"); },
        [] { (void)fromJson<UncompressedFrameCaptureSet>("{}"); },
        [] { (void)fromJson<PixelFormatConverterParameters>("{}"); },
    };
    for (const auto& call : others)
        EXPECT_EQ(failureOf(call).id, static_cast<int>(ResultCode::NOT_IMPLEMENTED));
}

// Everything but the red slope is neutral (slope 1, offset 0, power 1, saturation 1), so two
// results differ exactly when their arguments do.
Cdl cdl(float slopeRed)
{
    Cdl c;
    c.slope = {slopeRed, 1.0f, 1.0f};
    c.offset = {0.0f, 0.0f, 0.0f};
    c.power = {1.0f, 1.0f, 1.0f};
    c.saturation = 1.0f;
    return c;
}

// Both color spaces are fixed, which leaves the operator list as the only difference between two
// looks built here.
LookDescriptor lookOf(std::initializer_list<LookOperator> operators)
{
    LookDescriptor look;
    look.operators.assign(operators.begin(), operators.end());
    look.sourceColorSpace = ColorSpace::gamvo4Tonra4();
    look.targetColorSpace = ColorSpace::rec709Bt1886();
    return look;
}

TEST(ElementJson, LookEqualityComparesTheOperatorsInOrder)
{
    const Lut3d lut = sampleLut(2, false);
    EXPECT_TRUE(lookOf({cdl(1.2f), lut}) == lookOf({cdl(1.2f), lut}));
    EXPECT_TRUE(lookOf({cdl(1.2f), lut}) != lookOf({lut, cdl(1.2f)}));
    // The element's value holds only the later of two CDLs; the operator list still tells them apart.
    const LookDescriptor twoA = lookOf({cdl(1.5f), cdl(1.2f)});
    const LookDescriptor twoB = lookOf({cdl(1.1f), cdl(1.2f)});
    EXPECT_EQ(toJson(twoA), toJson(twoB));
    EXPECT_TRUE(twoA != twoB);
    // The length of the list counts too, even where the second CDL merely repeats the first.
    EXPECT_TRUE(lookOf({cdl(1.2f)}) != lookOf({cdl(1.2f), cdl(1.2f)}));
    // Six places: a difference in the seventh decimal does not count.
    EXPECT_TRUE(lookOf({cdl(1.1234561f)}) == lookOf({cdl(1.1234562f)}));
    // Here the sixth decimal differs, 6 against 7, and that is enough to make the looks unequal.
    EXPECT_TRUE(lookOf({cdl(1.123456f)}) != lookOf({cdl(1.123457f)}));
    LookDescriptor named = lookOf({cdl(1.2f)});
    // The file name is not part of the look's element, so setting it on one side leaves the two
    // equal.
    named.fileName = "a.cube";
    EXPECT_TRUE(named == lookOf({cdl(1.2f)}));
}

TEST(ElementJson, OtherRecordsCompareByTheirElements)
{
    EXPECT_TRUE(filledRawDescriptor() == filledRawDescriptor());
    UlvoRawPictureTrackDescriptor raw = filledRawDescriptor();
    raw.storedWidth += 1;
    EXPECT_TRUE(raw != filledRawDescriptor());
    EXPECT_TRUE(filledCoreDescriptor() == filledCoreDescriptor());
    EXPECT_TRUE(filledUncompressedDescriptor() == filledUncompressedDescriptor());
    EXPECT_TRUE(filledVideoDescriptor() == filledVideoDescriptor());
    VideoPictureTrackDescriptor video = filledVideoDescriptor();
    // Picks a codec that is sure to differ from the sample's: 1 if the sample holds the zero
    // value, otherwise zero.
    video.videoCodec = video.videoCodec == Metadata::VideoCodec{} ? Metadata::VideoCodec{1} : Metadata::VideoCodec{};
    EXPECT_TRUE(video != filledVideoDescriptor());
    EXPECT_TRUE(filledVideoCaptureSet() == filledVideoCaptureSet());
    VideoFrameCaptureSet capture = filledVideoCaptureSet();
    capture.exposureIndex += 1;
    EXPECT_TRUE(capture != filledVideoCaptureSet());
    UncompressedFrameCaptureSet nan = filledUncompressedCaptureSet();
    // A NaN makes the record unequal even to itself, as with plain floats, although the JSON
    // mapping would write null on both sides.
    nan.tint = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(nan != nan);
    EXPECT_TRUE(filledConverterParameters() == filledConverterParameters());
    EXPECT_TRUE(PixelFormatConverterParameters{} != filledConverterParameters());
}

TEST(ElementJson, SubRecordsCompareByTheirElements)
{
    // The extra parentheses are needed because the preprocessor splits macro arguments at commas
    // inside braces.
    EXPECT_TRUE((Vqd5SwParams{1, 2, 3}) == (Vqd5SwParams{1, 2, 3}));
    EXPECT_TRUE((Vqd5SwParams{1, 2, 3}) != (Vqd5SwParams{3, 2, 1}));
    EXPECT_TRUE((Debayer{DebayerMode::VQD7HW, std::nullopt}) != (Debayer{DebayerMode::VQD7SW, std::nullopt}));
    // Parameters that are present with default values are not the same as absent ones.
    EXPECT_TRUE((Debayer{DebayerMode::VQD5SW, Vqd5SwParams{}}) != (Debayer{DebayerMode::VQD5SW, std::nullopt}));
    EXPECT_TRUE((InputCrop{16, 16, 0, 0}) == (InputCrop{16, 16, 0, 0}));
    EXPECT_TRUE((InputCrop{16, 16, 0, 0}) != (InputCrop{16, 16, 0, 1}));
    EXPECT_TRUE((OutputScaling{1920, 1080}) != (OutputScaling{1080, 1920}));
    EXPECT_TRUE(TextureGen1Override{} == TextureGen1Override{});
    // An override that is set to Off differs from one that is not set at all.
    EXPECT_TRUE((TextureGen1Override{NoiseReductionMode::Off, std::nullopt, std::nullopt, std::nullopt}) !=
                TextureGen1Override{});
    EXPECT_TRUE((PixelCoordinate{1, 2}) != (PixelCoordinate{2, 1}));
    const std::vector<PixelCoordinate> mask = {{1, 2}, {3, 4}};
    const std::vector<PixelCoordinate> reversed = {{3, 4}, {1, 2}};
    EXPECT_TRUE(mask == mask);
    // The order of the mask's coordinates counts, not just the set of them. The next check
    // compares lists of different length, two coordinates against one.
    EXPECT_TRUE(mask != reversed);
    EXPECT_TRUE((mask != std::vector<PixelCoordinate>{{3, 4}}));
    EXPECT_TRUE(std::vector<PixelCoordinate>{} == std::vector<PixelCoordinate>{});
}

} // namespace
