/*
 * Builds sample records with fixed, recognisable values and compares two records of one type
 * through gtest expectations. Each descriptor builder calls fillCommon for the shared base fields
 * and then sets the fields of its own type; filledLook assembles a look from operators and uses
 * sampleLut for its 3D LUTs. The expectSame overloads mirror that layering: a shared helper checks
 * the common part, the overload checks the rest, and nested variants and LUTs go to further
 * overloads. The comparisons return nothing and report through gtest, so a fatal assertion ends
 * just the function it stands in and its caller carries on.
 */
#include "SdkRecordSamples.h"

#include <gtest/gtest.h>

#include <iterator>

using namespace DalvLib;
using namespace DalvLib::Sdk;

namespace DalvLibTest {

namespace {

using DalvLibTest::expectSame;
using Bytes = std::vector<std::uint8_t>;

// Works only where the two operands are called a and b. The field name is streamed into the
// failure message. Floats are compared exactly, without tolerance, and two optionals are equal
// when both are empty or both hold equal values.
#define SAME(field) EXPECT_EQ(a.field, b.field) << #field

// The seed shifts only the stored size, so descriptors of different types can be told apart: seed
// 1 gives 4097 x 2161, seed 4 gives 4100 x 2164. Through the base reference, imageProcessingModel
// here is the base member, not one of the same name in a derived descriptor.
void fillCommon(PictureTrackDescriptor& d, std::uint32_t seed)
{
    d.storedWidth = 4096 + seed;
    d.storedHeight = 2160 + seed;
    d.sampledXOffset = 8;
    d.sampledYOffset = 4;
    d.sampledWidth = 4080;
    d.sampledHeight = 2152;
    d.displayXOffset = 16;
    d.displayYOffset = 12;
    d.displayWidth = 3840;
    d.displayHeight = 2140;
    // The largest 32-bit value, which a signed or narrower conversion would change.
    d.clipStartFrameNumber = 4294967295u;
    d.colorSpace = ColorSpace::gamvo4Tonra4();
    d.maxSampleValue = 4095;
    d.exposureIndex = 1280;
    d.flip = 1;
    d.flop = 0;
    // Holds a zero byte and bytes with the top bit set, so treating the data as text or as signed
    // values would show.
    d.unitCalibrationData = {0, 1, 2, 0xFF, 0x80};
    d.pixelAspectRatio = {-4, 3};
    d.sensorName = "Sensör 感光 K4";
    d.imageProcessingModel = "ImageProcessingGen2";
}

TextureGen1 filledGen1()
{
    TextureGen1 t;
    t.temporalProcessingApplied = true;
    t.noiseReductionMode = NoiseReductionMode::UVNR1;
    t.noiseReductionStrength = 2.5f;
    t.imageSharpness = -3.25f;
    t.imageDetail = 1.5f;
    return t;
}

TextureGen2 filledGen2() { return TextureGen2{true, Bytes{9, 8, 7, 0, 6}}; }

// The empty middle blob checks that an entry of length zero keeps its place: the list has three
// entries, not two.
std::vector<Bytes> blobList() { return {Bytes{1, 2, 3}, Bytes{}, Bytes{0xFE, 0xFF}}; }

// Takes base references, so imageProcessingModel is the base member here. Overloads for
// descriptors with their own member of that name have to compare it separately.
void expectSameCommon(const PictureTrackDescriptor& a, const PictureTrackDescriptor& b)
{
    SAME(storedWidth);
    SAME(storedHeight);
    SAME(sampledXOffset);
    SAME(sampledYOffset);
    SAME(sampledWidth);
    SAME(sampledHeight);
    SAME(displayXOffset);
    SAME(displayYOffset);
    SAME(displayWidth);
    SAME(displayHeight);
    SAME(clipStartFrameNumber);
    SAME(colorSpace);
    SAME(maxSampleValue);
    SAME(exposureIndex);
    SAME(flip);
    SAME(flop);
    SAME(unitCalibrationData);
    SAME(pixelAspectRatio);
    SAME(sensorName);
    SAME(imageProcessingModel);
}

void expectSame(const TextureGen1& a, const TextureGen1& b)
{
    SAME(temporalProcessingApplied);
    SAME(noiseReductionMode);
    SAME(noiseReductionStrength);
    SAME(imageSharpness);
    SAME(imageDetail);
}

void expectSame(const TextureGen2& a, const TextureGen2& b)
{
    SAME(temporalProcessingApplied);
    SAME(textureData);
}

// Both sides must hold the same alternative before std::get is called, since std::get throws on
// the wrong one. Index 0 is TextureGen1, the other is TextureGen2.
void expectSame(const Texture& a, const Texture& b)
{
    ASSERT_EQ(a.index(), b.index());
    if (a.index() == 0)
        expectSame(std::get<TextureGen1>(a), std::get<TextureGen1>(b));
    else
        expectSame(std::get<TextureGen2>(a), std::get<TextureGen2>(b));
}

// Presence is asserted before each optional is unwrapped, because reading b when only a has a
// value would be undefined. A failed assertion skips the remaining common fields, but the calling
// overload still compares its own.
void expectSameDecoderCommon(const DecoderParameters& a, const DecoderParameters& b)
{
    ASSERT_EQ(a.inputCrop.has_value(), b.inputCrop.has_value());
    if (a.inputCrop) {
        EXPECT_EQ(a.inputCrop->displayWidthOverride, b.inputCrop->displayWidthOverride);
        EXPECT_EQ(a.inputCrop->displayHeightOverride, b.inputCrop->displayHeightOverride);
        EXPECT_EQ(a.inputCrop->displayXOffsetOverride, b.inputCrop->displayXOffsetOverride);
        EXPECT_EQ(a.inputCrop->displayYOffsetOverride, b.inputCrop->displayYOffsetOverride);
    }
    ASSERT_EQ(a.outputScaling.has_value(), b.outputScaling.has_value());
    if (a.outputScaling) {
        EXPECT_EQ(a.outputScaling->targetWidth, b.outputScaling->targetWidth);
        EXPECT_EQ(a.outputScaling->targetHeight, b.outputScaling->targetHeight);
    }
    SAME(applyFlip);
    SAME(applyFlop);
    SAME(colorTemperatureOverride);
    SAME(tintOverride);
    SAME(exposureIndexOverride);
}

void expectSame(const DrtLut& a, const DrtLut& b)
{
    // Resolves to the Lut3d overload declared in the header. The using declaration above keeps it
    // visible; otherwise the local overloads of the same name would hide it.
    expectSame(a.lut3d, b.lut3d);
    SAME(targetColorSpace);
}

// The case numbers follow the order of the variant's alternatives, so reordering or adding one
// means changing this switch. Each alternative passed to expectSame needs its own visible
// overload: a Cdl, for example, would otherwise convert back to a LookOperator and call this
// function again without end.
void expectSame(const LookOperator& a, const LookOperator& b)
{
    ASSERT_EQ(a.index(), b.index());
    switch (a.index()) {
    case 0:
        expectSame(std::get<Cdl>(a), std::get<Cdl>(b));
        break;
    case 1:
        EXPECT_EQ(std::get<Matrix>(a).data, std::get<Matrix>(b).data);
        break;
    case 2:
        EXPECT_EQ(std::get<Lut1d>(a).data, std::get<Lut1d>(b).data);
        break;
    case 3:
        expectSame(std::get<Lut3d>(a), std::get<Lut3d>(b));
        break;
    default: {
        const auto& x = std::get<ColorSpaceTransform>(a);
        const auto& y = std::get<ColorSpaceTransform>(b);
        // A colour-space transform is itself a variant: index 1 is a plain ColorSpace, index 0 the
        // SDR/HDR pair of LUTs.
        ASSERT_EQ(x.index(), y.index());
        if (x.index() == 1) {
            EXPECT_EQ(std::get<ColorSpace>(x), std::get<ColorSpace>(y));
        } else {
            expectSame(std::get<CustomDrtLuts>(x).sdr, std::get<CustomDrtLuts>(y).sdr);
            expectSame(std::get<CustomDrtLuts>(x).hdr, std::get<CustomDrtLuts>(y).hdr);
        }
    }
    }
}

} // namespace

UlvoRawPictureTrackDescriptor filledRawDescriptor()
{
    UlvoRawPictureTrackDescriptor d;
    fillCommon(d, 1);
    // Sets the descriptor's own member, which hides the base member of the same name that
    // fillCommon has filled.
    d.imageProcessingModel = "ImageProcessingGen2";
    d.texture = filledGen1();
    d.colorFilterArrayLayout = "rggb";
    d.colorimetricDataSet = "K4RevA";
    d.pictureEssenceCoding = "ulvoraw_uncompressed_12bit";
    d.minimumRequiredImageProcessingVersion = "2.10.0";
    d.bitPackingType = "packed";
    d.tbccForwardDataSets = blobList();
    d.tbccForwardFilterMap = std::vector<std::uint16_t>{0, 1, 65535, 7};
    d.imageProcessingModelParametersDataArray = blobList();
    return d;
}

UlvoCorePictureTrackDescriptor filledCoreDescriptor()
{
    UlvoCorePictureTrackDescriptor d;
    fillCommon(d, 2);
    d.imageProcessingModel = "ImageProcessingGen3";
    // fillCommon left ImageProcessingGen2 in the base, so the qualified name is needed to replace
    // it there.
    d.PictureTrackDescriptor::imageProcessingModel = "ImageProcessingGen3";
    d.colorimetricDataSet = "K3RevC-QVND";
    d.minimumRequiredImageProcessingVersion = "3.1.4";
    d.tbccForwardDataSets = blobList();
    d.tbccForwardFilterMap = std::vector<std::uint16_t>{3, 2, 1};
    d.imageProcessingModelParametersDataArray = blobList();
    d.baseImageStoredWidth = 2048;
    d.baseImageStoredHeight = 1080;
    d.baseImageSampledXOffset = 2;
    d.baseImageSampledYOffset = 3;
    d.baseImageSampledWidth = 2040;
    d.baseImageSampledHeight = 1076;
    d.textureGen2 = filledGen2();
    return d;
}

UncompressedPictureTrackDescriptor filledUncompressedDescriptor()
{
    UncompressedPictureTrackDescriptor d;
    fillCommon(d, 3);
    d.pixelFormat = PixelFormat::RgbaFloatInterleaved;
    d.imageProcessingModel = "ImageProcessingGen2";
    // Uses the second texture alternative, while the raw descriptor uses the first, so the two
    // samples together cover both.
    d.texture = Texture(filledGen2());
    d.colorimetricDataSet = "cameraSpecific";
    d.videoRenderingVersion = "Ёлка 1.2";
    d.sourceColorSpace = ColorSpace::rec2020Pq();
    return d;
}

VideoPictureTrackDescriptor filledVideoDescriptor()
{
    VideoPictureTrackDescriptor d;
    fillCommon(d, 4);
    d.videoCodec = Metadata::VideoCodec::AppleProRes4444XQ;
    return d;
}

UlvoRawDecoderParameters filledRawParameters()
{
    UlvoRawDecoderParameters p;
    p.inputCrop = InputCrop{3840, 2160, 8, 4};
    p.outputScaling = OutputScaling{1920, 1080};
    p.applyFlip = true;
    p.applyFlop = false;
    p.colorTemperatureOverride = 3200;
    p.tintOverride = -1.25f;
    p.exposureIndexOverride = 1600;
    // The fine-tune values differ from each other, so a mix-up of red, green and blue would show
    // in the comparison.
    p.debayer = Debayer{DebayerMode::VQD5SW, Vqd5SwParams{100, 90, 50}};
    p.inputBinning = InputBinning::Bin2x2;
    p.userPixelMask = std::vector<PixelCoordinate>{{1, 2}, {30, 40}, {500, 600}};
    p.textureGen1Override = TextureGen1Override{NoiseReductionMode::UVNR1, 3.0f, 12.5f, -2.0f};
    p.transferCurveOverride = TransferCurve::Tonra3;
    return p;
}

UlvoCoreDecoderParameters filledCoreParameters()
{
    UlvoCoreDecoderParameters p;
    p.inputCrop = InputCrop{1000, 500, 1, 2};
    p.outputScaling = OutputScaling{640, 360};
    // The flip and flop values are the reverse of those in filledRawParameters, so swapping the
    // two fields is noticed in either sample.
    p.applyFlip = false;
    p.applyFlop = true;
    p.colorTemperatureOverride = 5600;
    p.tintOverride = 4.0f;
    p.exposureIndexOverride = 400;
    p.proxyMode = UlvoCoreProxyMode::HalfBase;
    return p;
}

PixelFormatConverterParameters filledConverterParameters()
{
    return PixelFormatConverterParameters{PixelFormat::RgbUShortInterleaved};
}

// The values are positional and depend on the field order of each set. The core sample includes
// 65535, the largest 16-bit value, and the tints cover both signs.
UlvoRawFrameCaptureSet filledRawCaptureSet() { return {800, 3, 5600, 0.5f}; }
UlvoCoreFrameCaptureSet filledCoreCaptureSet() { return {640, 65535, 3200, -7.75f}; }
UncompressedFrameCaptureSet filledUncompressedCaptureSet() { return {1600, 2, 4300, 1.0f, 15360}; }
VideoFrameCaptureSet filledVideoCaptureSet() { return {200, 1, 2000, -16.0f}; }

// A meshPoints of 0 gives empty data, 2 gives 24 values and 3 gives 81. The values depend only on
// their position, so two calls with the same arguments give equal LUTs.
Lut3d sampleLut(std::uint32_t meshPoints, bool filled)
{
    Lut3d lut;
    lut.meshPoints = meshPoints;
    lut.scalingFactor = 65535;
    // Widening the first factor makes the whole product std::size_t, so it is not computed in 32
    // bits.
    const std::size_t count = std::size_t{meshPoints} * meshPoints * meshPoints * 3;
    lut.data.resize(count);
    // The cast keeps the low 16 bits, so the ramp wraps: index 8 gives 63352 and index 9 gives
    // 71271 - 65536 = 5735. Neighbouring values therefore differ widely, and a shifted or swapped
    // sample shows.
    for (std::size_t i = 0; i < count; ++i)
        lut.data[i] = static_cast<std::uint16_t>(i * 7919u);
    if (filled) {
        lut.designKey = "ulvo.id.dalvccm-amfzip";
        lut.designData = {1, 2, 3};
        lut.lutFileName = "Wärme.cube";
        lut.lutIntensity = 0.75f;
    }
    return lut;
}

// Adds six operators, in the order of the variant's alternatives, with the colour-space transform
// appearing twice, once for each of its two forms. The two arguments affect only the standalone 3D
// LUT; the LUTs in the pair have fixed sizes.
LookDescriptor filledLook(std::uint32_t lutMeshPoints, std::size_t designBytes)
{
    LookDescriptor look;
    look.description = "Blå timme – 夕方";
    look.operators.emplace_back(Cdl{{1.2f, 1.0f, 0.8f}, {0.01f, -0.02f, 0.03f}, {1.1f, 0.9f, 1.0f}, 1.25f});
    look.operators.emplace_back(Matrix{{1, 0.5f, 0, 0, 1, 0, -0.25f, 0, 1}});
    look.operators.emplace_back(Lut1d{{0.0f, 0.25f, 1.0f, 0.0f, 0.5f, 1.0f}});
    Lut3d lut = sampleLut(lutMeshPoints, true);
    // Replaces the three bytes set by sampleLut; a designBytes of 0 leaves the blob empty.
    lut.designData.assign(designBytes, 0);
    // The product alone repeats every 256 bytes. The shift adds one for each 2048 bytes passed, so
    // byte 0 is 0 and byte 2048 is 1, and swapped or repeated blocks of that size are noticed.
    for (std::size_t i = 0; i < designBytes; ++i)
        lut.designData[i] = static_cast<std::uint8_t>(i * 31 + (i >> 11));
    look.operators.emplace_back(std::move(lut));
    look.operators.emplace_back(ColorSpaceTransform(ColorSpace::rec709Bt1886()));
    CustomDrtLuts pair;
    // One LUT without the optional fields and one with them, of different sizes, so exchanging SDR
    // and HDR cannot go unnoticed.
    pair.sdr = DrtLut{sampleLut(3, false), ColorSpace::rec709Bt1886()};
    pair.hdr = DrtLut{sampleLut(2, true), ColorSpace::rec2020Pq()};
    look.operators.emplace_back(ColorSpaceTransform(std::move(pair)));
    look.sourceColorSpace = ColorSpace::gamvo4Tonra4();
    look.targetColorSpace = ColorSpace::rec709Bt1886();
    look.videoRenderingVersion = "7.1";
    look.fileName = "warm.qvk4c";
    return look;
}

void expectSame(const UlvoRawPictureTrackDescriptor& a, const UlvoRawPictureTrackDescriptor& b)
{
    expectSameCommon(a, b);
    SAME(imageProcessingModel);
    expectSame(a.texture, b.texture);
    SAME(colorFilterArrayLayout);
    SAME(colorimetricDataSet);
    SAME(pictureEssenceCoding);
    SAME(minimumRequiredImageProcessingVersion);
    SAME(bitPackingType);
    SAME(tbccForwardDataSets);
    SAME(tbccForwardFilterMap);
    SAME(imageProcessingModelParametersDataArray);
}

void expectSame(const UlvoCorePictureTrackDescriptor& a, const UlvoCorePictureTrackDescriptor& b)
{
    expectSameCommon(a, b);
    SAME(imageProcessingModel);
    SAME(colorimetricDataSet);
    SAME(minimumRequiredImageProcessingVersion);
    SAME(tbccForwardDataSets);
    SAME(tbccForwardFilterMap);
    SAME(imageProcessingModelParametersDataArray);
    SAME(baseImageStoredWidth);
    SAME(baseImageStoredHeight);
    SAME(baseImageSampledXOffset);
    SAME(baseImageSampledYOffset);
    SAME(baseImageSampledWidth);
    SAME(baseImageSampledHeight);
    expectSame(a.textureGen2, b.textureGen2);
}

void expectSame(const UncompressedPictureTrackDescriptor& a, const UncompressedPictureTrackDescriptor& b)
{
    expectSameCommon(a, b);
    SAME(pixelFormat);
    SAME(imageProcessingModel);
    // Asserted first so that the dereference below never touches an empty optional on either side.
    ASSERT_EQ(a.texture.has_value(), b.texture.has_value());
    if (a.texture)
        expectSame(*a.texture, *b.texture);
    SAME(colorimetricDataSet);
    SAME(videoRenderingVersion);
    SAME(sourceColorSpace);
}

void expectSame(const VideoPictureTrackDescriptor& a, const VideoPictureTrackDescriptor& b)
{
    expectSameCommon(a, b);
    SAME(videoCodec);
}

void expectSame(const UlvoRawDecoderParameters& a, const UlvoRawDecoderParameters& b)
{
    expectSameDecoderCommon(a, b);
    // Two levels of optional: the mode is compared whenever a debayer is present, the fine-tune
    // values only when both sides carry them.
    ASSERT_EQ(a.debayer.has_value(), b.debayer.has_value());
    if (a.debayer) {
        EXPECT_EQ(a.debayer->mode, b.debayer->mode);
        ASSERT_EQ(a.debayer->vqd5SwParams.has_value(), b.debayer->vqd5SwParams.has_value());
        if (a.debayer->vqd5SwParams) {
            EXPECT_EQ(a.debayer->vqd5SwParams->finetuneRed, b.debayer->vqd5SwParams->finetuneRed);
            EXPECT_EQ(a.debayer->vqd5SwParams->finetuneGreen, b.debayer->vqd5SwParams->finetuneGreen);
            EXPECT_EQ(a.debayer->vqd5SwParams->finetuneBlue, b.debayer->vqd5SwParams->finetuneBlue);
        }
    }
    SAME(inputBinning);
    ASSERT_EQ(a.userPixelMask.has_value(), b.userPixelMask.has_value());
    if (a.userPixelMask) {
        // Equal sizes are required before the loop, which indexes b with positions counted from a.
        // The index is streamed so that a failure names the pixel.
        ASSERT_EQ(a.userPixelMask->size(), b.userPixelMask->size());
        for (std::size_t i = 0; i < a.userPixelMask->size(); ++i) {
            EXPECT_EQ((*a.userPixelMask)[i].xPos, (*b.userPixelMask)[i].xPos) << i;
            EXPECT_EQ((*a.userPixelMask)[i].yPos, (*b.userPixelMask)[i].yPos) << i;
        }
    }
    ASSERT_EQ(a.textureGen1Override.has_value(), b.textureGen1Override.has_value());
    if (a.textureGen1Override) {
        EXPECT_EQ(a.textureGen1Override->noiseReductionModeOverride, b.textureGen1Override->noiseReductionModeOverride);
        EXPECT_EQ(a.textureGen1Override->noiseReductionStrengthOverride,
                  b.textureGen1Override->noiseReductionStrengthOverride);
        EXPECT_EQ(a.textureGen1Override->sharpnessOverride, b.textureGen1Override->sharpnessOverride);
        EXPECT_EQ(a.textureGen1Override->detailOverride, b.textureGen1Override->detailOverride);
    }
    SAME(transferCurveOverride);
}

void expectSame(const UlvoCoreDecoderParameters& a, const UlvoCoreDecoderParameters& b)
{
    expectSameDecoderCommon(a, b);
    SAME(proxyMode);
}

void expectSame(const PixelFormatConverterParameters& a, const PixelFormatConverterParameters& b)
{
    SAME(targetPixelFormat);
}

// A template because the capture sets are separate types that share these four field names. A
// field that belongs to one set, such as pitch, is compared in that set's own overload.
template <typename Set>
void expectSameCaptureSet(const Set& a, const Set& b)
{
    SAME(exposureIndex);
    SAME(ndFilterIndex);
    SAME(colorTemperature);
    SAME(tint);
}

void expectSame(const UlvoRawFrameCaptureSet& a, const UlvoRawFrameCaptureSet& b) { expectSameCaptureSet(a, b); }
void expectSame(const UlvoCoreFrameCaptureSet& a, const UlvoCoreFrameCaptureSet& b) { expectSameCaptureSet(a, b); }
void expectSame(const VideoFrameCaptureSet& a, const VideoFrameCaptureSet& b) { expectSameCaptureSet(a, b); }
void expectSame(const UncompressedFrameCaptureSet& a, const UncompressedFrameCaptureSet& b)
{
    expectSameCaptureSet(a, b);
    SAME(pitch);
}

void expectSame(const Lut3d& a, const Lut3d& b)
{
    SAME(meshPoints);
    SAME(scalingFactor);
    // Compared as one boolean so that a failure reports the two sizes instead of printing the LUT
    // contents.
    EXPECT_TRUE(a.data == b.data) << "data of " << a.data.size() << " and " << b.data.size() << " values differ";
    SAME(designKey);
    EXPECT_TRUE(a.designData == b.designData) << "designData differs";
    SAME(lutFileName);
    SAME(lutIntensity);
    EXPECT_TRUE(a.targetColorSpace == b.targetColorSpace) << "targetColorSpace differs";
}

void expectSame(const Cdl& a, const Cdl& b)
{
    SAME(slope);
    SAME(offset);
    SAME(power);
    SAME(saturation);
}

void expectSame(const LookDescriptor& a, const LookDescriptor& b)
{
    SAME(description);
    // The loop below tests only a's iterator for the end, so it relies on equal counts. Operators
    // are compared pairwise, which makes their order significant.
    ASSERT_EQ(a.operators.size(), b.operators.size());
    for (auto x = a.operators.begin(), y = b.operators.begin(); x != a.operators.end(); ++x, ++y)
        expectSame(*x, *y);
    SAME(sourceColorSpace);
    SAME(targetColorSpace);
    SAME(videoRenderingVersion);
}

#undef SAME

} // namespace DalvLibTest
