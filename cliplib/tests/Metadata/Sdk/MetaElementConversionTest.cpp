/*
 * Checks the conversion between SDK records and element trees for decoder parameters, capture
 * sets, track descriptors and converter parameters. Most tests write a filled sample record, take
 * an editable copy of the element, remove or change one part, and read it back. This shows which
 * parts are optional, which are required, and what replaces a missing one. Failures come as two
 * exception types, the SDK's Result and the library's ErrorValue, which one helper turns into a
 * value that the tests can compare.
 */
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Sdk/MetaElementConversion.h"
#include "DalvLib/Sdk/OwnNames.h"
#include "ElementEditing.h"
#include "SdkRecordSamples.h"

#include <UlvoImageSdk/Names.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace DalvLib;
using namespace DalvLib::Sdk;
using namespace DalvLibTest;
using UlvoImageSdk::Metadata::IMetaElement;

namespace {

struct Thrown {
    std::string kind;
    // Has a meaning only when kind is "ErrorValue"; for a Result it stays at SUCCESS.
    ResultCode code = ResultCode::SUCCESS;
    std::string message;
};

// Turns the two expected exception types into a value, and a call that throws nothing into the
// kind "nothing". Exceptions of other types pass through and fail the test.
Thrown thrown(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ErrorValue& e) {
        return {"ErrorValue", e.code(), e.message()};
    } catch (const UlvoImageSdk::Result& r) {
        return {"Result", ResultCode::SUCCESS, r.msg()};
    }
    return {"nothing", ResultCode::SUCCESS, ""};
}

// The clone is a separate tree, so edits to it do not reach e, which several tests read again
// later.
SharedPtr<IMetaElement> editable(const MetaElementPtr& e) { return e->clone(); }

// Repeated names stay in the list, which lets tests count how often a property was written.
std::vector<std::string> propertyNames(const IMetaElement& e)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < e.propertyCount(); ++i)
        names.emplace_back(e.propertyNameAt(i));
    return names;
}

// Every decoder parameter is optional: a default record writes no properties and no sub-elements,
// and an empty element reads back as a default record.
TEST(MetaElementConversion, EmptyRawParametersGiveAnEmptyElementAndBack)
{
    const MetaElementPtr e = toMetaElement(UlvoRawDecoderParameters{});
    EXPECT_STREQ(e->tag(), "ulvoRawDecoderParameters");
    EXPECT_EQ(e->propertyCount(), 0u);
    EXPECT_EQ(e->subElementCount(), 0u);
    expectSame(fromMetaElement<UlvoRawDecoderParameters>(*e), UlvoRawDecoderParameters{});
}

TEST(MetaElementConversion, LibraryOwnDecoderParametersStayOutOfTheElement)
{
    UlvoRawDecoderParameters p = filledRawParameters();
    p.lensSqueezeOverride = 2.0f;
    p.fitAspectMode = FitAspectMode::Boxed;
    const UlvoRawDecoderParameters back = fromMetaElement<UlvoRawDecoderParameters>(*toMetaElement(p));
    EXPECT_FALSE(back.lensSqueezeOverride);
    EXPECT_FALSE(back.fitAspectMode);
    // This passes although p has both fields set and back has neither, so expectSame does not
    // compare these two.
    expectSame(back, p);
}

TEST(MetaElementConversion, PixelMaskKeepsItsOrderAndWritesYBeforeX)
{
    const MetaElementPtr e = toMetaElement(filledRawParameters());
    const IMetaElement* mask = e->findSubElement("userPixelMask", 0);
    ASSERT_NE(mask, nullptr);
    // The count must hold before the coordinates are indexed. Order matters in two ways: the
    // coordinates keep their sequence, and within each one yPos is written before xPos.
    ASSERT_EQ(mask->subElementCount("pixelCoordinate"), 3u);
    EXPECT_EQ(propertyNames(*mask->subElementAt(0)), (std::vector<std::string>{"yPos", "xPos"}));
    const UlvoRawDecoderParameters back = fromMetaElement<UlvoRawDecoderParameters>(*e);
    ASSERT_TRUE(back.userPixelMask);
    ASSERT_EQ(back.userPixelMask->size(), 3u);
    EXPECT_EQ((*back.userPixelMask)[1].xPos, 30u);
    EXPECT_EQ((*back.userPixelMask)[2].yPos, 600u);

    for (const char* missing : {"xPos", "yPos"}) {
        // A fresh copy in each pass, so that only one of the two properties is missing at a time.
        const SharedPtr<IMetaElement> bad = editable(e);
        // The path leads to the first pixelCoordinate. One incomplete coordinate is enough to fail
        // the whole read; it is not skipped.
        along(*bad, {"userPixelMask", "pixelCoordinate"})->removeProperty(missing, std::strlen(missing));
        const Thrown t = thrown([&] { fromMetaElement<UlvoRawDecoderParameters>(*bad); });
        EXPECT_EQ(t.kind, "Result");
        EXPECT_EQ(t.message, std::string("Element 'pixelCoordinate' doesn't have '") + missing + "' property value set.");
    }
}

// The crop is optional as a whole but not in its parts: without the element the field is unset,
// while an element that lacks one offset is an error.
TEST(MetaElementConversion, IncompleteCropFailsTheReadAnAbsentOneIsAbsent)
{
    const MetaElementPtr e = toMetaElement(filledRawParameters());
    const SharedPtr<IMetaElement> bad = editable(e);
    along(*bad, {"inputCrop"})->removeProperty("displayYOffsetOverride", 22);
    EXPECT_EQ(thrown([&] { fromMetaElement<UlvoRawDecoderParameters>(*bad); }).message,
              "Element 'inputCrop' doesn't have 'displayYOffsetOverride' property value set.");
    const SharedPtr<IMetaElement> noCrop = without(*e, {"inputCrop"});
    EXPECT_FALSE(fromMetaElement<UlvoRawDecoderParameters>(*noCrop).inputCrop);
}

TEST(MetaElementConversion, UncompressedCaptureSetNeedsPitchNotTint)
{
    const SharedPtr<IMetaElement> e = editable(toMetaElement(filledUncompressedCaptureSet()));
    e->removeProperty("tint", 4);
    const UncompressedFrameCaptureSet back = fromMetaElement<UncompressedFrameCaptureSet>(*e);
    EXPECT_FALSE(back.tint);
    EXPECT_EQ(back.colorTemperature, 4300u);
    // The tint is already gone from the same element, yet the message names only pitch, the one of
    // the two that is required.
    e->removeProperty("pitch", 5);
    EXPECT_EQ(thrown([&] { fromMetaElement<UncompressedFrameCaptureSet>(*e); }).message,
              "Element 'uncompressedFrameCaptureSet' doesn't have 'pitch' property value set.");
}

TEST(MetaElementConversion, RawDescriptorTextureGenerationOneWins)
{
    // The filled sample holds the generation 1 texture, so a second record supplies the generation
    // 2 element that is added to it below.
    UlvoRawPictureTrackDescriptor gen2 = filledRawDescriptor();
    gen2.texture = TextureGen2{true, {9, 8}};
    const SharedPtr<IMetaElement> both = editable(toMetaElement(filledRawDescriptor()));
    // The found element belongs to a temporary tree that ends with this statement, so a clone is
    // what goes into the other one.
    ASSERT_TRUE(both->appendSubElement(toMetaElement(gen2)->findSubElement("textureGen2", 0)->clone()));
    // Index 0 is generation 1 and index 1 is generation 2. With both elements present the first
    // wins, without an error.
    EXPECT_EQ(fromMetaElement<UlvoRawPictureTrackDescriptor>(*both).texture.index(), 0u);
    const SharedPtr<IMetaElement> onlyGen2 = without(*both, {"textureGen1"});
    EXPECT_EQ(fromMetaElement<UlvoRawPictureTrackDescriptor>(*onlyGen2).texture.index(), 1u);
    // With neither texture left the read fails, so a raw descriptor needs one of the two.
    const SharedPtr<IMetaElement> none = without(*onlyGen2, {"textureGen2"});
    const Thrown t = thrown([&] { fromMetaElement<UlvoRawPictureTrackDescriptor>(*none); });
    EXPECT_EQ(t.code, ResultCode::INVALID_VALUE);
    EXPECT_EQ(t.message, "Missing texture data in IMetaElement");
}

// Unlike the raw descriptor, a core descriptor without its texture element still reads; the
// texture then holds an unset flag and empty data.
TEST(MetaElementConversion, CoreDescriptorTextureIsOptionalWhenRead)
{
    const MetaElementPtr e = toMetaElement(filledCoreDescriptor());
    expectSame(fromMetaElement<UlvoCorePictureTrackDescriptor>(*e), filledCoreDescriptor());
    const UlvoCorePictureTrackDescriptor back =
        fromMetaElement<UlvoCorePictureTrackDescriptor>(*without(*e, {"textureGen2"}));
    EXPECT_FALSE(back.textureGen2.temporalProcessingApplied);
    EXPECT_TRUE(back.textureGen2.textureData.empty());
}

TEST(MetaElementConversion, UncompressedDescriptorSharesTheModelProperty)
{
    UncompressedPictureTrackDescriptor d = filledUncompressedDescriptor();
    // The derived record has a field of the same name as its base, and only the derived one is
    // cleared here. Both share one property in the element, so the base's value is written and
    // then fills both fields on reading.
    d.imageProcessingModel.reset();
    const MetaElementPtr e = toMetaElement(d);
    const std::vector<std::string> names = propertyNames(*e);
    EXPECT_EQ(std::count(names.begin(), names.end(), "imageProcessingModel"), 1);
    const UncompressedPictureTrackDescriptor back = fromMetaElement<UncompressedPictureTrackDescriptor>(*e);
    EXPECT_EQ(back.PictureTrackDescriptor::imageProcessingModel, "ImageProcessingGen2");
    EXPECT_EQ(back.imageProcessingModel, "ImageProcessingGen2");
}

TEST(MetaElementConversion, RawDescriptorOwnModelReplacesTheCommonOne)
{
    UlvoRawPictureTrackDescriptor d = filledRawDescriptor();
    // The base field now disagrees with the record's own one. The element still holds the property
    // once, with the record's own value, so the base field reads back as "ImageProcessingGen2" and
    // the "ImageProcessingGen1" set here is lost.
    d.PictureTrackDescriptor::imageProcessingModel = "ImageProcessingGen1";
    const MetaElementPtr e = toMetaElement(d);
    const std::vector<std::string> names = propertyNames(*e);
    EXPECT_EQ(std::count(names.begin(), names.end(), "imageProcessingModel"), 1);
    const UlvoRawPictureTrackDescriptor back = fromMetaElement<UlvoRawPictureTrackDescriptor>(*e);
    EXPECT_EQ(back.PictureTrackDescriptor::imageProcessingModel, "ImageProcessingGen2");
}

TEST(MetaElementConversion, PixelAspectRatioThatIsNotARationalLeavesOneToOne)
{
    const SharedPtr<IMetaElement> e = editable(toMetaElement(filledVideoDescriptor()));
    // The value looks like a ratio but is a string, not a Rational. The reader neither parses it
    // nor fails, and the field reads back as 1:1 instead of 2:1.
    ASSERT_TRUE(e->setProperty("pixelAspectRatio", 16, UlvoImageSdk::Metadata::makePropertyValue("2/1", 3)));
    const VideoPictureTrackDescriptor back = fromMetaElement<VideoPictureTrackDescriptor>(*e);
    EXPECT_EQ(back.pixelAspectRatio, (PixelAspectRatio{1, 1}));
    // A true Rational comes back unchanged, including the negative sign of the sample's -4/3.
    EXPECT_EQ(fromMetaElement<VideoPictureTrackDescriptor>(*toMetaElement(filledVideoDescriptor())).pixelAspectRatio,
              (PixelAspectRatio{-4, 3}));
}

// A missing target format is not reported as a missing property, as for other records, but as an
// INVALID_VALUE from the pixel format reader. Only part of its message is compared.
TEST(MetaElementConversion, ConverterParametersWithoutTargetFailInThePixelFormatReader)
{
    const SharedPtr<IMetaElement> e = editable(toMetaElement(filledConverterParameters()));
    EXPECT_EQ(fromMetaElement<PixelFormatConverterParameters>(*e).targetPixelFormat, PixelFormat::RgbUShortInterleaved);
    e->removeProperty("targetPixelFormat", 17);
    const Thrown t = thrown([&] { fromMetaElement<PixelFormatConverterParameters>(*e); });
    EXPECT_EQ(t.code, ResultCode::INVALID_VALUE);
    EXPECT_NE(t.message.find("Input JSON PixelFormat does not conform to schema!"), std::string::npos) << t.message;
}

TEST(MetaElementConversion, VideoDescriptorWithoutCodecNamesTheMissingProperty)
{
    const SharedPtr<IMetaElement> e = editable(toMetaElement(filledVideoDescriptor()));
    EXPECT_STREQ(e->tag(), Elements::videoPictureTrackDescriptor());
    // The length must match the name behind the constant: "videoCodec" has 10 characters.
    e->removeProperty(Properties::videoCodec(), 10);
    const Thrown t = thrown([&] { fromMetaElement<VideoPictureTrackDescriptor>(*e); });
    EXPECT_EQ(t.kind, "Result");
    EXPECT_EQ(t.message, "Element 'videoPictureTrackDescriptor' doesn't have 'videoCodec' property value set.");
}

TEST(MetaElementConversion, DescriptorWithoutColorSpaceIsInvalidFormat)
{
    // The descriptors and the readers below are matched by index, so both lists must keep the same
    // order: raw, core, uncompressed, video.
    const MetaElementPtr descriptors[] = {toMetaElement(filledRawDescriptor()), toMetaElement(filledCoreDescriptor()),
                                          toMetaElement(filledUncompressedDescriptor()),
                                          toMetaElement(filledVideoDescriptor())};
    const std::vector<std::function<void(const IMetaElement&)>> readers = {
        [](const IMetaElement& e) { fromMetaElement<UlvoRawPictureTrackDescriptor>(e); },
        [](const IMetaElement& e) { fromMetaElement<UlvoCorePictureTrackDescriptor>(e); },
        [](const IMetaElement& e) { fromMetaElement<UncompressedPictureTrackDescriptor>(e); },
        [](const IMetaElement& e) { fromMetaElement<VideoPictureTrackDescriptor>(e); }};
    for (std::size_t i = 0; i < readers.size(); ++i) {
        const SharedPtr<IMetaElement> bad = without(*descriptors[i], {"colorSpace"});
        const Thrown t = thrown([&] { readers[i](*bad); });
        EXPECT_EQ(t.code, ResultCode::INVALID_FORMAT);
        // The expected text is built from each element's own tag, so the message has to name the
        // kind of descriptor that was being read.
        EXPECT_EQ(t.message, std::string("Invalid picture track descriptor: '") + descriptors[i]->tag() +
                                 "' has no 'colorSpace'.");
    }
}

// The element is complete and well formed; only the text "VQD9" is no known mode. The error comes
// from the enumeration's converter and repeats the rejected text, and the read does not fall back
// to a default mode.
TEST(MetaElementConversion, UnknownEnumerationTextsFailInTheirConverters)
{
    const SharedPtr<IMetaElement> e = editable(toMetaElement(filledRawParameters()));
    ASSERT_TRUE(along(*e, {"debayer"})->setProperty("debayerMode", 11,
                                                     UlvoImageSdk::Metadata::makePropertyValue("VQD9", 4)));
    const Thrown t = thrown([&] { fromMetaElement<UlvoRawDecoderParameters>(*e); });
    EXPECT_EQ(t.code, ResultCode::INVALID_VALUE);
    EXPECT_EQ(t.message, "toDebayerMode() fails for invalid value: VQD9");
}

} // namespace
