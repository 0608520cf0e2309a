/*
 * Checks how descriptor trees and a factory's input are turned into constraint records for the raw
 * decoder, the core decoder, the look transform and the pixel format converter. Decoder tests wrap
 * the registry's descriptor in an overlay that hides, removes or replaces parts of it, and give it
 * to a test factory together with an input element. The look and converter tests start from the
 * SDK's own factories, some of them wrapped in the same way. The resulting records are compared
 * field by field or as JSON, and failures by their kind and message.
 */
#include "DalvLib/Sdk/JsonForm.h"
#include "DalvLib/Sdk/MetaElementConversion.h"
#include "DalvLib/Sdk/Reflect/ConstraintBuilders.h"
#include "DalvLib/Sdk/SdkEnumTexts.h"
#include "FakeReflection.h"
#include "Metadata/Sdk/Failure.h"

#include <UlvoImageSdk/Names.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace DalvLib;
using namespace DalvLib::Sdk;
using namespace DalvLibTest;
using UlvoImageSdk::Metadata::makePropertyValue;
namespace S = UlvoImageSdk::Metadata::Structural;
namespace RE = UlvoImageSdk::Transform::UlvoRawDecoder::Elements;
namespace CE = UlvoImageSdk::Transform::UlvoCoreDecoder::Elements;

namespace {

// A null flip leaves the property out altogether, which is a different input from a flip of 0. The
// cases below need both.
SharedPtr<UlvoImageSdk::Metadata::IMetaElement> inputWithFlip(SharedPtr<IPropertyValue> flip)
{
    SharedPtr<UlvoImageSdk::Metadata::IMetaElement> e = UlvoImageSdk::Metadata::makeMetaElement(S::Elements::ulvoRawPictureTrackDescriptor());
    if (flip)
        e->setProperty(S::Properties::flip(), std::strlen(S::Properties::flip()), std::move(flip));
    return e;
}

// A test factory over the registry's decoder descriptor, changed by the overlay.
struct DecoderFixture {
    // The tag must be one the registry knows, because its descriptor is dereferenced right here.
    explicit DecoderFixture(const char* tag, Overlay changes = {})
        : overlay(std::move(changes)), wrapped(*metaDescriptor(tag), overlay)
    {
        // The factory points at this object's own wrapped member. Do not copy or move a fixture:
        // the pointer in the copy would still refer to the original.
        factory.descriptor = &wrapped;
        // The input starts with flip 1, so applyFlip defaults to true unless a test replaces the
        // element before it calls a builder.
        factory.inputElement = inputWithFlip(makePropertyValue(std::uint8_t(1)));
    }
    // Must stay declared before wrapped. Members are initialised in the order of declaration, and
    // wrapped is constructed from this overlay.
    Overlay overlay;
    OverlayDescriptor wrapped;
    TestFactory factory;
};

TEST(ConstraintBuilders, RawDecoderOnTheGenericReflection)
{
    DecoderFixture f(RE::ulvoRawDecoderParameters());
    const UlvoRawDecoderConstraints c = makeUlvoRawDecoderConstraints(f.factory);
    // The whole record is pinned as one text. A default that does not exist leaves out its key, as
    // in colorTemperatureOverride, and applyFlip is true because of the fixture's input. The
    // largest offset is 65519, which is 65535 - 16, so an offset plus the smallest crop still ends
    // at 65535.
    EXPECT_EQ(toJson(c),
              R"({"applyFlip":{"defaultValue":true,"maxValue":true,"minValue":false},)"
              R"("applyFlop":{"defaultValue":false,"maxValue":true,"minValue":false},)"
              R"("colorTemperatureOverride":{"maxValue":11000,"minValue":2000},)"
              R"("debayer":{"mode":{"defaultIdx":1,"entries":["VQD5HW","VQD5SW","VQD7HW","VQD7SW","proxy4x4"]},)"
              R"("vqd5SwParams":{"finetuneBlue":{"defaultValue":50,"maxValue":100,"minValue":0},)"
              R"("finetuneGreen":{"defaultValue":100,"maxValue":100,"minValue":0},)"
              R"("finetuneRed":{"defaultValue":100,"maxValue":100,"minValue":0}}},)"
              R"("exposureIndexOverride":{"defaultValue":800,"maxValue":6400,"minValue":160},)"
              R"("inputBinning":{"defaultIdx":0,"entries":["off","bin2x2","bin4x4"]},)"
              R"("inputCrop":{"displayHeightOverride":{"defaultValue":2160,"maxValue":65535,"minValue":16},)"
              R"("displayWidthOverride":{"defaultValue":4096,"maxValue":65535,"minValue":16},)"
              R"("displayXOffsetOverride":{"defaultValue":0,"maxValue":65519,"minValue":0},)"
              R"("displayYOffsetOverride":{"defaultValue":0,"maxValue":65519,"minValue":0}},)"
              R"("outputScaling":{"targetHeight":{"defaultValue":2160,"maxValue":8192,"minValue":16},)"
              R"("targetWidth":{"defaultValue":4096,"maxValue":8192,"minValue":16}},)"
              R"("textureGen1Override":{"detailOverride":{"maxValue":5.0,"minValue":-5.0},)"
              R"("noiseReductionModeOverride":{"entries":["off","uvnr1"]},)"
              R"("noiseReductionStrengthOverride":{"defaultValue":2.5,"maxValue":3.5,"minValue":1.0},)"
              R"("sharpnessOverride":{"maxValue":35.0,"minValue":-5.0}},)"
              R"("tintOverride":{"maxValue":16.0,"minValue":-16.0},)"
              R"("transferCurveOverride":{"defaultIdx":1,"entries":["Tonra3","Tonra4"]},)"
              R"("userPixelMask":{"pixelCoordinate":{"xPos":{"maxValue":65535,"minValue":0},"yPos":{"maxValue":65535,"minValue":0}}}})");
    // These members have no key in the JSON above, so the text alone would not show what they
    // hold. They are checked on the record itself.
    EXPECT_FALSE(c.fitAspectMode.defaultIdx.has_value());
    EXPECT_TRUE(c.fitAspectMode.entries.empty());
    EXPECT_FALSE(c.lensSqueezeOverride.defaultValue.has_value());
    // Built afresh each time: the same factory gives an equal record.
    EXPECT_TRUE(makeUlvoRawDecoderConstraints(f.factory) == c);
}

TEST(ConstraintBuilders, FlipDefaultFollowsTheInput)
{
    struct Case {
        const char* what;
        SharedPtr<IPropertyValue> flip;
        bool expected;
    };
    // Only a value that fits 8 bits counts as a flip. Cut down to 8 bits, 300 would become 44 and
    // read as true, so the expected false shows that the value is not truncated. The text "1" is
    // not parsed as a number either.
    const std::vector<Case> cases = {
        {"flip 1", makePropertyValue(std::uint8_t(1)), true},
        {"flip 0", makePropertyValue(std::uint8_t(0)), false},
        {"no flip", SharedPtr<IPropertyValue>(), false},
        {"flip beyond 8 bits", makePropertyValue(std::uint32_t(300)), false},
        {"flip as text", makePropertyValue("1"), false},
    };
    for (const Case& c : cases) {
        DecoderFixture f(CE::ulvoCoreDecoderParameters());
        // Replaces the fixture's flip of 1 and has to come before the builder is called, since the
        // builder reads the input at that moment.
        f.factory.inputElement = inputWithFlip(c.flip);
        const UlvoCoreDecoderConstraints constraints = makeUlvoCoreDecoderConstraints(f.factory);
        EXPECT_EQ(constraints.applyFlip.defaultValue, c.expected) << c.what;
        // The range stays false to true whatever the input says; only the default depends on it.
        // Flop stays false because the input carries no property for it.
        EXPECT_FALSE(constraints.applyFlip.minValue) << c.what;
        EXPECT_TRUE(constraints.applyFlip.maxValue) << c.what;
        EXPECT_EQ(constraints.applyFlop.defaultValue, false) << c.what;
    }
    // A factory without input gives the default false, not a crash.
    DecoderFixture none(RE::ulvoRawDecoderParameters());
    none.factory.inputElement = SharedPtr<UlvoImageSdk::Metadata::IMetaElement>();
    EXPECT_EQ(makeUlvoRawDecoderConstraints(none.factory).applyFlip.defaultValue, false);
}

TEST(ConstraintBuilders, CoreDecoder)
{
    DecoderFixture f(CE::ulvoCoreDecoderParameters());
    const UlvoCoreDecoderConstraints c = makeUlvoCoreDecoderConstraints(f.factory);
    const json j = json::parse(toJson(c));
    EXPECT_EQ(j["proxyMode"].dump(), R"({"defaultIdx":0,"entries":["none","fullBase","halfBase","quarterBase"]})");
    EXPECT_EQ(j["exposureIndexOverride"].dump(), R"({"defaultValue":800,"maxValue":6400,"minValue":160})");

    // A name in the overlay's first list makes an element unavailable. The builder then leaves the
    // member empty and does not fail, unlike for a name in the second list, which takes the
    // element out of the tree.
    DecoderFixture unavailable(CE::ulvoCoreDecoderParameters(), Overlay{{"proxyMode"}, {}, {}, {}});
    const UlvoCoreDecoderConstraints noProxy = makeUlvoCoreDecoderConstraints(unavailable.factory);
    EXPECT_TRUE(noProxy.proxyMode.entries.empty());
    EXPECT_FALSE(noProxy.proxyMode.defaultIdx.has_value());
}

// An unavailable element is skipped and its member keeps the value of a default-constructed
// record. What that looks like depends on the member: an empty list, an empty optional, or a range
// from 0 to 0.
TEST(ConstraintBuilders, GuardsLeaveMembersAtTheirDefaults)
{
    DecoderFixture noDebayer(RE::ulvoRawDecoderParameters(), Overlay{{"debayer", "inputCrop", "tintOverride"}, {}, {}, {}});
    const UlvoRawDecoderConstraints a = makeUlvoRawDecoderConstraints(noDebayer.factory);
    EXPECT_TRUE(a.debayer.mode.entries.empty());
    EXPECT_FALSE(a.debayer.vqd5SwParams.has_value());
    // The descriptor would give 65535 here, so a 0 shows that the crop was not read at all.
    EXPECT_EQ(a.inputCrop.displayWidthOverride.maxValue, 0u);
    EXPECT_FALSE(a.inputCrop.displayWidthOverride.defaultValue.has_value());
    EXPECT_EQ(a.tintOverride.minValue, 0.0f);
    // The guards work element by element: output scaling is still filled in although three of its
    // neighbours are unavailable.
    EXPECT_EQ(a.outputScaling.targetWidth.maxValue, 8192u);

    DecoderFixture noFine(RE::ulvoRawDecoderParameters(),
                          Overlay{{"vqd5SwParams", "textureGen1Override", "userPixelMask"}, {}, {}, {}});
    const UlvoRawDecoderConstraints b = makeUlvoRawDecoderConstraints(noFine.factory);
    // The guard of the fine tuning is nested inside the debayer element, so hiding it leaves the
    // five modes in place.
    EXPECT_EQ(b.debayer.mode.entries.size(), 5u);
    EXPECT_FALSE(b.debayer.vqd5SwParams.has_value());
    EXPECT_FALSE(b.textureGen1Override.has_value());
    // The pixel mask is a plain member and not an optional one, so its absence can be seen only as
    // a zero range. The texture override is optional and disappears from the JSON as well.
    EXPECT_EQ(b.userPixelMask.pixelCoordinate.xPos.maxValue, 0u);
    EXPECT_EQ(json::parse(toJson(b)).count("textureGen1Override"), 0u);
}

TEST(ConstraintBuilders, SignedOffsetsAndFailures)
{
    Overlay negative;
    // Replaces the registry's range of 0 to 65519 to show that a negative minimum keeps its sign
    // on the way into the record.
    negative.ranges["displayXOffsetOverride"] = {makePropertyValue(std::int32_t(-64)), makePropertyValue(std::int32_t(64))};
    DecoderFixture f(RE::ulvoRawDecoderParameters(), negative);
    const UlvoRawDecoderConstraints c = makeUlvoRawDecoderConstraints(f.factory);
    EXPECT_EQ(c.inputCrop.displayXOffsetOverride.minValue, -64);
    EXPECT_EQ(c.inputCrop.displayXOffsetOverride.maxValue, 64);

    // Here debayer is in the overlay's second list and so missing from the tree. That is an error
    // of kind "Result", not a reason to leave the member at its default.
    DecoderFixture missing(RE::ulvoRawDecoderParameters(), Overlay{{}, {"debayer"}, {}, {}});
    const Failure noDebayer = failureOf([&] { (void)makeUlvoRawDecoderConstraints(missing.factory); });
    EXPECT_EQ(noDebayer.kind, "Result");
    EXPECT_EQ(noDebayer.message, "Could not find constraint for sub element 'debayer'.");

    Overlay unknownMode;
    // One unknown text fails the whole call even though VQD5SW beside it is valid. The entry is
    // not dropped, and the kind "ErrorValue" tells a failed text conversion from a failed lookup.
    unknownMode.choices["debayerMode"] = {"VQD5SW", "VQD9"};
    DecoderFixture modes(RE::ulvoRawDecoderParameters(), unknownMode);
    const Failure badText = failureOf([&] { (void)makeUlvoRawDecoderConstraints(modes.factory); });
    EXPECT_EQ(badText.kind, "ErrorValue");
    EXPECT_EQ(badText.message, "toDebayerMode() fails for invalid value: VQD9");

    TestFactory unknown;
    FakeDescriptor other("otherParameters");
    // With no descriptor from the factory the builder falls back to the registry. With a
    // descriptor that lacks the expected child it fails, as the second call shows, and does not
    // fall back.
    unknown.descriptor = nullptr;
    const Failure noDescriptor = failureOf([&] { (void)makePixelFormatConverterConstraints(unknown); });
    EXPECT_EQ(noDescriptor.kind, "nothing"); // the registry knows the converter's tag
    unknown.descriptor = &other;
    const Failure noTarget = failureOf([&] { (void)makePixelFormatConverterConstraints(unknown); });
    EXPECT_EQ(noTarget.message, "Could not find constraint for sub element 'targetPixelFormat'.");
}

// Stored, sampled and displayed sizes are all 64x32, so the inputs made here differ only in pixel
// format and colour space.
SharedPtr<const UlvoImageSdk::Metadata::IMetaElement> pictureInput(PixelFormat format, ColorSpace space)
{
    UncompressedPictureTrackDescriptor d;
    d.storedWidth = d.sampledWidth = d.displayWidth = 64;
    d.storedHeight = d.sampledHeight = d.displayHeight = 32;
    d.colorSpace = space;
    d.pixelFormat = format;
    d.sensorName = "test";
    d.imageProcessingModel = "ImageProcessingGen1";
    return toMetaElement(d);
}

// Puts the LUT record into an otherwise default look record and cuts its branch out of the JSON.
// Two LUT records can then be compared in all their written members at once.
json lutJson(const Lut3dConstraints& lut)
{
    LookConstraints look;
    look.operatorList.lut3d = lut;
    return json::parse(toJson(look))["operatorList"]["lut3d"];
}

TEST(ConstraintBuilders, LookOnTheStandInFactory)
{
    SharedPtr<UlvoImageSdk::Transform::ITransformFactory> factory = UlvoImageSdk::Transform::LookTransform::makeFactory();
    ASSERT_TRUE(factory);
    ASSERT_TRUE(factory->setInput(pictureInput(PixelFormat::RgbFloatInterleaved, ColorSpace::gamvo4Tonra4())));
    const LookConstraints c = makeLookConstraints(*factory);

    // The source is narrowed to the colour space of the input. Even a single entry is not reported
    // as a default, so defaultIdx stays empty.
    EXPECT_EQ(c.sourceColorSpace.colorSpace.entries, std::vector<ColorSpace>{ColorSpace::gamvo4Tonra4()});
    EXPECT_FALSE(c.sourceColorSpace.colorSpace.defaultIdx.has_value());
    const ColorSpaceList supported = supportedColorSpaces();
    std::vector<ColorSpace> targets = c.targetColorSpace.colorSpace.entries;
    // Equal sizes together with a count of one for each supported colour space prove that both
    // hold the same set without duplicates, whatever the order.
    EXPECT_EQ(targets.size(), supported.size);
    for (std::size_t i = 0; i < supported.size; ++i)
        EXPECT_EQ(std::count(targets.begin(), targets.end(), supported.data[i]), 1) << toString(supported.data[i]);
    EXPECT_FALSE(c.targetColorSpace.colorSpace.defaultIdx.has_value());

    EXPECT_EQ(c.descriptionLength.maxBytes, 1023u);
    EXPECT_EQ(c.operatorList.cdl.sopNode.slope.minBytes, 12u);
    EXPECT_EQ(c.operatorList.cdl.satNode.saturation.maxValue, 4.0f);
    EXPECT_EQ(c.operatorList.lut3d.meshPoints.maxValue, 129u);
    // The data limit fits the largest mesh: 129 points along three axes at 6 bytes each make
    // 12,880,134 bytes.
    EXPECT_EQ(c.operatorList.lut3d.data.maxBytes, 6u * 129 * 129 * 129);

    const ColorSpaceTransformConstraints& transform = c.operatorList.colorSpaceTransform;
    ASSERT_TRUE(transform.ulvoColorSpace.has_value());
    EXPECT_EQ(transform.ulvoColorSpace->colorSpace.entries.size(), supported.size);
    ASSERT_TRUE(transform.customDrtLuts.has_value());
    for (const DrtLutConstraints* lut : {&transform.customDrtLuts->sdrLut, &transform.customDrtLuts->hdrLut}) {
        EXPECT_EQ(lut->targetColorSpace.colorSpace.entries.size(), supported.size);
        Lut3dConstraints withoutIntensity = lut->lut3d;
        // The intensity is read separately for each custom LUT, so it is made equal in this copy
        // before the rest is compared. Without this a difference in the intensity alone would fail
        // the comparison.
        withoutIntensity.lutIntensity = c.operatorList.lut3d.lutIntensity;
        EXPECT_EQ(lutJson(withoutIntensity), lutJson(c.operatorList.lut3d));
        EXPECT_EQ(lut->lut3d.lutIntensity.maxValue, 1.0f);
        EXPECT_EQ(lut->lut3d.scalingFactor.maxValue, c.operatorList.lut3d.scalingFactor.maxValue);
    }
    const json j = json::parse(toJson(c));
    EXPECT_TRUE(j["operatorList"]["colorSpaceTransform"]["customDrtLuts"].contains("sdrLut"));
    EXPECT_TRUE(j["operatorList"]["colorSpaceTransform"]["customDrtLuts"].contains("hdrLut"));
    EXPECT_EQ(j["sourceColorSpace"].dump(), R"({"colorSpace":{"entries":["Gamvo4/D65/Tonra4"]}})");

    // The whole colour-space transform missing from the reflection fails the call.
    Overlay noTransform;
    noTransform.removed = {"colorSpaceTransform"};
    OverlayDescriptor wrapped(*factory->parametersMetaDescriptor(), noTransform);
    TestFactory test;
    test.descriptor = &wrapped;
    EXPECT_EQ(failureOf([&] { (void)makeLookConstraints(test); }).message,
              "Could not find constraint for sub element 'colorSpaceTransform'.");
}

TEST(ConstraintBuilders, EachCustomLutHasItsOwnIntensityRange)
{
    SharedPtr<UlvoImageSdk::Transform::ITransformFactory> factory = UlvoImageSdk::Transform::LookTransform::makeFactory();
    Overlay intensities;
    // The key is a path because lutIntensity also occurs in the operator list's own LUT. The
    // parent names keep the change to the one custom LUT that is meant.
    intensities.ranges["sdrLut3d/lut3d/lutIntensity"] = {makePropertyValue(0.25f), makePropertyValue(0.5f)};
    intensities.ranges["hdrLut3d/lut3d/lutIntensity"] = {makePropertyValue(0.5f), makePropertyValue(0.75f)};
    // A decoy: this range must not reach the record. The expected upper bound below is still 129,
    // not 5.
    intensities.ranges["hdrLut3d/lut3d/meshPoints"] = {makePropertyValue(std::uint32_t(3)), makePropertyValue(std::uint32_t(5))};
    OverlayDescriptor wrapped(*factory->parametersMetaDescriptor(), intensities);
    TestFactory test;
    test.descriptor = &wrapped;
    const LookConstraints c = makeLookConstraints(test);
    ASSERT_TRUE(c.operatorList.colorSpaceTransform.customDrtLuts.has_value());
    const CustomDrtLutsConstraints& luts = *c.operatorList.colorSpaceTransform.customDrtLuts;
    EXPECT_EQ(c.operatorList.lut3d.lutIntensity.minValue, 0.0f);
    EXPECT_EQ(luts.sdrLut.lut3d.lutIntensity.minValue, 0.25f);
    EXPECT_EQ(luts.sdrLut.lut3d.lutIntensity.maxValue, 0.5f);
    EXPECT_EQ(luts.hdrLut.lut3d.lutIntensity.minValue, 0.5f);
    EXPECT_EQ(luts.hdrLut.lut3d.lutIntensity.maxValue, 0.75f);
    // The other LUT ranges are the operator list's, not the LUT element's own.
    EXPECT_EQ(luts.hdrLut.lut3d.meshPoints.maxValue, 129u);
    // The overlay changes the range but not the default. The builder passes on 1.0 as it is,
    // although it lies outside 0.25 to 0.5, and does not clamp it.
    EXPECT_EQ(luts.sdrLut.lut3d.lutIntensity.defaultValue, 1.0f);
}

TEST(ConstraintBuilders, ColourSpaceChoicesKeepTheComponentOrderAndDropUnsupported)
{
    Overlay components;
    // The bare names match the components under both the source and the target colour space, which
    // is why one expected list serves for both.
    components.choices["colorPrimaries"] = {"Rec.2020", "Rec.709"};
    components.choices["whitePoint"] = {"D65"};
    components.choices["transferCurve"] = {"PQ", "BT.1886", "Tonra4"};
    SharedPtr<UlvoImageSdk::Transform::ITransformFactory> factory = UlvoImageSdk::Transform::LookTransform::makeFactory();
    OverlayDescriptor wrapped(*factory->parametersMetaDescriptor(), components);
    TestFactory test;
    test.descriptor = &wrapped;
    const LookConstraints c = makeLookConstraints(test);
    // The two primaries, one white point and three curves give six combinations, with the
    // primaries changing slowest. Rec.2020 with Tonra4, Rec.709 with PQ and Rec.709 with Tonra4
    // are not supported and are dropped without an error, which leaves these three in the order of
    // the components.
    const std::vector<ColorSpace> expected = {ColorSpace::rec2020Pq(), ColorSpace::rec2020Bt1886(),
                                              ColorSpace::rec709Bt1886()};
    EXPECT_EQ(c.sourceColorSpace.colorSpace.entries, expected);
    EXPECT_EQ(c.targetColorSpace.colorSpace.entries, expected);
}

TEST(ConstraintBuilders, PixelFormatConverterOffersTheFormatsOfItsInput)
{
    struct Case {
        PixelFormat input;
        const char* json;
    };
    // The default is the input's own format: index 3 is rgb/float/interleaved and index 1 is
    // monochrome/float. Colour input is offered no monochrome format and monochrome input no RGB
    // one, while aycbcr/ushort/interleaved is in both lists.
    const std::vector<Case> cases = {
        {PixelFormat::RgbFloatInterleaved,
         R"({"defaultIdx":3,"entries":["rgba/ushort/interleaved","rgba/float/interleaved","rgb/ushort/interleaved",)"
         R"("rgb/float/interleaved","aycbcr/ushort/interleaved"]})"},
        {PixelFormat::MonochromeFloat,
         R"({"defaultIdx":1,"entries":["monochrome/ushort","monochrome/float","aycbcr/ushort/interleaved"]})"},
    };
    for (const Case& c : cases) {
        SharedPtr<UlvoImageSdk::Transform::ITransformFactory> factory =
            UlvoImageSdk::Transform::PixelFormatConverter::makeFactory();
        ASSERT_TRUE(factory->setInput(pictureInput(c.input, ColorSpace::rec709Bt1886())));
        EXPECT_EQ(toJson(makePixelFormatConverterConstraints(*factory)), c.json);
    }
}

} // namespace
