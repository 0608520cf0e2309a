/*
 * Pins down the default values, copy behaviour and variant order of the Sdk records, and the
 * classification of the named colour spaces. The tests share no state and can run in any order;
 * expectCommonDefaults is the one helper, called for each of the four picture track descriptors.
 * The default tests read freshly constructed records, the copy tests change a copy and then check
 * the source, and the last test walks a table in step with supportedColorSpaces().
 */
#include "DalvLib/Sdk/ColorSpace.h"
#include "DalvLib/Sdk/FrameCaptureSet.h"
#include "DalvLib/Sdk/LookDescriptor.h"
#include "DalvLib/Sdk/PictureTrackDescriptor.h"
#include "DalvLib/Sdk/PixelFormatConverterParameters.h"
#include "DalvLib/Sdk/Reflect/DecoderConstraints.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

using namespace DalvLib;
using namespace DalvLib::Sdk;

namespace {

// Takes the base reference, so the final check reads the base imageProcessingModel even when the
// descriptor has its own.
void expectCommonDefaults(const PictureTrackDescriptor& d)
{
    // The braced list deduces a single element type, so a field of another integer type cannot
    // simply be added to it.
    for (std::uint32_t v : {d.storedWidth, d.storedHeight, d.sampledXOffset, d.sampledYOffset, d.sampledWidth,
                            d.sampledHeight, d.displayXOffset, d.displayYOffset, d.displayWidth, d.displayHeight,
                            d.clipStartFrameNumber})
        EXPECT_EQ(v, 0u);
    EXPECT_EQ(d.colorSpace, ColorSpace{});
    EXPECT_FALSE(d.maxSampleValue || d.exposureIndex || d.flip || d.flop);
    EXPECT_TRUE(d.unitCalibrationData.empty());
    // 1/1, not 0/0.
    EXPECT_EQ(d.pixelAspectRatio.numerator, 1);
    EXPECT_EQ(d.pixelAspectRatio.denominator, 1);
    EXPECT_TRUE(d.sensorName.empty());
    EXPECT_TRUE(d.imageProcessingModel.empty());
}

TEST(SdkRecords, RawDescriptorDefaultsToAnAllZeroGen1Texture)
{
    // Declared without braces, so the zeros checked below have to come from the types' own
    // initialisers and not from value initialisation at the point of use.
    const UlvoRawPictureTrackDescriptor d;
    expectCommonDefaults(d);
    // A default-constructed variant holds its first alternative, so this also fixes TextureGen1 as
    // the first one. The std::get below depends on it.
    ASSERT_EQ(d.texture.index(), 0u);
    const TextureGen1& t = std::get<TextureGen1>(d.texture);
    EXPECT_FALSE(t.temporalProcessingApplied);
    EXPECT_EQ(t.noiseReductionMode, NoiseReductionMode::Off);
    EXPECT_FALSE(t.noiseReductionStrength.has_value());
    EXPECT_EQ(t.imageSharpness, 0.0f);
    EXPECT_EQ(t.imageDetail, 0.0f);
    EXPECT_TRUE(d.imageProcessingModel.empty());
    EXPECT_TRUE(d.colorFilterArrayLayout.empty() && d.colorimetricDataSet.empty() && d.pictureEssenceCoding.empty());
    EXPECT_FALSE(d.bitPackingType || d.tbccForwardDataSets || d.tbccForwardFilterMap ||
                 d.imageProcessingModelParametersDataArray);
}

// The derived member hides the base member of the same name, so the two are separate strings. The
// test gives them different values and copies the record, which would expose code that merges them
// or carries over only one.
TEST(SdkRecords, RawDescriptorKeepsItsOwnModelTextBesideTheCommonOne)
{
    UlvoRawPictureTrackDescriptor d;
    d.imageProcessingModel = "ImageProcessingGen2";
    d.PictureTrackDescriptor::imageProcessingModel = "ImageProcessingGen1";
    const UlvoRawPictureTrackDescriptor copy = d;
    EXPECT_EQ(copy.imageProcessingModel, "ImageProcessingGen2");
    // The cast to the base is what reaches the hidden member.
    EXPECT_EQ(static_cast<const PictureTrackDescriptor&>(copy).imageProcessingModel, "ImageProcessingGen1");
}

TEST(SdkRecords, OtherDescriptorDefaults)
{
    const UncompressedPictureTrackDescriptor u;
    expectCommonDefaults(u);
    EXPECT_EQ(u.pixelFormat, PixelFormat::None);
    EXPECT_FALSE(u.texture.has_value());
    EXPECT_FALSE(u.sourceColorSpace.has_value());
    // These are optionals in this descriptor, so the check is that they are absent, whereas the
    // base text of the same name is present but empty.
    EXPECT_FALSE(u.imageProcessingModel || u.colorimetricDataSet || u.videoRenderingVersion);

    const UlvoCorePictureTrackDescriptor c;
    expectCommonDefaults(c);
    EXPECT_TRUE(c.imageProcessingModelParametersDataArray.empty());
    EXPECT_FALSE(c.tbccForwardDataSets || c.tbccForwardFilterMap);
    EXPECT_FALSE(c.textureGen2.temporalProcessingApplied);
    EXPECT_TRUE(c.textureGen2.textureData.empty());
    for (std::uint32_t v : {c.baseImageStoredWidth, c.baseImageStoredHeight, c.baseImageSampledXOffset,
                            c.baseImageSampledYOffset, c.baseImageSampledWidth, c.baseImageSampledHeight})
        EXPECT_EQ(v, 0u);

    const VideoPictureTrackDescriptor v;
    expectCommonDefaults(v);
    // Compared as a number, so the test does not depend on which codec name, if any, has the value
    // 0.
    EXPECT_EQ(static_cast<int>(v.videoCodec), 0);

    EXPECT_EQ(PixelFormatConverterParameters{}.targetPixelFormat, PixelFormat::None);
}

// Covers three ways of holding bytes: a plain vector, vectors nested in an optional, and a vector
// inside a variant. The first byte of each is set to 9 in the copy, and the source must still read
// 1, 4 and 7.
TEST(SdkRecords, DescriptorCopiesAreDeep)
{
    UlvoRawPictureTrackDescriptor d;
    d.unitCalibrationData = {1, 2, 3};
    d.tbccForwardDataSets = std::vector<std::vector<std::uint8_t>>{{4, 5}, {6}};
    d.texture = TextureGen2{true, {7, 8}};
    UlvoRawPictureTrackDescriptor copy = d;
    copy.unitCalibrationData[0] = 9;
    (*copy.tbccForwardDataSets)[0][0] = 9;
    std::get<TextureGen2>(copy.texture).textureData[0] = 9;
    EXPECT_EQ(d.unitCalibrationData[0], 1);
    EXPECT_EQ((*d.tbccForwardDataSets)[0][0], 4);
    EXPECT_EQ(std::get<TextureGen2>(d.texture).textureData[0], 7);
}

TEST(SdkRecords, FrameCaptureSetDefaults)
{
    const UlvoRawFrameCaptureSet raw;
    EXPECT_EQ(raw.exposureIndex + raw.ndFilterIndex + raw.colorTemperature, 0u);
    EXPECT_EQ(raw.tint, 0.0f);
    const UlvoCoreFrameCaptureSet core;
    EXPECT_EQ(core.exposureIndex + core.ndFilterIndex + core.colorTemperature, 0u);
    const UncompressedFrameCaptureSet u;
    EXPECT_EQ(u.exposureIndex, 0u);
    EXPECT_EQ(u.pitch, 0u);
    EXPECT_FALSE(u.ndFilterIndex || u.colorTemperature || u.tint);
    const VideoFrameCaptureSet v;
    EXPECT_FALSE(v.ndFilterIndex || v.colorTemperature || v.tint);
}

// The default is all zeros and not a neutral grade, which would need slope, power and saturation
// of 1. Code that wants a neutral Cdl has to set those values itself.
TEST(SdkRecords, DefaultLookOperatorIsAnAllZeroCdl)
{
    const LookOperator op;
    ASSERT_EQ(op.index(), 0u);
    const Cdl& cdl = std::get<Cdl>(op);
    for (const auto& component : {cdl.slope, cdl.offset, cdl.power})
        for (float v : component)
            EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(cdl.saturation, 0.0f);

    const ColorSpaceTransform cst;
    // The default transform is the LUT pair, with empty LUT data, and not a colour space.
    ASSERT_EQ(cst.index(), 0u);
    const CustomDrtLuts& luts = std::get<CustomDrtLuts>(cst);
    EXPECT_TRUE(luts.sdr.lut3d.data.empty());
    EXPECT_EQ(luts.hdr.targetColorSpace, ColorSpace{});

    const LookDescriptor look;
    EXPECT_TRUE(look.operators.empty());
    EXPECT_FALSE(look.description || look.videoRenderingVersion || look.fileName);
    EXPECT_EQ(look.sourceColorSpace, ColorSpace{});
}

// These indices are what a switch on index() relies on, such as the one that compares operators in
// SdkRecordSamples.cpp. Inserting an alternative anywhere but at the end shifts them and fails
// here.
TEST(SdkRecords, OperatorAlternativesInIndexOrder)
{
    const std::vector<std::pair<LookOperator, std::size_t>> cases = {
        {Cdl{}, 0}, {Matrix{}, 1}, {Lut1d{}, 2}, {Lut3d{}, 3}, {ColorSpaceTransform{ColorSpace::rec709Bt1886()}, 4}};
    for (const auto& [op, index] : cases)
        EXPECT_EQ(op.index(), index);
    // The last case nests one variant in another: the operator has index 4 and the ColorSpace
    // inside it index 1.
    EXPECT_EQ(std::get<ColorSpaceTransform>(cases[4].first).index(), 1u);
}

TEST(SdkRecords, LookCopiesItsOperatorsDeeply)
{
    LookDescriptor look;
    look.sourceColorSpace = ColorSpace::gamvo4Tonra4();
    look.targetColorSpace = ColorSpace::rec709Bt1886();
    look.operators.push_back(Cdl{{1, 1, 1}, {0, 0, 0}, {1, 1, 1}, 1});
    Lut3d lut;
    lut.meshPoints = 2;
    lut.scalingFactor = 65535;
    // Two mesh points per axis and three channels make 24 values.
    lut.data.assign(2 * 2 * 2 * 3, 100);
    lut.designData = {1, 2};
    look.operators.push_back(lut);
    CustomDrtLuts pair;
    pair.hdr.lut3d.data = {5, 6, 7};
    look.operators.push_back(ColorSpaceTransform{pair});

    LookDescriptor copy = look;
    // The LUT is the second operator. std::next on begin() reaches it without needing random
    // access to the container.
    Lut3d& copiedLut = std::get<Lut3d>(*std::next(copy.operators.begin()));
    copiedLut.data[0] = 7;
    copiedLut.designData.clear();
    // Has to come before pop_back, which removes this operator from the copy.
    std::get<CustomDrtLuts>(std::get<ColorSpaceTransform>(copy.operators.back())).hdr.lut3d.data[0] = 0;
    // Operators go in and out anywhere in the list.
    copy.operators.insert(copy.operators.begin(), Matrix{});
    // The copy went from three operators to four and back to three, now Matrix, Cdl, Lut3d. The
    // source must still have its three, ending with the transform whose first HDR value is 5.
    copy.operators.pop_back();

    ASSERT_EQ(look.operators.size(), 3u);
    const Lut3d& sourceLut = std::get<Lut3d>(*std::next(look.operators.begin()));
    EXPECT_EQ(sourceLut.data[0], 100);
    EXPECT_EQ(sourceLut.designData.size(), 2u);
    EXPECT_EQ(std::get<CustomDrtLuts>(std::get<ColorSpaceTransform>(look.operators.back())).hdr.lut3d.data[0], 5);
    EXPECT_EQ(copy.operators.front().index(), 1u);
}

// Default constraints describe nothing: the length range is 0 to 0, optional parts are absent and
// the entry lists are empty.
TEST(SdkRecords, LookAndConverterConstraintDefaults)
{
    const LookConstraints c;
    EXPECT_EQ(c.descriptionLength.minBytes, 0u);
    EXPECT_EQ(c.descriptionLength.maxBytes, 0u);
    EXPECT_FALSE(c.operatorList.colorSpaceTransform.customDrtLuts.has_value());
    EXPECT_FALSE(c.operatorList.colorSpaceTransform.ulvoColorSpace.has_value());
    EXPECT_FALSE(c.operatorList.cdl.satNode.saturation.defaultValue.has_value());
    EXPECT_TRUE(c.sourceColorSpace.colorSpace.entries.empty());
    EXPECT_FALSE(c.targetColorSpace.colorSpace.defaultIdx.has_value());
    EXPECT_TRUE(PixelFormatConverterConstraints{}.targetPixelFormat.entries.empty());
}

// The table must list the colour spaces in the same order as supportedColorSpaces(), because
// entries are compared by position. A new colour space needs a row at the matching place. Of the
// 13 rows, the three with a PQ or HLG curve are expected to be HDR.
TEST(SdkRecords, IsHdrForEveryNamedColourSpace)
{
    struct Named {
        const char* name;
        ColorSpace colorSpace;
        bool hdr;
    };
    const std::vector<Named> named = {
        {"acesAp0Linear", ColorSpace::acesAp0Linear(), false}, {"gamvo3Linear", ColorSpace::gamvo3Linear(), false},
        {"gamvo4Linear", ColorSpace::gamvo4Linear(), false},   {"gamvo3Tonra3", ColorSpace::gamvo3Tonra3(), false},
        {"gamvo4Tonra4", ColorSpace::gamvo4Tonra4(), false},   {"rec709Bt1886", ColorSpace::rec709Bt1886(), false},
        {"rec2020Bt1886", ColorSpace::rec2020Bt1886(), false}, {"rec2020Pq", ColorSpace::rec2020Pq(), true},
        {"rec2020Hlg", ColorSpace::rec2020Hlg(), true},        {"p3DciDci", ColorSpace::p3DciDci(), false},
        {"p3D65Dci", ColorSpace::p3D65Dci(), false},           {"p3D60Dci", ColorSpace::p3D60Dci(), false},
        {"p3D65Pq", ColorSpace::p3D65Pq(), true},
    };
    const ColorSpaceList list = supportedColorSpaces();
    // Fatal on purpose: the loop indexes list.data up to the table's size and would read past the
    // end of a shorter list.
    ASSERT_EQ(list.size, named.size());
    for (std::size_t i = 0; i < named.size(); ++i) {
        EXPECT_EQ(list.data[i], named[i].colorSpace) << named[i].name;
        EXPECT_TRUE(isSupported(named[i].colorSpace)) << named[i].name;
        EXPECT_EQ(isHdr(named[i].colorSpace), named[i].hdr) << named[i].name;
    }
}

} // namespace
