/*
 * Tests ImageSdkConfig, which turns a clip's static metadata into a chain of image transforms. The
 * helpers cut the sample metadata down to one kind of clip, configure() builds the chain from it,
 * and the tests then count the transforms and query or change the look, the output pixel format
 * and the decoder parameters. configure() has to succeed before the clip's look can be read.
 * Refusals are checked by error code, by message or both, and after a refused clip the object must
 * still count as not configured.
 */
#include "../Metadata/Sdk/LogCapture.h"
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Sdk/XmlForm.h"
#include "DalvLib/Transform/ImageSdkConfig.h"
#include "../SampleMetadata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace DalvLib::Sdk {
namespace {

// A clip without an embedded look: identity CDL, no LUTs.
StaticMetadata plainClip(TransferCurve curve)
{
    // The sample carries a LUT, design data and a tone curve, and its CDL names "L1". These are
    // removed together, since what stays behind could still be taken for an embedded look.
    StaticMetadata m = Testing::sampleStaticMetadata();
    m.color.lut3D.clear();
    m.color.lut3DDesign.clear();
    m.color.tbcc.reset();
    m.color.cdl = {{1, 1, 1}, {0, 0, 0}, {1, 1, 1}, 1.0, std::nullopt};
    m.color.sceneColorEncoding = {Primaries::Gamvo4, WhitePoint::D65, curve};
    return m;
}

// A clip of plain pixel images. The sizes are reduced together so that they agree: 8 lines of 16
// pixels in the stored, sampled and displayed areas, which matches the "2/1" ratio.
StaticMetadata pixelClip(PixelFormat format)
{
    StaticMetadata m = plainClip(TransferCurve::Tonra4);
    m.application.pixelFormat = format;
    m.imageSize.storedSize = {8, 16};
    m.imageSize.sampledRect = {8, 0, 0, 16};
    m.imageSize.displayRect = {"2/1", 8, 0, 0, 16};
    m.imageSize.frameLayout.reset();
    return m;
}

StaticMetadata proResClip()
{
    // Starts from a pixel clip for its small sizes, then drops the pixel format and the raw coding
    // so that the video codec alone identifies the picture.
    StaticMetadata m = pixelClip(PixelFormat::None);
    m.application.pixelFormat.reset();
    m.clipInfo.ulvoRawPictureEssenceCoding.reset();
    m.clipInfo.videoCodec = Metadata::VideoCodec::AppleProRes422HQ;
    return m;
}

// Counts messages equal to the whole line, so a message that merely contains the text does not
// count.
int countLines(DalvLibTest::LogCapture& log, const std::string& line)
{
    const auto lines = log.messages();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

const std::string fallbackLine = "[DalvLib] Cannot extract LookDescriptor from StaticMetadata. Falling back to plain "
                                 "colorspace conversion to 'Rec.709/D65/BT.1886' as embedded look.";

TEST(ImageSdkConfigTest, RgbFloatPixelImagesGetAnEmptyChain)
{
    ImageSdkConfig config;
    config.configure(pixelClip(PixelFormat::RgbFloatInterleaved));
    // Images already in RGB float need no transform. The object is configured all the same, but an
    // empty chain does not count as complete, so the two queries differ here.
    EXPECT_TRUE(config.isConfigured());
    EXPECT_FALSE(config.isChainComplete());
    EXPECT_FALSE(config.hasLookTransform());
}

TEST(ImageSdkConfigTest, OtherPixelImagesAreConvertedToRgbFloat)
{
    ImageSdkConfig config;
    config.configure(pixelClip(PixelFormat::RgbUShortInterleaved));
    ASSERT_TRUE(config.isChainComplete()) << config.chainState().message();
    // The one transform is the conversion to RGB float.
    EXPECT_EQ(config.createSdkAbstracts().size(), 1U);
    // Starts out empty, so the pixel format checked below can come from writeOutputMetadata alone.
    StaticMetadata out;
    config.writeOutputMetadata(out);
    EXPECT_EQ(out.application.pixelFormat, PixelFormat::RgbFloatInterleaved);
}

TEST(ImageSdkConfigTest, ProResClipsGetTheDecoderAndTheInputConverter)
{
    ImageSdkConfig config;
    config.configure(proResClip());
    ASSERT_TRUE(config.isChainComplete()) << config.chainState().message();
    EXPECT_EQ(config.createSdkAbstracts().size(), 2U);
}

TEST(ImageSdkConfigTest, UnknownClipsAreRefused)
{
    // With neither a pixel format nor a raw coding, the codec does not identify the clip. The same
    // codec is accepted in the raw clip test below, where the coding is set as well.
    StaticMetadata m = proResClip();
    m.clipInfo.videoCodec = Metadata::VideoCodec::UlvorawUncompressed;
    ImageSdkConfig config;
    try {
        config.configure(m);
        // Reached if configure() does not throw; FAIL() records the failure and leaves the test.
        FAIL();
    } catch (const ErrorValue& error) {
        EXPECT_EQ(error.code(), ResultCode::INVALID_STATE);
        EXPECT_STREQ(error.message(), "Unknown picture format or video codec.");
    }
    EXPECT_FALSE(config.isConfigured());
}

TEST(ImageSdkConfigTest, Tonra4ClipsWithoutALookGetTheFallbackLook)
{
    // The capture has to exist before configure() runs, as the fallback is logged there.
    DalvLibTest::LogCapture log;
    ImageSdkConfig config;
    config.configure(pixelClip(PixelFormat::RgbFloatInterleaved));
    EXPECT_EQ(countLines(log, fallbackLine), 1);
    const LookDescriptor look = config.clipLookDescriptor();
    EXPECT_EQ(look.sourceColorSpace, ColorSpace::gamvo4Tonra4());
    EXPECT_EQ(look.targetColorSpace, ColorSpace::rec709Bt1886());
    EXPECT_FALSE(look.description);
    EXPECT_FALSE(look.videoRenderingVersion);
    ASSERT_EQ(look.operators.size(), 1U);
    // The look is a variant inside a variant: the operator holds a ColorSpaceTransform, which in
    // turn holds a plain ColorSpace. get_if returns null for another alternative, so the ASSERTs
    // must come before the values are used.
    const auto* transform = std::get_if<ColorSpaceTransform>(&look.operators.front());
    ASSERT_NE(transform, nullptr);
    ASSERT_TRUE(std::holds_alternative<ColorSpace>(*transform));
    EXPECT_EQ(std::get<ColorSpace>(*transform), ColorSpace::rec709Bt1886());
}

TEST(ImageSdkConfigTest, Bt1886ClipsWithoutALookAreRefused)
{
    StaticMetadata m = pixelClip(PixelFormat::RgbFloatInterleaved);
    // The transfer curve is the one difference from the clip of the previous test, so it alone
    // causes the refusal.
    m.color.sceneColorEncoding.sceneColorEncodingTransferCurve = TransferCurve::BT1886;
    ImageSdkConfig config;
    try {
        config.configure(m);
        FAIL();
    } catch (const ErrorValue& error) {
        EXPECT_EQ(error.code(), ResultCode::INVALID_FORMAT);
        EXPECT_STREQ(error.message(), "Only Tonra3-, Tonra4- or ULVORAW-content can be processed.");
    }
    EXPECT_FALSE(config.isConfigured());
    try {
        // The refused metadata was not kept, so asking for the look fails as if configure() had
        // not been called.
        config.clipLookDescriptor();
        FAIL();
    } catch (const ErrorValue& error) {
        EXPECT_STREQ(error.message(), "No input metadata set");
    }
}

TEST(ImageSdkConfigTest, OutputPixelFormats)
{
    ImageSdkConfig config;
    config.configure(pixelClip(PixelFormat::RgbUShortInterleaved));

    const PixelFormatConverterConstraints choices = config.outputPixelFormatConstraints();
    // Checked first because size() - 1 would wrap around for an empty list; the next ASSERT
    // likewise guards the dereference of the default index.
    ASSERT_FALSE(choices.targetPixelFormat.entries.empty());
    ASSERT_TRUE(choices.targetPixelFormat.defaultIdx);
    EXPECT_EQ(*choices.targetPixelFormat.defaultIdx, choices.targetPixelFormat.entries.size() - 1);
    EXPECT_EQ(choices.targetPixelFormat.entries.back(), PixelFormat::RgbFloatInterleaved);
    // Asking for the choices must not change the chain, which still holds just the input
    // conversion.
    EXPECT_EQ(config.createSdkAbstracts().size(), 1U) << "the output slot is not left behind";

    PixelFormatConverterParameters target;
    target.targetPixelFormat = PixelFormat::RgbaUShortInterleaved;
    config.setOutputPixelFormat(target);
    // The input conversion plus one to the requested RGBA format.
    EXPECT_EQ(config.createSdkAbstracts().size(), 2U);
    target.targetPixelFormat = PixelFormat::MonochromeFloat;
    config.setOutputPixelFormat(target);
    // The count drops back to 1, so a later choice does not pile up on an earlier one.
    EXPECT_EQ(config.createSdkAbstracts().size(), 1U);
}

TEST(ImageSdkConfigTest, LooksAndTheirValidation)
{
    ImageSdkConfig config;
    config.configure(pixelClip(PixelFormat::RgbUShortInterleaved));
    // The clip has no look of its own, so this is the fallback look, used here as a look known to
    // fit the clip.
    const LookDescriptor look = config.clipLookDescriptor();

    LookConstraints constraints;
    // Validation is tried in both states: without a look it must leave none behind, and further
    // down, with a look set, it must leave that one in place.
    EXPECT_TRUE(config.validateLookDescriptor(look, constraints));
    EXPECT_FALSE(config.hasLookTransform()) << "the trial leaves no look slot";

    config.setLookDescriptor(look);
    ASSERT_TRUE(config.hasLookTransform());
    ASSERT_TRUE(config.isChainComplete()) << config.chainState().message();
    ASSERT_TRUE(config.lookDescriptor());
    EXPECT_EQ(config.lookDescriptor()->targetColorSpace, ColorSpace::rec709Bt1886());
    EXPECT_TRUE(config.validateLookDescriptor(look, constraints));
    EXPECT_TRUE(config.hasLookTransform());
    config.clearLookDescriptor();
    EXPECT_FALSE(config.hasLookTransform());
}

TEST(ImageSdkConfigTest, DecoderParametersNeedADecoder)
{
    ImageSdkConfig config;
    // This format gives an empty chain, so there is no decoder for the calls below to act on.
    config.configure(pixelClip(PixelFormat::RgbFloatInterleaved));
    try {
        config.decoderParameters();
        FAIL();
    } catch (const ErrorValue& error) {
        EXPECT_STREQ(error.message(), "Chain doesn't have any Render Parameters.");
    }
    try {
        config.setDecoderParameters(UlvoRawDecoderParameters{});
        FAIL();
    } catch (const ErrorValue& error) {
        EXPECT_EQ(error.code(), ResultCode::INVALID_STATE);
        EXPECT_STREQ(error.message(), "setDecoderParameters: no UlvoRaw or UlvoCore Transform.");
    }
    UlvoCoreDecoderConstraints coreConstraints;
    try {
        // Raw parameters with UlvoCore constraints are a mismatch of types, which is reported by
        // an exception.
        config.calcDecoderConstraints(UlvoRawDecoderParameters{}, coreConstraints);
        FAIL();
    } catch (const ErrorValue& error) {
        EXPECT_EQ(error.code(), ResultCode::INVALID_ARGUMENT);
        EXPECT_STREQ(error.message(), "calcDecoderConstraints: Confusing types for UlvoCore and UlvoRaw");
    }
    UlvoRawDecoderConstraints rawConstraints;
    // With matching types the missing decoder is reported in the returned text and nothing is
    // thrown. An empty text means success, as the raw clip test below expects.
    const std::string text = config.calcDecoderConstraints(UlvoRawDecoderParameters{}, rawConstraints);
    EXPECT_NE(text.find("Transform UlvoRawDecoder not present"), std::string::npos) << text;
}

TEST(ImageSdkConfigTest, DecoderParametersFromXmlByRootTag)
{
    UlvoCoreDecoderParameters core;
    // Set explicitly so that reading it back checks the content and not just which kind of
    // parameters was made.
    core.proxyMode = UlvoCoreProxyMode::QuarterBase;
    const std::string coreXml = toXml(core);
    // The caller does not say which decoder the XML is for; the kind of the returned object
    // follows from the XML itself. The length is passed along with the data.
    const auto readCore = ImageSdkConfig::decoderParametersFromXml(coreXml.data(), coreXml.size());
    ASSERT_TRUE(readCore->asUlvoCore());
    EXPECT_EQ(readCore->asUlvoCore()->proxyMode, UlvoCoreProxyMode::QuarterBase);

    const std::string rawXml = toXml(UlvoRawDecoderParameters{});
    EXPECT_TRUE(ImageSdkConfig::decoderParametersFromXml(rawXml.data(), rawXml.size())->asUlvoRaw());
}

} // namespace
} // namespace DalvLib::Sdk

namespace DalvLib::Sdk {
namespace {

TEST(ImageSdkConfigTest, RawClipsGetTheRawDecoderAfterVrx)
{
    // Codec and coding are set as a pair. VRX data takes two transforms and uncompressed data one,
    // the raw decoder being the last step in both.
    struct Case {
        Metadata::VideoCodec codec;
        UlvorawPictureEssenceCoding coding;
        std::size_t transforms;
    };
    for (const Case& c : {Case{Metadata::VideoCodec::UlvorawVrx, UlvorawPictureEssenceCoding::PictureCoding12bitVrx, 2},
                          Case{Metadata::VideoCodec::UlvorawUncompressed, UlvorawPictureEssenceCoding::PictureCoding12bit, 1}}) {
        // plainClip leaves the pixel format unset, unlike pixelClip, so the raw coding decides how
        // the chain is built.
        StaticMetadata m = plainClip(TransferCurve::Tonra4);
        m.clipInfo.videoCodec = c.codec;
        m.clipInfo.ulvoRawPictureEssenceCoding = c.coding;
        ImageSdkConfig config;
        config.configure(m);
        ASSERT_TRUE(config.isChainComplete()) << config.chainState().message();
        EXPECT_EQ(config.createSdkAbstracts().size(), c.transforms);

        // Flip and flop left open take the decoder's defaults; set ones stay.
        UlvoRawDecoderParameters parameters;
        // Flip is set and flop left open, so that both paths are covered by one call.
        parameters.applyFlip = true;
        config.setDecoderParameters(parameters);
        EXPECT_TRUE(config.isChainComplete()) << config.chainState().message();
        UlvoRawDecoderConstraints constraints;
        // The empty text says that the calculation succeeded, so the constraints can be used for
        // the comparison of the flop default below.
        EXPECT_EQ(config.calcDecoderConstraints(parameters, constraints), "");

        const std::unique_ptr<DecoderParameters> defaults = config.decoderParameters();
        ASSERT_TRUE(defaults->asUlvoRaw());
        // Crop and scaling were not set above, so their presence shows that decoderParameters()
        // returns them filled in.
        EXPECT_TRUE(defaults->inputCrop);
        EXPECT_TRUE(defaults->outputScaling);
        // The flop value has to match the default reported by the constraints, not a value fixed
        // in the test.
        EXPECT_EQ(defaults->applyFlop, constraints.applyFlop.defaultValue);
        // Not every open parameter gets a value: the pixel mask stays empty.
        EXPECT_FALSE(defaults->asUlvoRaw()->userPixelMask);
    }
}

} // namespace
} // namespace DalvLib::Sdk
