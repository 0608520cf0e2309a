/*
 * Tests the conversion between clip or frame metadata and the SDK's descriptors, capture sets and
 * look descriptor. Most tests start from rawClip() or lookClip(), change a few fields, run one
 * converter and check the output. The to... functions read metadata into an SDK record and the
 * apply... functions write a record back into metadata. The look tests add LUTs and design entries
 * to a clip whose CDL is the identity, so an operator in the result comes from what the test
 * added. The last test starts from a generated V3 header instead of a hand-filled record.
 */
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Metadata/StaticSdkConverter.h"
#include "DalvLib/Metadata/V3Converters.h"
#include "QrvFrameWriter.h"

#include <gtest/gtest.h>

#include <functional>

using namespace DalvLib;
using namespace DalvLib::StaticSdkConverter;
using Sdk::ColorSpace;

namespace {

// Runs f and returns the text of the ErrorValue it throws, after checking the code. If nothing is
// thrown it records a failure and returns an empty string. Other exception types are not caught
// here and end the test.
std::string errorText(const std::function<void()>& f, ResultCode expected)
{
    try {
        f();
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), expected) << e.message();
        return e.message();
    }
    ADD_FAILURE() << "nothing thrown";
    return {};
}

Metadata::SceneColorEncoding scene(ColorSpace c) { return {c.colorPrimaries, c.whitePoint, c.transferCurve}; }

// A Tonra4 raw clip with a generation-1 texture and everything an UlvoCore clip must have.
StaticMetadata rawClip()
{
    StaticMetadata m;
    // Sizes list the height before the width: the tests read 4096 back as the stored width and
    // 3800, the last number of the display rectangle, as the display width. The second number of
    // the sampled rectangle is its x offset.
    m.imageSize.storedSize = {2160, 4096};
    m.imageSize.sampledRect = {2150, 2, 4, 4090};
    m.imageSize.displayRect = {"16/9", 2140, 8, 10, 3800};
    m.imageSize.baseImageStoredSize = Metadata::Dimensions{1080, 2048};
    m.imageSize.baseImageSampledSize = Metadata::Rectangle{1076, 1, 2, 2044};
    // Needs more than 32 bits, while the descriptor keeps the low 32: 4294967296 + 86400 is read
    // back as 86400.
    m.clipInfo.clipStartFrameNumber = (std::int64_t{1} << 32) + 86400;
    m.clipInfo.ulvoRawPictureEssenceCoding = Sdk::UlvorawPictureEssenceCoding::PictureCoding13bit;
    m.sensorState.exposureIndex = 1280;
    // Only the vertical direction is set. The raw descriptor then has flip 1 and an empty flop,
    // which differs from a flop of 0.
    m.sensorState.imageReversal.vertical = 1;
    m.sensorDevice.colorFilterArrayLayout = Sdk::ColorFilterArrayLayout::RGGB;
    m.sensorDevice.sensorName = "K4";
    m.whiteBalance.colorimetricDataSetIdentifier = Sdk::ColorimetricDataSetIdentifier::K4RevA;
    m.whiteBalance.unitCalibrationData = {1, 2, 3};
    m.processing.minimumRequiredImageProcessingVersion = "3.0.0";
    m.processing.maxSampleValue = 8191;
    m.processing.imageProcessingModelParameterTables =
        std::vector<Metadata::ImageProcessingModelParametersTable>{{{7, 7}, "a", "1"}, {{8}, "b", "2"}};
    m.texture.temporalProcessingApplied = true;
    Metadata::TextureGen1& gen1 = m.texture.textureGen1.emplace();
    gen1.textureGen1NoiseReduction = {Sdk::NoiseReductionMode::UVNR1, 2.5};
    // The second number is the one that reaches the descriptor as imageSharpness, so -2.0 is
    // expected there and 1.5 is not.
    gen1.textureGen1Sharpening = {1.5, -2.0};
    m.color.sceneColorEncoding = scene(ColorSpace::gamvo4Tonra4());
    // An identity CDL, which yields no look operator. Tests that expect a Cdl operator have to
    // change at least one of these numbers.
    m.color.cdl = {{1, 1, 1}, {0, 0, 0}, {1, 1, 1}, 1.0, std::nullopt};
    m.color.tbcc = Metadata::Tbcc{{{1, 2}, {3}}, {0, 255, 7}, std::nullopt, std::nullopt};
    m.descriptiveMetadataSets.lensDevice.emplace().lensSqueezeFactor = "4/3";
    return m;
}

TEST(StaticSdkConverter, FrameCaptureSetsTakeTheLowBits)
{
    DynamicMetadata f;
    f.sensorState.exposureIndex = (std::int64_t{1} << 32) + 800;
    // 0x10003 is 65539, and its low 16 bits are 3. Both the raw and the uncompressed set are
    // expected to hold 3.
    f.filter.ndFilterIndex = 0x10003;
    f.whiteBalance.colorTemperature = 5600;
    f.whiteBalance.whiteBalanceTint = -1.5;
    f.pitch = 15360;
    Sdk::UlvoRawFrameCaptureSet raw;
    toUlvoRawFrameCaptureSet(f, raw);
    EXPECT_EQ(raw.exposureIndex, 800u);
    EXPECT_EQ(raw.ndFilterIndex, 3u);
    EXPECT_EQ(raw.colorTemperature, 5600u);
    EXPECT_EQ(raw.tint, -1.5f);
    Sdk::UncompressedFrameCaptureSet pixels;
    toUncompressedFrameCaptureSet(f, pixels);
    EXPECT_EQ(pixels.ndFilterIndex, std::uint16_t{3});
    EXPECT_EQ(pixels.tint, -1.5f);
    EXPECT_EQ(pixels.pitch, 15360u);
    Sdk::VideoFrameCaptureSet video;
    toVideoFrameCaptureSet(f, video);
    EXPECT_EQ(video.colorTemperature, 5600u);
}

TEST(StaticSdkConverter, ApplyingACaptureSetAlwaysDropsTheChecksums)
{
    DynamicMetadata f;
    f.whiteBalance.colorTemperature = 3200;
    f.checksumDynamic = Metadata::ChecksumDynamic{1, 2};
    Sdk::UncompressedFrameCaptureSet set;
    toUncompressedFrameCaptureSet(f, set);
    // An empty optional in the set means "leave the frame alone", so the 3200 already in the frame
    // has to survive the apply, while the pitch that is present replaces the old one.
    set.colorTemperature.reset();
    set.pitch = 64;
    applyFrameCaptureSet(set, f);
    EXPECT_FALSE(f.checksumDynamic);
    EXPECT_EQ(f.whiteBalance.colorTemperature, 3200);
    EXPECT_EQ(f.pitch, 64u);
}

TEST(StaticSdkConverter, RawDescriptorFromClipMetadata)
{
    Sdk::UlvoRawPictureTrackDescriptor d;
    toUlvoRawPictureTrackDescriptor(rawClip(), d);
    EXPECT_EQ(d.storedWidth, 4096u);
    EXPECT_EQ(d.sampledXOffset, 2u);
    EXPECT_EQ(d.displayWidth, 3800u);
    EXPECT_EQ(d.clipStartFrameNumber, 86400u);
    EXPECT_EQ(d.colorSpace, ColorSpace::gamvo4Tonra4());
    EXPECT_EQ(d.flip, std::uint8_t{1});
    EXPECT_FALSE(d.flop);
    EXPECT_EQ(d.exposureIndex, 1280u);
    // The raw descriptor declares a member of the same name as its base, which hides the base's.
    // The converter has to fill both, and the base's copy can only be reached through the
    // qualified name.
    EXPECT_EQ(d.PictureTrackDescriptor::imageProcessingModel, "ImageProcessingGen2");
    EXPECT_EQ(d.imageProcessingModel, "ImageProcessingGen2");
    ASSERT_EQ(d.texture.index(), 0u);
    EXPECT_EQ(std::get<Sdk::TextureGen1>(d.texture).noiseReductionStrength, 2.5f);
    EXPECT_EQ(std::get<Sdk::TextureGen1>(d.texture).imageSharpness, -2.0f);
    EXPECT_EQ(d.colorFilterArrayLayout, "rggb");
    EXPECT_EQ(d.colorimetricDataSet, "K4RevA");
    EXPECT_EQ(d.pictureEssenceCoding, "ulvoraw_uncompressed_13bit");
    EXPECT_EQ(d.bitPackingType, "packed");
    // Parsed from the lens squeeze text "4/3".
    EXPECT_EQ(d.pixelAspectRatio, (Sdk::PixelAspectRatio{4, 3}));
    EXPECT_EQ(d.minimumRequiredImageProcessingVersion, "3.0.0");
    EXPECT_EQ(d.maxSampleValue, 8191u);
    EXPECT_EQ(d.tbccForwardFilterMap, (std::vector<std::uint16_t>{0, 255, 7}));
    ASSERT_TRUE(d.imageProcessingModelParametersDataArray);
    EXPECT_EQ(d.imageProcessingModelParametersDataArray->size(), 2u);
}

TEST(StaticSdkConverter, RawClipGetsTheDefaultVersionUlvoCoreFails)
{
    StaticMetadata m = rawClip();
    m.processing.minimumRequiredImageProcessingVersion.reset();
    Sdk::UlvoRawPictureTrackDescriptor raw;
    toUlvoRawPictureTrackDescriptor(m, raw);
    // The raw descriptor replaces a missing version with this default, while the core converter
    // below treats the same gap as an error.
    EXPECT_EQ(raw.minimumRequiredImageProcessingVersion, "2.10.0");
    Sdk::UlvoCorePictureTrackDescriptor core;
    EXPECT_EQ(errorText([&] { toUlvoCorePictureTrackDescriptor(m, core); }, ResultCode::INVALID_VALUE),
              "Error converting static metadata to UlvoCorePictureTrackDescriptor: Minimum Required Image Processing "
              "Version is mandatory");
}

// One case of the mandatory-field test: drop removes a value from a complete clip, and field is
// the wording expected in the error. The name becomes part of the generated test name, so it must
// be unique and use only letters, digits and underscores.
struct MandatoryRow {
    const char* name;
    std::function<void(StaticMetadata&)> drop;
    const char* field;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MandatoryRow. Without it a failing case would be printed as raw bytes.
void PrintTo(const MandatoryRow& r, std::ostream* os) { *os << r.name; }

class UlvoCoreMandatory : public testing::TestWithParam<MandatoryRow> {};

TEST_P(UlvoCoreMandatory, MissingFieldIsNamed)
{
    // Each case starts from a clip that has everything, so the error can only stem from what drop
    // removes.
    StaticMetadata m = rawClip();
    GetParam().drop(m);
    Sdk::UlvoCorePictureTrackDescriptor d;
    EXPECT_EQ(errorText([&] { toUlvoCorePictureTrackDescriptor(m, d); }, ResultCode::INVALID_VALUE),
              std::string("Error converting static metadata to UlvoCorePictureTrackDescriptor: ") + GetParam().field +
                  " is mandatory");
}

INSTANTIATE_TEST_SUITE_P(
    Fields, UlvoCoreMandatory,
    testing::Values(MandatoryRow{"Model", [](StaticMetadata& m) { m.texture.textureGen1.reset(); },
                                 "Image Processing Model"},
                    MandatoryRow{"MaxSample", [](StaticMetadata& m) { m.processing.maxSampleValue.reset(); },
                                 "Max Sample Value"},
                    MandatoryRow{"Tables",
                                 [](StaticMetadata& m) { m.processing.imageProcessingModelParameterTables.reset(); },
                                 "Image Processing Model Parameter Tables"},
                    MandatoryRow{"Sampled", [](StaticMetadata& m) { m.imageSize.baseImageSampledSize.reset(); },
                                 "Base Image Sampled Size"},
                    MandatoryRow{"Stored", [](StaticMetadata& m) { m.imageSize.baseImageStoredSize.reset(); },
                                 "Base Image Stored Size"},
                    // The earlier check wins.
                    MandatoryRow{"FirstOfTwo",
                                 [](StaticMetadata& m) {
                                     // The stored size is removed first here, yet the error names
                                     // the sample value. The order of the converter's checks
                                     // decides, not the order of removal, so reordering those
                                     // checks changes the message callers get.
                                     m.imageSize.baseImageStoredSize.reset();
                                     m.processing.maxSampleValue.reset();
                                 },
                                 "Max Sample Value"}),
    [](const testing::TestParamInfo<MandatoryRow>& info) { return std::string(info.param.name); });

TEST(StaticSdkConverter, TextureGenerationOneWinsAndNoneKeepsTheDefault)
{
    StaticMetadata m = rawClip();
    // With both generations present, generation 1 is used. The model names run one ahead of the
    // texture names: textureGen1 gives "ImageProcessingGen2" and textureGen2 gives
    // "ImageProcessingGen3".
    m.texture.textureGen2 = Metadata::TextureGen2{{5, 6}, std::nullopt};
    EXPECT_EQ(imageProcessingModelFor(m), "ImageProcessingGen2");
    EXPECT_EQ(textureFor(m)->index(), 0u);
    m.texture.textureGen1.reset();
    EXPECT_EQ(imageProcessingModelFor(m), "ImageProcessingGen3");
    EXPECT_EQ(textureFor(m)->index(), 1u);
    // With neither generation the raw converter does not fail. It leaves both model strings empty
    // and the texture variant at its first alternative, a TextureGen1 with zero sharpness. The
    // core converter rejects the same clip, as the "Model" case above shows.
    m.texture.textureGen2.reset();
    Sdk::UlvoRawPictureTrackDescriptor d;
    toUlvoRawPictureTrackDescriptor(m, d);
    EXPECT_TRUE(d.imageProcessingModel.empty());
    EXPECT_TRUE(d.PictureTrackDescriptor::imageProcessingModel.empty());
    ASSERT_EQ(d.texture.index(), 0u);
    EXPECT_EQ(std::get<Sdk::TextureGen1>(d.texture).imageSharpness, 0.0f);
}

TEST(StaticSdkConverter, NativeColorSpaceWinsOverTheSceneEncoding)
{
    StaticMetadata m = rawClip();
    // The clip still says Tonra4 in its scene encoding, so the two sources disagree and the result
    // shows which one is preferred.
    m.mxfMetadata.emplace().nativePictureEssenceDescriptor.colorSpace = ColorSpace::rec2020Hlg();
    Sdk::VideoPictureTrackDescriptor d;
    toVideoPictureTrackDescriptor(m, d);
    EXPECT_EQ(d.colorSpace, ColorSpace::rec2020Hlg());
}

TEST(StaticSdkConverter, BadLensSqueezeIsInvalidArgument)
{
    StaticMetadata m = rawClip();
    // Not a ratio, so it cannot become a pixel aspect ratio. The code is INVALID_ARGUMENT here,
    // unlike the INVALID_VALUE of a missing mandatory field.
    m.descriptiveMetadataSets.lensDevice->lensSqueezeFactor = "wide";
    Sdk::UlvoRawPictureTrackDescriptor d;
    errorText([&] { toUlvoRawPictureTrackDescriptor(m, d); }, ResultCode::INVALID_ARGUMENT);
}

TEST(StaticSdkConverter, UncompressedWriteBackKeepsADisplaySceneEncoding)
{
    StaticMetadata m = rawClip();
    Sdk::UncompressedPictureTrackDescriptor d;
    toUncompressedPictureTrackDescriptor(m, d);
    EXPECT_EQ(d.pixelFormat, PixelFormat::AYCbCrUShortInterleaved);
    EXPECT_EQ(d.colorimetricDataSet, "K4RevA");
    // A display colour space cannot describe the scene, so the write-back stores it in the native
    // picture descriptor and leaves the Tonra4 scene encoding as it was.
    d.colorSpace = ColorSpace::rec709Bt1886();
    d.pixelFormat = PixelFormat::RgbaFloatInterleaved;
    StaticMetadata out = m;
    applyUncompressedPictureTrackDescriptor(d, out);
    EXPECT_EQ(out.color.sceneColorEncoding.sceneColorEncodingTransferCurve, Sdk::TransferCurve::Tonra4);
    // rawClip() has no MXF data, so the write-back had to create the record that holds the native
    // colour space.
    ASSERT_TRUE(out.mxfMetadata);
    EXPECT_EQ(out.mxfMetadata->nativePictureEssenceDescriptor.colorSpace, ColorSpace::rec709Bt1886());
    EXPECT_EQ(out.application.pixelFormat, PixelFormat::RgbaFloatInterleaved);
    // The copy started with a 13-bit raw coding. It must be gone, since the clip now describes
    // uncompressed pixels.
    EXPECT_FALSE(out.clipInfo.ulvoRawPictureEssenceCoding);
    EXPECT_TRUE(out.texture.textureApplied);
    // A source colour space is what does change the scene encoding: after this second apply the
    // curve is Tonra3, although colorSpace is still the display one.
    d.sourceColorSpace = ColorSpace::gamvo3Tonra3();
    applyUncompressedPictureTrackDescriptor(d, out);
    EXPECT_EQ(out.color.sceneColorEncoding.sceneColorEncodingTransferCurve, Sdk::TransferCurve::Tonra3);
}

TEST(StaticSdkConverter, RawAndCoreDescriptorsWriteBackWhatTheyRead)
{
    const StaticMetadata m = rawClip();
    Sdk::UlvoRawPictureTrackDescriptor raw;
    toUlvoRawPictureTrackDescriptor(m, raw);
    // Starts empty, so whatever the second read finds must have travelled through the descriptor.
    // Comparing the two descriptors then shows a value lost in either direction.
    StaticMetadata out;
    applyUlvoRawPictureTrackDescriptor(raw, out);
    Sdk::UlvoRawPictureTrackDescriptor again;
    toUlvoRawPictureTrackDescriptor(out, again);
    EXPECT_EQ(again.pictureEssenceCoding, raw.pictureEssenceCoding);
    EXPECT_EQ(again.colorFilterArrayLayout, raw.colorFilterArrayLayout);
    EXPECT_EQ(again.pixelAspectRatio, raw.pixelAspectRatio);
    EXPECT_EQ(again.tbccForwardFilterMap, raw.tbccForwardFilterMap);
    EXPECT_EQ(again.flip, raw.flip);
    EXPECT_EQ(again.colorSpace, raw.colorSpace);
    // The lens device did not exist in the empty record. The apply creates it and turns the ratio
    // {4, 3} back into text.
    EXPECT_EQ(out.descriptiveMetadataSets.lensDevice->lensSqueezeFactor, "4/3");
    // The raw write-back leaves this false, whereas the uncompressed one above sets it to true.
    EXPECT_FALSE(out.texture.textureApplied);

    Sdk::UlvoCorePictureTrackDescriptor core;
    toUlvoCorePictureTrackDescriptor(m, core);
    StaticMetadata coreOut;
    coreOut.texture = m.texture;
    applyUlvoCorePictureTrackDescriptor(core, coreOut);
    ASSERT_TRUE(coreOut.imageSize.baseImageSampledSize);
    // Base image sizes keep their height-first order on the way back: {1076, 1, 2, 2044} gives
    // width 2044 and {1080, 2048} gives height 1080.
    EXPECT_EQ(coreOut.imageSize.baseImageSampledSize->width, 2044);
    EXPECT_EQ(coreOut.imageSize.baseImageStoredSize->height, 1080);
    EXPECT_EQ(coreOut.processing.imageProcessingModelParameterTables->size(), 2u);
}

TEST(StaticSdkConverter, UnknownModelTextFailsOnWriteBack)
{
    Sdk::UncompressedPictureTrackDescriptor d;
    toUncompressedPictureTrackDescriptor(rawClip(), d);
    d.PictureTrackDescriptor::imageProcessingModel = "ImageProcessingGen9";
    StaticMetadata out;
    errorText([&] { applyUncompressedPictureTrackDescriptor(d, out); }, ResultCode::INVALID_VALUE);
    // The geometry was already written when the model name was rejected, and nothing is rolled
    // back. A caller that must keep its old record on failure has to apply to a copy.
    EXPECT_EQ(out.imageSize.storedSize.width, 4096);
}

// Embedded looks.

Metadata::Lut3D clipLut(std::int64_t meshPoints, ColorSpace source, ColorSpace target, std::optional<std::string> id)
{
    // Builds a LUT of zeros with a recognisable first sample. The buffer is allocated at once from
    // the mesh size, so meshPoints must be small and positive.
    Metadata::Lut3D lut;
    lut.lut3DMeshPoints = meshPoints;
    lut.lut3DScalingFactor = 65535;
    // Three channels of two bytes for each point, so 17 points per axis need 17 * 17 * 17 * 6 =
    // 29478 bytes.
    lut.lut3DData.assign(static_cast<std::size_t>(meshPoints * meshPoints * meshPoints * 6), 0);
    // The high byte comes first: these two bytes are expected as the sample 0x1234, where the
    // other order would give 0x3412.
    lut.lut3DData[0] = 0x12;
    lut.lut3DData[1] = 0x34;
    lut.lut3DSourceColorSpace = source;
    lut.lut3DTargetColorSpace = target;
    lut.lut3DID = std::move(id);
    return lut;
}

Metadata::Lut3DDesignEntry design(std::string id, std::optional<Metadata::The3DLutDrtType> drt)
{
    Metadata::Custom3dLutDesignData d;
    // The id is moved in first, so the key and file name below are built from d.lut3DID and not
    // from the emptied parameter. For "sdr" they are "key-sdr" and "sdr.cube".
    d.lut3DID = std::move(id);
    d.lut3DDrtType = drt;
    d.lut3DDesignKey = "key-" + d.lut3DID;
    d.lut3DDesignValue = {1, 2};
    d.lut3DFilename = d.lut3DID + ".cube";
    return {std::nullopt, d};
}

StaticMetadata lookClip()
{
    StaticMetadata m = rawClip();
    m.color.lookInfo.lookNote = "note";
    m.color.lookInfo.lookFilename = "clip.look";
    m.color.videoRenderingVersion = "7.0";
    return m;
}

TEST(StaticSdkConverter, IdentityCdlWithoutLutsGivesNoOperator)
{
    Sdk::LookDescriptor look;
    // The return value tells whether there is an operator, not whether the descriptor was filled.
    // Note, file name, rendering version and colour spaces are set even when it is false, and the
    // target equals the source because nothing transforms the picture.
    EXPECT_FALSE(toLookDescriptor(lookClip(), look));
    EXPECT_TRUE(look.operators.empty());
    EXPECT_EQ(look.description, "note");
    EXPECT_EQ(look.fileName, "clip.look");
    EXPECT_EQ(look.videoRenderingVersion, "7.0");
    EXPECT_EQ(look.sourceColorSpace, ColorSpace::gamvo4Tonra4());
    EXPECT_EQ(look.targetColorSpace, ColorSpace::gamvo4Tonra4());
}

TEST(StaticSdkConverter, CdlComponentsStayRedGreenBlue)
{
    StaticMetadata m = lookClip();
    // Each channel has its own value, so a swapped order of the components would show. The power
    // is left alone and must come out as 1, 1, 1.
    m.color.cdl.cdlSlope = {1.2, 1.0, 0.8};
    m.color.cdl.cdlOffset = {0.1, 0.0, -0.1};
    m.color.cdl.cdlSaturation = 0.5;
    Sdk::LookDescriptor look;
    ASSERT_TRUE(toLookDescriptor(m, look));
    const Sdk::Cdl& cdl = std::get<Sdk::Cdl>(look.operators.front());
    EXPECT_EQ(cdl.slope, (std::array<float, 3>{1.2f, 1.0f, 0.8f}));
    EXPECT_EQ(cdl.offset, (std::array<float, 3>{0.1f, 0.0f, -0.1f}));
    EXPECT_EQ(cdl.power, (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(cdl.saturation, 0.5f);
}

TEST(StaticSdkConverter, PlainTonra4LutIsNamedAfterItsIdForALogOrNoTarget)
{
    struct Row {
        std::int64_t meshPoints;
        ColorSpace target;
        bool taken;
    };
    // None of these LUTs has a design entry. With 17 points a log target or an empty target is
    // accepted, a display target is refused, and 16 points are refused even for the log target.
    for (const Row& row : {Row{17, ColorSpace::gamvo4Tonra4(), true}, Row{17, ColorSpace{}, true},
                           Row{17, ColorSpace::rec709Bt1886(), false}, Row{16, ColorSpace::gamvo4Tonra4(), false}}) {
        StaticMetadata m = lookClip();
        m.color.lut3D = {clipLut(row.meshPoints, ColorSpace::gamvo4Tonra4(), row.target, "creative")};
        Sdk::LookDescriptor look;
        EXPECT_EQ(toLookDescriptor(m, look), row.taken) << row.meshPoints;
        if (!row.taken)
            continue;
        const Sdk::Lut3d& lut = std::get<Sdk::Lut3d>(look.operators.front());
        EXPECT_EQ(lut.meshPoints, 17u);
        // Without a design entry there is no file name, so the LUT's id takes its place. The next
        // test shows the design's own file name being used.
        EXPECT_EQ(lut.lutFileName, "creative");
        EXPECT_FALSE(lut.designKey || lut.lutIntensity);
        ASSERT_EQ(lut.data.size(), 17u * 17 * 17 * 3);
        EXPECT_EQ(lut.data[0], 0x1234);
        EXPECT_EQ(look.targetColorSpace, row.target);
    }
}

TEST(StaticSdkConverter, PlainDesignLutCarriesItsDesignAndIntensity)
{
    StaticMetadata m = lookClip();
    // The intensity is a percentage in the clip and a fraction in the look, so 40 becomes 0.4.
    m.color.lookInfo.lookIntensity = 40;
    m.color.lut3D = {clipLut(17, ColorSpace::gamvo4Tonra4(), ColorSpace::rec709Bt1886(), "plain")};
    // The target is the display space that was refused above. What makes the LUT acceptable here
    // is the design entry under its id, even though that entry names no DRT type.
    m.color.lut3DDesign = {design("plain", std::nullopt)};
    Sdk::LookDescriptor look;
    ASSERT_TRUE(toLookDescriptor(m, look));
    const Sdk::Lut3d& lut = std::get<Sdk::Lut3d>(look.operators.front());
    EXPECT_EQ(lut.designKey, "key-plain");
    EXPECT_EQ(lut.designData, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(lut.lutFileName, "plain.cube");
    EXPECT_EQ(lut.lutIntensity, 0.4f);
    EXPECT_EQ(look.targetColorSpace, ColorSpace::rec709Bt1886());
}

TEST(StaticSdkConverter, TwoCustomDrtLutsBecomeOnePair)
{
    StaticMetadata m = lookClip();
    m.color.lut3D = {clipLut(17, ColorSpace::gamvo4Tonra4(), ColorSpace::rec709Bt1886(), "sdr"),
                     clipLut(17, ColorSpace::gamvo4Tonra4(), ColorSpace::rec2020Pq(), "hdr")};
    m.color.lut3DDesign = {design("sdr", Metadata::The3DLutDrtType::Custom),
                           design("hdr", Metadata::The3DLutDrtType::Custom)};
    Sdk::LookDescriptor look;
    ASSERT_TRUE(toLookDescriptor(m, look));
    // Two LUTs marked Custom do not become two operators. The Rec.709 one fills the sdr half and
    // the PQ one the hdr half of a single pair, and the look's overall target is that of the sdr
    // half.
    ASSERT_EQ(look.operators.size(), 1u);
    const auto& pair = std::get<Sdk::CustomDrtLuts>(std::get<Sdk::ColorSpaceTransform>(look.operators.front()));
    EXPECT_EQ(pair.sdr.targetColorSpace, ColorSpace::rec709Bt1886());
    EXPECT_EQ(pair.hdr.targetColorSpace, ColorSpace::rec2020Pq());
    EXPECT_EQ(pair.sdr.lut3d.designKey, "key-sdr");
    EXPECT_EQ(pair.hdr.lut3d.meshPoints, 17u);
    EXPECT_EQ(look.targetColorSpace, ColorSpace::rec709Bt1886());
}

TEST(StaticSdkConverter, UlvoDrtLutBecomesATransformToItsTarget)
{
    StaticMetadata m = lookClip();
    m.color.lut3D = {clipLut(17, ColorSpace::gamvo4Tonra4(), ColorSpace::p3D65Pq(), "drt")};
    m.color.lut3DDesign = {design("drt", Metadata::The3DLutDrtType::ULVO)};
    Sdk::LookDescriptor look;
    ASSERT_TRUE(toLookDescriptor(m, look));
    ASSERT_EQ(look.operators.size(), 1u);
    // Only the target colour space is carried over for this DRT type. The operator holds no LUT
    // samples, so the mesh and data of the clip's LUT do not appear in the look.
    EXPECT_EQ(std::get<ColorSpace>(std::get<Sdk::ColorSpaceTransform>(look.operators.front())), ColorSpace::p3D65Pq());
    EXPECT_EQ(look.targetColorSpace, ColorSpace::p3D65Pq());
}

TEST(StaticSdkConverter, MonochromeClipGetsOnlyTheCdl)
{
    StaticMetadata m = lookClip();
    m.application.pixelFormat = PixelFormat::MonochromeUShort;
    m.color.cdl.cdlSaturation = 0.0;
    // The plain LUT test above accepts this same LUT for a clip without a monochrome pixel format,
    // so here it is the pixel format that keeps it out. The zero saturation makes the CDL differ
    // from the identity, which is why one operator remains.
    m.color.lut3D = {clipLut(17, ColorSpace::gamvo4Tonra4(), ColorSpace::gamvo4Tonra4(), "creative")};
    Sdk::LookDescriptor look;
    ASSERT_TRUE(toLookDescriptor(m, look));
    ASSERT_EQ(look.operators.size(), 1u);
    EXPECT_EQ(look.operators.front().index(), 0u);
}

TEST(StaticSdkConverter, LutsThatDoNotFitAreSkipped)
{
    struct Row {
        const char* name;
        std::int64_t meshPoints;
        std::size_t bytes;
        std::int64_t scaling;
    };
    // 2^21 points cubed is 2^63, which no longer fits a signed 64-bit integer, so the mesh range
    // has to be checked before a byte count is computed. The 130-point row has exactly the bytes
    // it needs and fails on the limit alone, the next has 29477 of 29478 bytes, and the last
    // differs only in its scaling factor.
    for (const Row& row : {Row{"HugeMeshTinyData", std::int64_t{1} << 21, 48, 65535},
                           Row{"NegativeMesh", -17, 48, 65535}, Row{"MeshAbove129", 130, 130 * 130 * 130 * 6, 65535},
                           Row{"OneByteShort", 17, 17 * 17 * 17 * 6 - 1, 65535}, Row{"Scaling", 17, 17 * 17 * 17 * 6, 4095}}) {
        StaticMetadata m = lookClip();
        // Built with two points, 48 bytes, and then overwritten, because clipLut() would try to
        // allocate the buffer for the row's real mesh size.
        Metadata::Lut3D lut = clipLut(2, ColorSpace::gamvo4Tonra4(), ColorSpace::gamvo4Tonra4(), "x");
        lut.lut3DMeshPoints = row.meshPoints;
        lut.lut3DData.assign(row.bytes, 0);
        lut.lut3DScalingFactor = row.scaling;
        m.color.lut3D = {lut};
        Sdk::LookDescriptor look;
        EXPECT_FALSE(toLookDescriptor(m, look)) << row.name;
    }
}

TEST(StaticSdkConverter, GeneratedRawFrameWithALookLut)
{
    DalvLib::UlvoFileHeaderV3 header = DalvTools::makeHeader(DalvTools::QrvFrameDescription{}, 0);
    header.setU32(200, 2); // vertical mirroring only
    const std::vector<std::uint8_t> block = DalvTools::makeLookLut();
    StaticMetadata m;
    StaticV3Converter::convert(header, 0, block, 1, m);

    Sdk::UlvoRawPictureTrackDescriptor d;
    toUlvoRawPictureTrackDescriptor(m, d);
    EXPECT_EQ(d.storedWidth, 64u);
    EXPECT_EQ(d.storedHeight, 32u);
    EXPECT_EQ(d.displayWidth, static_cast<std::uint32_t>(m.imageSize.displayRect.width));
    EXPECT_EQ(d.flip, std::uint8_t{1});
    // A header states both directions, so flop is present with the value 0. In the hand-built clip
    // it was empty.
    EXPECT_EQ(d.flop, std::uint8_t{0});
    EXPECT_EQ(d.pictureEssenceCoding, "ulvoraw_uncompressed_12bit");
    EXPECT_EQ(d.colorFilterArrayLayout, "rggb");

    Sdk::LookDescriptor look;
    ASSERT_TRUE(toLookDescriptor(m, look));
    EXPECT_EQ(look.description, "a look note");
    ASSERT_EQ(look.operators.size(), 1u);
    const Sdk::Lut3d& lut = std::get<Sdk::Lut3d>(look.operators.front());
    EXPECT_EQ(lut.meshPoints, 33u);
    ASSERT_EQ(lut.data.size(), 33u * 33 * 33 * 3);
    // Red fastest, each point red, green, blue: the second point is red one step up.
    EXPECT_EQ(lut.data[3], 65535 / 32);
    // The 33 points span 32 steps, so one step of red is 65535 / 32 = 2047 in integer division,
    // and green has not moved yet.
    EXPECT_EQ(lut.data[4], 0);
    EXPECT_EQ(lut.lutFileName, "synthetic.cube");
    EXPECT_EQ(look.targetColorSpace, ColorSpace::rec709Bt1886());
}

} // namespace
