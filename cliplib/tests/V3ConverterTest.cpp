#include "DalvLib/ErrorValue.h"
#include "DalvLib/ILogListener.h"
#include "DalvLib/JsonMetadataConverter.h"
#include "DalvLib/Metadata/V3Converters.h"
#include "QrvFrameWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using namespace DalvLib;
using namespace DalvLib::Metadata;

namespace {

UlvoFileHeaderV3 goodHeader()
{
    return DalvTools::makeHeader(DalvTools::QrvFrameDescription{}, 0);
}

StaticMetadata convert(const UlvoFileHeaderV3& h, std::span<const std::uint8_t> lut = {}, std::uint8_t vrx = 0)
{
    StaticMetadata m;
    StaticV3Converter::convert(h, vrx, lut, 10, m);
    return m;
}

TEST(StaticV3Converter, GeneratedHeader)
{
    const StaticMetadata m = convert(goodHeader());
    EXPECT_EQ(m.imageSize.storedSize.width, 64);
    EXPECT_EQ(m.imageSize.displayRect.aspectRatio, "2/1");
    EXPECT_EQ(m.clipInfo.ulvoRawPictureEssenceCoding, Sdk::UlvorawPictureEssenceCoding::PictureCoding12bit);
    EXPECT_EQ(m.clipInfo.videoCodec, VideoCodec::UlvorawUncompressed);
    EXPECT_EQ(m.clipInfo.clipCreationTime, "2024-03-15T14:30:25.000Z");
    EXPECT_EQ(m.clipInfo.clipUMID.substr(0, 18), "00010203.04050607.");
    EXPECT_EQ(m.clipInfo.clipDuration, 10);
    EXPECT_EQ(m.projectRate.timebase, "24/1");
    EXPECT_EQ(m.sensorDevice.colorFilterArrayLayout, Sdk::ColorFilterArrayLayout::RGGB);
    EXPECT_EQ(m.whiteBalance.colorimetricDataSetIdentifier, Sdk::ColorimetricDataSetIdentifier::K4RevA);
    EXPECT_EQ(m.processing.imageProcessingModel, ImageProcessingModel::ImageProcessingGen2);
    ASSERT_TRUE(m.descriptiveMetadataSets.cameraDevice);
    EXPECT_EQ(m.descriptiveMetadataSets.cameraDevice->cameraModel, "ULVO Norda");
    EXPECT_EQ(m.descriptiveMetadataSets.cameraDevice->cameraSerialNumber, "1234");
    EXPECT_EQ(m.descriptiveMetadataSets.cameraDevice->cameraSoftwarePackageName, "7.01.00");
    EXPECT_EQ(m.descriptiveMetadataSets.cameraDevice->cameraSoftwarePackageVersion, "7.1.0-a+1234");
    EXPECT_EQ(m.descriptiveMetadataSets.slateInfo->cameraIndex, "A");
    EXPECT_EQ(m.descriptiveMetadataSets.slateInfo->clipName, "A001C002_230101_A1B2");
    EXPECT_EQ(m.descriptiveMetadataSets.lensDevice->lensSqueezeFactor, "1/1");
    ASSERT_TRUE(m.mxfMetadata);
    EXPECT_EQ(m.mxfMetadata->nativeIdentificationList.front().productName, "NORDA");
    EXPECT_EQ(m.descriptiveMetadataSets.recordingMedium->mediumType, "CFast 2.0 Card");
    EXPECT_FALSE(m.checksumStatic.checksumType);
    EXPECT_DOUBLE_EQ(m.color.cdl.cdlSlope.r, 1.0);
    // The converted metadata writes and reads back as a document.
    const std::string text = JsonMetadataConverter::staticToJson(m, {});
    StaticMetadata back;
    JsonMetadataConverter::staticFromJson(text, back);
    EXPECT_TRUE(back == m);
}

TEST(StaticV3Converter, AllOptionalFieldsUnrecorded)
{
    UlvoFileHeaderV3 h;
    h.bytes.fill(0xFF);
    const UlvoFileHeaderV3 good = goodHeader();
    for (std::size_t offset : {0, 4, 8, 12, 20, 24, 28, 36, 40, 44, 48, 52, 56, 60, 64, 356})
        std::memcpy(h.bytes.data() + offset, good.bytes.data() + offset, 4);
    const StaticMetadata m = convert(h);
    EXPECT_FALSE(m.descriptiveMetadataSets.frameline);
    EXPECT_FALSE(m.descriptiveMetadataSets.lensConverter);
    EXPECT_FALSE(m.audio);
    EXPECT_FALSE(m.mxfMetadata);
    EXPECT_TRUE(m.color.lut3D.empty());
    EXPECT_EQ(m.descriptiveMetadataSets.cameraDevice->cameraSerialNumber, "-");
    EXPECT_EQ(m.descriptiveMetadataSets.slateInfo->cameraIndex, "A");
    EXPECT_EQ(m.descriptiveMetadataSets.slateInfo->clipName, "");
    EXPECT_EQ(m.sensorDevice.colorFilterArrayLayout, Sdk::ColorFilterArrayLayout::GRBG);
    EXPECT_EQ(m.whiteBalance.colorimetricDataSetIdentifier, Sdk::ColorimetricDataSetIdentifier::K3RevB);
    EXPECT_FALSE(m.checksumStatic.checksumType);
}

struct ErrorRow {
    const char* name;
    std::function<void(UlvoFileHeaderV3&)> change;
    ResultCode code;
    std::string message;
};

void PrintTo(const ErrorRow& r, std::ostream* os)
{
    *os << r.name;
}

class StaticV3ConverterErrors : public testing::TestWithParam<ErrorRow> {};

TEST_P(StaticV3ConverterErrors, RejectsTheHeader)
{
    UlvoFileHeaderV3 h = goodHeader();
    GetParam().change(h);
    try {
        convert(h);
        FAIL() << "accepted";
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), GetParam().code);
        EXPECT_EQ(std::string(e.message()), GetParam().message);
    }
}

void none(UlvoFileHeaderV3& h, std::size_t offset)
{
    h.setU32(offset, 0xFFFFFFFFu);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StaticV3ConverterErrors,
    testing::Values(
        ErrorRow{"Magic", [](auto& h) { h.bytes[0] = 'X'; }, ResultCode::INVALID_FORMAT, "Invalid vUlvoFileHeaderV3: missing ULVO_MAGIC marker"},
        ErrorRow{"ByteOrder", [](auto& h) { h.setU32(4, 0x12345678); }, ResultCode::INVALID_FORMAT, "Invalid UlvoFileHeaderV3: unsupported ByteOrder"},
        ErrorRow{"HeaderSize", [](auto& h) { h.setU32(8, 2048); }, ResultCode::INVALID_FORMAT, "Invalid UlvoFileHeaderV3: unexpected HeaderSize: 2048"},
        ErrorRow{"Version", [](auto& h) { h.setU32(12, 2); }, ResultCode::INVALID_FORMAT, "Invalid UlvoFileHeaderV3: unsupported VersionNumber 2, must be 3."},
        ErrorRow{"CameraType", [](auto& h) { h.setU32(356, 10); }, ResultCode::INVALID_FORMAT, "Invalid UlvoFileHeaderV3: invalid CameraTypeID 10, must be between 2 and 9."},
        ErrorRow{"DataType", [](auto& h) { h.setU32(28, 2); }, ResultCode::INVALID_VALUE, "Unsupported UlvoFileHeaderV3 imageDataInfo.DataType value: 2"},
        ErrorRow{"Width", [](auto& h) { none(h, 20); }, ResultCode::INVALID_VALUE, "Invalid UlvoFileHeaderV3 imageDataInfo.Width"},
        ErrorRow{"Height", [](auto& h) { none(h, 24); }, ResultCode::INVALID_VALUE, "Invalid UlvoFileHeaderV3 imageDataInfo.Height"},
        ErrorRow{"FullWidth", [](auto& h) { none(h, 60); }, ResultCode::INVALID_VALUE, "Invalid UlvoFileHeaderV3 imageDataInfo.FullImage.Width"},
        ErrorRow{"FullHeight", [](auto& h) { none(h, 64); }, ResultCode::INVALID_VALUE, "Invalid UlvoFileHeaderV3 imageDataInfo.FullImage.Height"},
        ErrorRow{"ActiveLeft", [](auto& h) { h.setU32(60, 10); none(h, 36); }, ResultCode::INVALID_VALUE, "Invalid UlvoFileHeaderV3 imageDataInfo.ActiveImage.Left"},
        ErrorRow{"ActiveTop", [](auto& h) { h.setU32(60, 10); none(h, 40); }, ResultCode::INVALID_VALUE, "Invalid UlvoFileHeaderV3 imageDataInfo.ActiveImage.Top"},
        ErrorRow{"FullLeft", [](auto& h) { none(h, 52); }, ResultCode::INVALID_VALUE, "Invalid UlvoFileHeaderV3 imageDataInfo.FullImage.Left"},
        ErrorRow{"FullTop", [](auto& h) { none(h, 56); }, ResultCode::INVALID_VALUE, "Invalid UlvoFileHeaderV3 imageDataInfo.FullImage.Top"},
        ErrorRow{"ActiveWidth", [](auto& h) { none(h, 44); }, ResultCode::INVALID_VALUE, "Invalid UlvoFileHeaderV3 imageDataInfo.ActiveImage.Width"},
        ErrorRow{"ActiveHeight", [](auto& h) { none(h, 48); }, ResultCode::INVALID_VALUE, "Invalid UlvoFileHeaderV3 imageDataInfo.ActiveImage.Height"},
        ErrorRow{"NoiseMode", [](auto& h) { h.setU32(2520, 2); }, ResultCode::INVALID_VALUE, "Unexpected UlvoFileHeaderV3 textureGen1NoiseReduction.NoiseReductionMode value: 2"},
        ErrorRow{"ColorOrder", [](auto& h) { h.setU32(316, 7); }, ResultCode::INVALID_VALUE, "Unsupported UlvoFileHeaderV3 imageContentInfo.ColorOrder value: 7"},
        ErrorRow{"CameraSpecific", [](auto& h) { h.setU32(320, 0x10000000); }, ResultCode::INVALID_VALUE, "Invalid UlvoFileHeaderV3 imageContentInfo.ColorimetricDataSetId value: 'ULVO_CAM_COLORIMETRY_CAMERA_SPECIFIC'."},
        ErrorRow{"Squeeze", [](auto& h) { h.setF32(196, 3.0f); }, ResultCode::INVALID_VALUE, "Squeeze value out of range (0.5 - 2.0)."},
        ErrorRow{"ZeroHeight", [](auto& h) { h.setU32(48, 0); }, ResultCode::INVALID_VALUE, "denominator zero"}),
    [](const testing::TestParamInfo<ErrorRow>& info) { return info.param.name; });

TEST(StaticV3Converter, VrxDataType)
{
    EXPECT_EQ(convert(goodHeader(), {}, 0x44).clipInfo.ulvoRawPictureEssenceCoding,
              Sdk::UlvorawPictureEssenceCoding::PictureCoding13bitVrx);
    try {
        convert(goodHeader(), {}, 3);
        FAIL();
    } catch (const ErrorValue& e) {
        EXPECT_STREQ(e.message(), "Invalid VRX decodedDataType: 3");
    }
}

TEST(StaticV3Converter, FieldRules)
{
    UlvoFileHeaderV3 h = goodHeader();
    h.setU32(356, 7);
    h.setText(760, 20, "Custom Body");
    h.setText(736, 24, "V7.1");
    h.setU32(364, 56);
    h.setU32(432, 0x80000000u | 24000);
    h.setText(1432, 256, "A:1;B;C:3");
    h.setU16(782, 0x10);
    h.setU32(320, 0x01020003);
    StaticMetadata m = convert(h);
    EXPECT_EQ(m.descriptiveMetadataSets.cameraDevice->cameraModel, "Custom Body");
    EXPECT_EQ(m.descriptiveMetadataSets.cameraDevice->cameraSoftwarePackageName, "V7.1");
    EXPECT_EQ(m.descriptiveMetadataSets.cameraDevice->cameraSoftwarePackageVersion, "56");
    EXPECT_EQ(m.descriptiveMetadataSets.cameraDevice->cameraVariant, "16");
    EXPECT_EQ(m.projectRate.timebase, "24/1");
    EXPECT_TRUE(m.projectRate.dropframe);
    ASSERT_TRUE(m.descriptiveMetadataSets.slateInfo->userInfo);
    ASSERT_EQ(m.descriptiveMetadataSets.slateInfo->userInfo->size(), 1u);
    EXPECT_EQ((*m.descriptiveMetadataSets.slateInfo->userInfo)[0].value, "1");
    EXPECT_EQ(m.sensorDevice.colorFilterArrayLayout, Sdk::ColorFilterArrayLayout::None);
    EXPECT_EQ(m.whiteBalance.colorimetricDataSetIdentifier, Sdk::ColorimetricDataSetIdentifier::K2X);
    EXPECT_EQ(m.sensorDevice.sensorName, "Kavri III K2X");

    h = goodHeader();
    h.setText(736, 24, "CAM_11.05");
    h.setU32(364, 56);
    h.setU32(432, 23976);
    h.setF32(196, 1.33f);
    h.setU32(2520, 1);
    h.setU32(356, 9);
    h.setU32(320, 0x01020003);
    m = convert(h);
    EXPECT_EQ(m.descriptiveMetadataSets.cameraDevice->cameraSoftwarePackageName, "11.05.00");
    EXPECT_EQ(m.descriptiveMetadataSets.cameraDevice->cameraSoftwarePackageVersion, "11.05.0+56");
    EXPECT_EQ(m.projectRate.timebase, "2997/125");
    EXPECT_EQ(m.descriptiveMetadataSets.lensDevice->lensSqueezeFactor, "4/3");
    EXPECT_EQ(m.imageSize.displayRect.aspectRatio, "85/32"); // round(1.33 * 64) = 85
    EXPECT_DOUBLE_EQ(*m.texture.textureGen1->textureGen1NoiseReduction.noiseReductionStrength, 2.5);
    EXPECT_EQ(m.whiteBalance.colorimetricDataSetIdentifier, Sdk::ColorimetricDataSetIdentifier::K2X_QVND);
}

TEST(StaticV3Converter, MediumTypeAndManufacturer)
{
    struct Case {
        const char* recorded;
        const char* type;
        const char* manufacturer; // nullptr: none
    };
    const Case cases[] = {
        {"Tarsel Digital Mag", "Tarsel Vantrel Drive", "Quorvel Ltd."},
        {"TARSEL KESTRIN DRIVE", "TARSEL KESTRIN DRIVE", "Quorvel Ltd."},
        {"tarsel vantrel drive", "tarsel vantrel drive", "Quorvel Ltd."},
        {"Old Tarsel Digital", "Old Tarsel Digital", "Quorvel Ltd."},
        {"CFast 2.0 Card", "CFast 2.0 Card", nullptr},
    };
    for (const Case& c : cases) {
        UlvoFileHeaderV3 h = goodHeader();
        h.setText(676, 32, c.recorded);
        const StaticMetadata m = convert(h);
        ASSERT_TRUE(m.descriptiveMetadataSets.recordingMedium) << c.recorded;
        const RecordingMedium& medium = *m.descriptiveMetadataSets.recordingMedium;
        EXPECT_EQ(medium.mediumType, c.type) << c.recorded;
        EXPECT_EQ(medium.mediumManufacturer, c.manufacturer ? std::optional<std::string>(c.manufacturer) : std::nullopt)
            << c.recorded;
    }
}

class Warnings : public ILogListener {
public:
    Warnings() { setLogListener(this); }
    ~Warnings() override { resetLogListener(); }
    void log(LogLevel, const char* message, const char*, std::int32_t) override { messages.emplace_back(message); }
    std::vector<std::string> messages;
};

void setLe32(std::vector<std::uint8_t>& b, std::size_t offset, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(StaticV3Converter, LookLutBlock)
{
    UlvoFileHeaderV3 h = goodHeader();
    h.setText(204, 32, "my.look");
    const std::vector<std::uint8_t> block = DalvTools::makeLookLut();
    StaticMetadata m = convert(h, block);
    ASSERT_EQ(m.color.lut3D.size(), 1u);
    EXPECT_EQ(m.color.lut3D[0].lut3DData.size(), 215622u);
    EXPECT_EQ(m.color.lut3D[0].lut3DTargetColorSpace, Sdk::ColorSpace::rec709Bt1886());
    EXPECT_EQ(m.color.lookInfo.lookFilename, "my.look");
    EXPECT_EQ(m.color.lookInfo.lookNote, "a look note");
    ASSERT_EQ(m.color.lut3DDesign.size(), 1u);
    EXPECT_EQ(m.color.lut3DDesign[0].custom3dLutDesignData->lut3DFilename, "synthetic.cube");
}

struct LutRow {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> change;
    std::string warningStart;
};

void PrintTo(const LutRow& r, std::ostream* os)
{
    *os << r.name;
}

class LookLutErrors : public testing::TestWithParam<LutRow> {};

TEST_P(LookLutErrors, WarnAndLeaveTheLookOut)
{
    std::vector<std::uint8_t> block = DalvTools::makeLookLut();
    GetParam().change(block);
    Warnings warnings;
    StaticMetadata m;
    ASSERT_NO_THROW(m = convert(goodHeader(), block));
    EXPECT_TRUE(m.color.lut3D.empty());
    EXPECT_TRUE(m.color.lut3DDesign.empty());
    EXPECT_FALSE(m.color.lookInfo.lookFilename);
    ASSERT_EQ(warnings.messages.size(), 1u);
    EXPECT_EQ(warnings.messages[0].rfind("[DalvLib] Invalid LookData: " + GetParam().warningStart, 0), 0u)
        << warnings.messages[0];
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LookLutErrors,
    testing::Values(
        LutRow{"TooSmall", [](auto& b) { b.resize(191); }, "LookLutSize too small"},
        LutRow{"Magic", [](auto& b) { b[0] = 'X'; }, "Invalid lutRootInfo.MagicNum 0x'"},
        LutRow{"NoLutOffset", [](auto& b) { setLe32(b, 164, 0xFFFFFFFFu); }, "Invalid LutDataOffset"},
        LutRow{"SizeDiscrepancy", [](auto& b) { b.push_back(0); }, "LookLutData size discrepancy: v3 Header reads "},
        // Sizes that wrap in 32 bits but add up there: the chunk lies outside the block.
        LutRow{"WrappingSum", [](auto& b) {
                   const auto total = static_cast<std::uint32_t>(b.size());
                   setLe32(b, 164, 0x80000000u);
                   setLe32(b, 168, total - 0x80000000u - 32);
               }, "LookLutData size discrepancy"},
        LutRow{"ChunkPastTheEnd", [](auto& b) {
                   // The design chunk overlaps the end while the total still matches.
                   setLe32(b, 164, 192);
                   setLe32(b, 176, 0);
                   setLe32(b, 172, static_cast<std::uint32_t>(b.size()) + 100);
                   setLe32(b, 168, static_cast<std::uint32_t>(b.size()) - 192 - 11);
               }, "The design data chunk"},
        LutRow{"LutChunkTooSmall", [](auto& b) {
                   b.resize(192 + 100);
                   setLe32(b, 168, 100);
                   setLe32(b, 172, 0xFFFFFFFFu);
                   setLe32(b, 180, 0xFFFFFFFFu);
               }, "The LUT chunk of 100 bytes"},
        LutRow{"Format", [](auto& b) { b[192 + 10] = 1; }, "Unsupported 3D-LUT storage format '1'."},
        LutRow{"Scaling", [](auto& b) { setLe32(b, 196, 4095); }, "Unsupported 3D-LUT scaling factor '4095'."},
        LutRow{"Meshpoints", [](auto& b) { setLe32(b, 192, 17); }, "Unexpected 'Meshpoints' value of '17'"}),
    [](const testing::TestParamInfo<LutRow>& info) { return info.param.name; });

TEST(DynamicV3Converter, FrameFields)
{
    UlvoFileHeaderV3 h = goodHeader();
    h.setU16(904, 2);
    h.setU32(356, 4);
    h.setU16(906, 600);
    h.setU16(1112, static_cast<std::uint16_t>(-150));
    h.setU32(308, 1);
    h.setU32(312, 0xDEADBEEF);
    h.setU32(884, 1);
    h.setU32(888, 2500);
    h.setU32(892, 35000);
    h.setU32(900, 2800);
    h.setU16(952, 17);
    h.setU32(992, 1);
    h.setU32(570, 1700000000);
    h.setU32(574, 5);
    DynamicMetadata d;
    DynamicV3Converter::convert(7, h, d);
    EXPECT_EQ(d.frameNo, 7u);
    EXPECT_EQ(d.filter.ndFilterIndex, 1);
    EXPECT_DOUBLE_EQ(d.filter.ndFilterDensity, 0.6);
    ASSERT_TRUE(d.positional.orientation);
    EXPECT_DOUBLE_EQ(*d.positional.orientation->pan, -15.0);
    EXPECT_FALSE(d.positional.orientation->tilt);
    EXPECT_FALSE(d.positional.position);
    EXPECT_EQ(d.checksumDynamic->checksumValue, 0xDEADBEEFu);
    EXPECT_FALSE(d.checksumDynamic->secondaryChecksumValue);
    EXPECT_EQ(d.lensState.lensFocusDistanceMetric, 2500);
    EXPECT_EQ(d.lensState.lensFocalLength, 35000);
    EXPECT_EQ(d.lensState.lensIris, 2800);
    EXPECT_EQ(d.lensState.lensScaleRawEncoderValueFocus, 17);
    EXPECT_EQ(d.lensState.lensOISActive, true);
    EXPECT_EQ(d.sensorState.exposureTime, "20833/1000000");
    EXPECT_EQ(d.sensorState.sensorSampleRate, "24/1");
    ASSERT_TRUE(d.ptpTimestamp);
    EXPECT_EQ(d.ptpTimestamp->nanoSeconds, 5);
    EXPECT_EQ(d.whiteBalance.colorTemperature, 5600);
}

TEST(MetadataConverterUtils, HexTexts)
{
    const std::uint8_t five[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(MetadataConverterUtils::bytesToHexString(five, 5), "01020304.05");
    EXPECT_EQ(MetadataConverterUtils::bytesToHexString(five, 0), "");
    const std::uint8_t zeros[16] = {};
    EXPECT_EQ(MetadataConverterUtils::bytesToHexString(zeros, 16), "00000000.00000000.00000000.00000000");
    try {
        MetadataConverterUtils::umidToString(zeros, 16);
        FAIL();
    } catch (const ErrorValue& e) {
        EXPECT_STREQ(e.message(), "Error converting UMID to string: unexpected size of UMID vector (16 instead of 32).");
    }
}

} // namespace
