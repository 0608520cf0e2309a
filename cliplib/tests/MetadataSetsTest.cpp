/*
 * Checks how the metadata records turn into JSON and back. A table of payloads is parsed, read
 * into a record, written out again and compared with the input as a value and as text. Further
 * tests start from one record or one odd payload and pin what the readers convert, skip or refuse,
 * and what the writers leave out or throw on. Error texts are compared literally in many places,
 * so a changed wording in a reader or in the JSON library shows up here as a failure.
 */
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Json.h"
#include "DalvLib/Metadata/ClipBasedSets.h"
#include "DalvLib/Metadata/FrameBasedSets.h"
#include "DalvLib/Metadata/Overrides.h"

#include <gtest/gtest.h>

#include <functional>

using namespace DalvLib;
using namespace DalvLib::Metadata;

namespace {

// The record starts value-initialised and the output starts as a null JSON value, so to_json has
// to make the object itself. The payload {} shows this: it must come back as an empty object, not
// as null.
template <typename T>
json roundTrip(const json& in)
{
    T value{};
    from_json(in, value);
    json out;
    to_json(out, value);
    return out;
}

// The std::function hides the record type, so a single parameterised test can serve many different
// records. The payload must be spelled the way dump() writes it: no spaces, sorted keys, and a
// decimal point on fields held as floating point.
struct RoundTripCase {
    std::string name;
    std::function<json(const json&)> trip;
    std::string payload; // written back unchanged (keys already in byte order)
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RoundTripCase. It prints the name alone to keep long payloads out of the test listing.
void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << c.name;
}

class SetRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(SetRoundTrip, JsonToRecordToJsonIsEqual)
{
    const json in = json::parse(GetParam().payload);
    const json out = GetParam().trip(in);
    // JSON equality treats 6 and 6.0 as the same number. This check alone would miss an integer
    // field that is written back as a float, hence the text comparison after it.
    EXPECT_EQ(out, in);
    EXPECT_EQ(out.dump(), in.dump()); // same kinds of numbers, keys in byte order
}

// Shared by the round-trip table and by ByteDataAndListRules. The latter depends on there being no
// lut3DDesign key in it. The empty inverse lists must come back as [] and not vanish, since the
// texts are compared.
const char* kColor = R"({"cdl":{"cdlOffset":{"b":0.0,"g":0.1,"r":-0.1},"cdlPower":{"b":1.0,"g":1.0,"r":1.0},"cdlSaturation":1.0,"cdlSlope":{"b":1.0,"g":1.5,"r":2.0},"lut3DID":"L1"},"lookApplied":true,"lookInfo":{"lookFilename":"a.look","lookIntensity":87,"lookModified":false,"lookNote":"n"},"lut3D":[{"lut3DData":"AAEC","lut3DID":"L1","lut3DMeshPoints":33,"lut3DNormalization":{"gain":1.0,"offset":0.0},"lut3DScalingFactor":4,"lut3DSourceColorSpace":{"primaries":"Gamvo4","transferCurve":"Tonra4","whitePoint":"D65"},"lut3DTargetColorSpace":{"primaries":"Rec.709","transferCurve":"BT.1886","whitePoint":"D65"}}],"sceneColorEncoding":{"sceneColorEncodingPrimaries":"","sceneColorEncodingTransferCurve":"","sceneColorEncodingWhitePoint":""},"tbcc":{"tbccForwardDataSets":["AQID","BA=="],"tbccForwardFilterMap":[0,1],"tbccInverseDataSets":[],"tbccInverseFilterMap":[]},"videoRenderingVersion":"2"})";

// The lambda at the end makes the case name part of the test name, so names must be unique and
// hold only letters, digits and underscores. That is why the second ChecksumStatic row has a name
// of its own.
INSTANTIATE_TEST_SUITE_P(
    Sets, SetRoundTrip,
    testing::Values(
        RoundTripCase{"SensorDevice", roundTrip<SensorDevice>,
                      R"({"colorFilterArrayLayout":"rggb","sensorDimensions":{"height":13.5,"width":24.0},"sensorName":"S4","sensorPixelPitch":6.0})"},
        RoundTripCase{"SensorStateStatic", roundTrip<SensorStateStatic>,
                      R"({"acquisitionRect":{"height":2160,"left":0,"top":4,"width":4096},"burstDenoise":false,"exposureIndex":800,"imageReversal":{"horizontal":1},"userPixelMasking":{"userPixelMaskActive":true,"userPixelMaskData":"abc"}})"},
        RoundTripCase{"ClipInfo", roundTrip<ClipInfo>,
                      R"({"clipCreationTime":"2024-01-01T00:00:00Z","clipDuration":120,"clipStartFrameNumber":-5,"clipUMID":"060a2b","ulvoRawPictureEssenceCoding":"ULVORAW Picture Coding 12bit VRX","videoCodec":"ULVORAW VRX","videoCodecVersion":"1"})"},
        RoundTripCase{"ImageSize", roundTrip<ImageSize>,
                      R"({"baseImageSampledSize":{"height":1,"left":2,"top":3,"width":4},"baseImageStoredSize":{"height":5,"width":6},"displayRect":{"aspectRatio":"16/9","height":1080,"left":0,"top":0,"width":1920},"frameLayout":"segmented frame","sampledRect":{"height":1080,"left":0,"top":0,"width":1920},"storedSize":{"height":1088,"width":1920}})"},
        RoundTripCase{"ProjectRate", roundTrip<ProjectRate>, R"({"dropframe":true,"timebase":"30000/1001"})"},
        RoundTripCase{"ChecksumStatic", roundTrip<ChecksumStatic>, R"({"checksumType":"none"})"},
        RoundTripCase{"ChecksumStaticEmpty", roundTrip<ChecksumStatic>, R"({})"},
        RoundTripCase{"Color", roundTrip<Color>, kColor},
        RoundTripCase{"Processing", roundTrip<Processing>,
                      R"({"blackLevelOffset":256,"imageProcessingModel":"ImageProcessingGen3","imageProcessingModelParameterTables":[{"imageProcessingModelParametersData":"","imageProcessingModelParametersName":"t","imageProcessingModelParametersVersion":"1"}],"imageProcessingVersion":"3.1","maxSampleValue":65535,"minimumRequiredImageProcessingVersion":"3.0"})"},
        RoundTripCase{"Texture", roundTrip<Texture>,
                      R"({"temporalProcessingApplied":false,"textureApplied":true,"textureGen1":{"textureGen1NoiseReduction":{"noiseReductionMode":"UVNR-1","noiseReductionStrength":0.5},"textureGen1Sharpening":{"textureGen1Detail":0.25,"textureGen1Sharpness":1.0}},"textureGen2":{"textureGen2Data":"","textureGen2Filename":"t.tex"}})"},
        RoundTripCase{"WhiteBalanceStatic", roundTrip<WhiteBalanceStatic>,
                      R"({"colorimetricDataSetIdentifier":"K4RevA-QVND","unitCalibrationData":"AAECAw==","unitCalibrationDataType":"noNd","whiteBalanceApplied":true})"},
        RoundTripCase{"Audio", roundTrip<Audio>,
                      R"({"audioBitDepth":24,"audioChannels":2,"audioCodec":"PCM","audioFileName":["a.wav"],"audioSampleRate":48000})"},
        RoundTripCase{"Filter", roundTrip<Filter>,
                      R"({"dynAncDataValue":[],"linkedAncDeviceID":[3],"ndFilterDensity":0.6,"ndFilterIndex":2})"},
        RoundTripCase{"LensState", roundTrip<LensState>,
                      R"({"lensFocalLength":35000,"lensHorizontalFOV":54.4,"lensIris":2800,"lensOISActive":true})"},
        RoundTripCase{"SensorStateDynamic", roundTrip<SensorStateDynamic>,
                      R"({"averagedFrames":1,"exposureCompensation":-0.5,"exposureIndex":800,"exposureTime":"1/48","sensorSampleRate":"24/1"})"},
        RoundTripCase{"ChecksumDynamic", roundTrip<ChecksumDynamic>,
                      R"({"checksumValue":"AQIDBA==","secondaryChecksumValue":"/////w=="})"},
        RoundTripCase{"CameraDevice", roundTrip<CameraDevice>, R"({"cameraModel":"C","cameraSerialNumber":"1"})"},
        RoundTripCase{"AncillaryDevice", roundTrip<AncillaryDevice>,
                      R"({"ancDeviceFilterDensity":0.3,"ancDeviceID":"nd","ancDeviceType":"nd-internal","ancDeviceValueType":[{"distinguishedValue":[{"signal":"off","value":0.0}],"index":0,"name":"d","ratio":"1/1000","unit":"none"}]})"},
        RoundTripCase{"LensDevice", roundTrip<LensDevice>,
                      R"({"lensLimitsIris":{"max":22000,"min":1400},"lensModel":"m","lensScaleRawEncoderSource":"DRUVO","lensSqueezeFactor":"2/1"})"},
        RoundTripCase{"LensConverter", roundTrip<LensConverter>,
                      R"({"converterFocalLenMultiplier":1.4,"converterLightLossFactor":1.0,"converterModel":"x","converterPhysicalLength":30000,"converterSerialNumber":"s"})"},
        RoundTripCase{"RecordingMedium", roundTrip<RecordingMedium>,
                      R"({"mediumCapacity":512000,"mediumType":"CFast 2.0 Card"})"},
        RoundTripCase{"SlateInfo", roundTrip<SlateInfo>,
                      R"({"cameraIndex":"A_","circleTake":true,"clipName":"A001","clipNumber":1,"reelNumber":3,"userInfo":[{"key":"com.x.a","value":""}]})"},
        RoundTripCase{"FrameLine", roundTrip<FrameLine>,
                      R"({"framelineFilename":"f.xml","framelineRect":[{"framelineRectUsage":"aux","height":10,"left":0,"top":0,"width":20}]})"},
        RoundTripCase{"Custom3dLutDesignData", roundTrip<Custom3dLutDesignData>,
                      R"({"lut3DDesignKey":"com.x","lut3DDesignValue":"","lut3DDrtType":"Custom","lut3DID":"L1"})"},
        RoundTripCase{"UlvoVideoParametersGen2", roundTrip<UlvoVideoParametersGen2>,
                      R"({"blackGamma":0.1,"gamma":1.0,"knee":0.5,"saturation":1.0,"saturationByHue":{"blue":1.0,"cyan":1.0,"green":1.0,"magenta":1.0,"red":1.0,"yellow":1.0},"videoGamma":{"b":1.0,"g":1.0,"r":1.0},"videoPedestal":{"b":0.0,"g":0.0,"r":0.0},"videoSlope":{"b":1.0,"g":1.0,"r":1.0}})"}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

// Returns the text of the error raised while parsing or reading the payload, or an empty string if
// the read succeeds. Comparing with "" therefore tells success from failure, and a reader that
// wrongly accepts its input fails any check for a specific text.
template <typename T>
std::string readError(const std::string& payload)
{
    try {
        T value{};
        from_json(json::parse(payload), value);
    } catch (const ErrorValue& e) {
        return e.message();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(SetReaders, ConversionRules)
{
    ClipInfo clip;
    // The fraction of 120.9 is cut off, not rounded. 18446744073709551615 is 2^64-1, which the
    // parser keeps as unsigned; converted to the signed field it wraps to -1 without an error. The
    // unknown key is ignored and must not reappear on writing.
    from_json(json::parse(R"({"clipCreationTime":"","clipDuration":120.9,"clipStartFrameNumber":18446744073709551615,"clipUMID":"","videoCodec":"ULVORAW uncompressed","extra":1})"),
              clip);
    EXPECT_EQ(clip.clipDuration, 120);
    EXPECT_EQ(clip.clipStartFrameNumber, -1);
    EXPECT_EQ(json(clip).dump().find("extra"), std::string::npos);

    SensorDevice sensor;
    from_json(json::parse(R"({"colorFilterArrayLayout":"none","sensorDimensions":{"height":1,"width":2},"sensorName":"","sensorPixelPitch":6})"),
              sensor);
    // The input had the integer 6. The field is floating point, so the writer gives 6.0, which a
    // comparison of JSON values would not show.
    EXPECT_EQ(json(sensor)["sensorPixelPitch"].dump(), "6.0");

    ChecksumStatic checksum;
    // An explicit null is accepted and read as no value, the same result as a missing key.
    from_json(json::parse(R"({"checksumType":null})"), checksum);
    EXPECT_FALSE(checksum.checksumType);
    from_json(json::parse(R"({"checksumType":"CRC32C"})"), checksum);
    EXPECT_EQ(checksum.checksumType, ImageChecksumType::CRC32C);

    ImageSize size;
    // Filled beforehand to prove that the reader clears an optional member whose key is missing,
    // instead of keeping the value of an earlier read. frameLayout takes the other route to empty,
    // an explicit null.
    size.baseImageStoredSize = Dimensions{1, 2};
    from_json(json::parse(R"({"displayRect":{"aspectRatio":"","height":0,"left":0,"top":0,"width":0},"frameLayout":null,"sampledRect":{"height":0,"left":0,"top":0,"width":0},"storedSize":{"height":0,"width":0}})"),
              size);
    EXPECT_FALSE(size.baseImageStoredSize);
    EXPECT_FALSE(size.frameLayout);
}

// Each payload has a fault, and the expected text shows which check reports it. Where a payload
// has several gaps, the order in which the reader takes the keys decides the text, so reordering
// reads can break these lines.
TEST(SetReaders, FailureTexts)
{
    // Enumeration names are matched with regard to case: "ULVORAW VRX" passes in the round-trip
    // table, the lower-case form does not. This reader quotes the bad value, while several others
    // below give one general schema text.
    EXPECT_EQ(readError<ClipInfo>(R"({"clipCreationTime":"","clipDuration":1,"clipStartFrameNumber":1,"clipUMID":"","videoCodec":"ulvoraw vrx"})"),
              "Unknown VideoCodec JSON value: \"ulvoraw vrx\"");
    // The payload also lacks sampledRect and storedSize. The expected text is the one for the bad
    // frameLayout, so no missing-key error may come before it.
    EXPECT_EQ(readError<ImageSize>(R"({"displayRect":{"aspectRatio":"","height":0,"left":0,"top":0,"width":0},"frameLayout":"Full Frame"})"), "Input JSON does not conform to schema!");
    EXPECT_EQ(readError<SensorStateStatic>(R"({"acquisitionRect":{"height":0,"left":0,"top":0,"width":0},"burstDenoise":true})"),
              "[json.exception.out_of_range.403] key 'imageReversal' not found");
    EXPECT_EQ(readError<SensorDevice>("[]"), "[json.exception.type_error.304] cannot use at() with array");
    EXPECT_EQ(readError<ProjectRate>(R"({"dropframe":1,"timebase":""})"),
              "[json.exception.type_error.302] type must be boolean, but is number");
    // A boolean is refused as a rectangle number. This is not a general rule: the filter map and
    // the index of AncillaryDeviceDynamicValueType, tested further down, take true as 1.
    EXPECT_EQ(readError<Rectangle>(R"({"height":true,"left":0,"top":0,"width":0})"),
              "[json.exception.type_error.302] type must be number, but is boolean");
    // 1e300 is a valid JSON number but far beyond any integer type, so it must raise an error
    // instead of being cast. The text is left open here.
    EXPECT_NE(readError<Rectangle>(R"({"height":1e300,"left":0,"top":0,"width":0})"), "");
    EXPECT_EQ(readError<TextureGen1NoiseReduction>(R"({"noiseReductionMode":""})"),
              "Input JSON does not conform to schema!");
    // Five characters cannot be whole Base64 groups of four. The decoder's own message has to
    // reach the caller unchanged.
    EXPECT_EQ(readError<ImageProcessingModelParametersTable>(
                  R"({"imageProcessingModelParametersData":"abcde","imageProcessingModelParametersName":"","imageProcessingModelParametersVersion":""})"),
              "Base64: Input data size is not a multiple of 4.");
    // lut3D is required even when there are no tables. The writer matches this by giving an empty
    // array for a default Color, as checked in ByteDataAndListRules.
    EXPECT_EQ(readError<Color>(R"({"cdl":{"cdlOffset":{"b":0,"g":0,"r":0},"cdlPower":{"b":0,"g":0,"r":0},"cdlSaturation":0,"cdlSlope":{"b":0,"g":0,"r":0}},"lookApplied":true,"lookInfo":{"lookModified":true},"sceneColorEncoding":{}})"),
              "[json.exception.out_of_range.403] key 'lut3D' not found");
    EXPECT_EQ(readError<Custom3dLutDesignData>(R"({"lut3DDesignKey":"k","lut3DDesignValue":"","lut3DDrtType":"custom","lut3DID":"i"})"),
              "Input JSON does not conform to schema!");
    EXPECT_EQ(readError<FrameLine>(R"({"framelineFilename":"f","framelineRect":{}})"),
              "[json.exception.type_error.302] type must be array, but is object");
    // lensLimitsIris as a whole may be missing, but once it is present both of its limits are
    // required.
    EXPECT_EQ(readError<LensDevice>(R"({"lensLimitsIris":{"max":1}})"),
              "[json.exception.out_of_range.403] key 'min' not found");
    // rfind with position 0 is a test for a leading "Checksum". A checksum must decode to exactly
    // four bytes; here there are two, and none in the next line. If the read succeeded, the empty
    // result would give npos and the check would fail.
    EXPECT_EQ(readError<ChecksumDynamic>(R"({"checksumValue":"AQI="})").rfind("Checksum", 0), 0u);
    EXPECT_EQ(readError<ChecksumDynamic>(R"({"checksumValue":""})").rfind("Checksum", 0), 0u);
    // Seven characters fail in the Base64 decoder, before the number of bytes can be judged.
    EXPECT_EQ(readError<ChecksumDynamic>(R"({"checksumValue":"AQIDBAU"})"),
              "Base64: Input data size is not a multiple of 4.");
    EXPECT_EQ(readError<LensState>(R"({"lensOISActive":1})"),
              "[json.exception.type_error.302] type must be boolean, but is number");
    EXPECT_EQ(readError<SensorStateDynamic>(R"({"averagedFrames":1,"exposureIndex":1,"exposureTime":1,"sensorSampleRate":""})"),
              "[json.exception.type_error.302] type must be string, but is number");
}

TEST(SetReaders, ByteDataAndListRules)
{
    Tbcc tbcc;
    // The empty string in the middle is dropped, so three entries give two data sets and later
    // ones move up. Filter map numbers are narrowed to a byte without a range check: 300 becomes
    // 300 - 256 = 44, true becomes 1 and 2.9 becomes 2.
    from_json(json::parse(R"({"tbccForwardDataSets":["AQ==","","Ag=="],"tbccForwardFilterMap":[300,true,2.9]})"), tbcc);
    EXPECT_EQ(tbcc.tbccForwardDataSets.size(), 2u);
    EXPECT_EQ(tbcc.tbccForwardFilterMap, (std::vector<std::uint8_t>{44, 1, 2}));
    EXPECT_FALSE(tbcc.tbccInverseDataSets);

    WhiteBalanceStatic wb;
    // Unlike the optional members, this plain vector keeps its old content when its key is
    // missing. Reading into a used record can therefore leave earlier calibration bytes in place.
    wb.unitCalibrationData = {1, 2};
    from_json(json::parse(R"({"colorimetricDataSetIdentifier":"K2X","whiteBalanceApplied":false})"), wb);
    EXPECT_EQ(wb.unitCalibrationData, (std::vector<std::uint8_t>{1, 2}));
    // With no bytes the writer omits unitCalibrationData, yet still writes the data type. The two
    // keys do not depend on each other.
    wb.unitCalibrationData.clear();
    wb.unitCalibrationDataType = UnitCalibrationDataType::Indexed;
    EXPECT_EQ(json(wb).dump(),
              R"({"colorimetricDataSetIdentifier":"K2X","unitCalibrationDataType":"indexed","whiteBalanceApplied":false})");

    Lut3D lut;
    EXPECT_EQ(json(lut).count("lut3DData"), 0u);

    Color color;
    // lut3DDesign lives in the record but not in the JSON of Color: reading leaves the two entries
    // alone, and writing skips them although they are there.
    color.lut3DDesign.resize(2);
    from_json(json::parse(kColor), color);
    EXPECT_EQ(color.lut3DDesign.size(), 2u);
    EXPECT_EQ(json(color).count("lut3DDesign"), 0u);
    EXPECT_EQ(json(Color{})["lut3D"], json::array());

    LookInfo look;
    from_json(json::parse(R"({"lookIntensity":87.9,"lookModified":true})"), look);
    EXPECT_EQ(look.lookIntensity, 87);

    UserPixelMasking mask;
    // The mask text is taken as raw characters, not as Base64. "abc" gives its three character
    // codes, whereas a Base64 decoder would refuse a length of three.
    from_json(json::parse(R"({"userPixelMaskActive":false,"userPixelMaskData":"abc"})"), mask);
    EXPECT_EQ(mask.userPixelMaskData, (std::vector<std::uint8_t>{0x61, 0x62, 0x63}));
}

TEST(SetWriters, EnumerationsOutsideTheirTablesThrow)
{
    ClipInfo clip;
    // The cast makes a value with no JSON name. The writer has to throw and name the number,
    // because writing anything else would give a file the reader cannot take back.
    clip.videoCodec = static_cast<VideoCodec>(10);
    try {
        json j;
        to_json(j, clip);
        // FAIL() records the failure and returns from the test function, so the checks below it
        // are skipped if no exception comes.
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unknown VideoCodec value: 10");
    }
    WhiteBalanceStatic wb;
    wb.unitCalibrationDataType = static_cast<UnitCalibrationDataType>(3);
    json partial;
    EXPECT_THROW(to_json(partial, wb), std::runtime_error);
    FrameLineRectangle rect;
    rect.framelineRectUsage = static_cast<FrameLineRectangleUsageType>(3);
    try {
        FrameLine line;
        // The bad value sits in a list element, so the exception must pass from the rectangle's
        // writer through the writer of the whole FrameLine.
        line.framelineRect.push_back(rect);
        json j;
        to_json(j, line);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unknown FrameLineRectangleUsageType value: 3");
    }
}

TEST(FrameSets, ChecksumBytesAreLeastSignificantFirst)
{
    ChecksumDynamic c;
    // The lowest byte, 01, goes first, so the bytes encoded are 01 02 03 04. Taking them from the
    // value in the opposite order would still read back correctly if both directions did so, hence
    // the check on the text itself.
    c.checksumValue = 0x04030201u;
    const json j = c;
    EXPECT_EQ(j["checksumValue"], "AQIDBA==");
    ChecksumDynamic back;
    from_json(j, back);
    EXPECT_EQ(back.checksumValue, 0x04030201u);
    EXPECT_FALSE(back.secondaryChecksumValue);
    json none;
    // An empty optional is represented by null, not by an empty object.
    to_json(none, std::optional<ChecksumDynamic>{});
    EXPECT_TRUE(none.is_null());
}

TEST(FrameSets, PositionalAndFilterForms)
{
    Positional p;
    // A partial orientation is fine: pan is kept, roll stays unset, and neither is made up as zero
    // on writing. Position is stricter, as the last check shows: the Y coordinate alone throws for
    // a missing key.
    readPositional(json::parse(R"({"orientation":{"pan":10}})"), p);
    ASSERT_TRUE(p.orientation);
    EXPECT_FALSE(p.orientation->roll);
    EXPECT_EQ(json(p).dump(), R"({"orientation":{"pan":10.0}})");
    // Reading null resets the record, so values from the previous call do not linger.
    readPositional(json(nullptr), p);
    EXPECT_FALSE(p.orientation);
    EXPECT_THROW(readPositional(json::parse(R"({"position":{"posYCoordinate":1}})"), p), json::out_of_range);

    Filter f;
    // Missing lists stay out of the output here, while the round-trip table expects a present but
    // empty dynAncDataValue to be written as []. The reader must keep the two states apart.
    from_json(json::parse(R"({"ndFilterDensity":0,"ndFilterIndex":3.9})"), f);
    EXPECT_EQ(json(f).dump(), R"({"ndFilterDensity":0.0,"ndFilterIndex":3})");
}

// Reading into an optional must either replace the whole record or leave it as it was. The payload
// without cameraSerialNumber fails after cameraModel could already have been read, so a reader
// that fills the target directly would lose "old" or leave a half-filled camera.
TEST(DescriptiveReaders, OptionalTargetsChangeOnlyOnSuccess)
{
    std::optional<CameraDevice> camera;
    EXPECT_THROW(from_json(json::parse(R"({"cameraModel":"m"})"), camera), json::out_of_range);
    EXPECT_FALSE(camera);
    camera = CameraDevice{"old", "1", std::nullopt, std::nullopt, std::nullopt};
    EXPECT_THROW(from_json(json::parse(R"({"cameraModel":"m"})"), camera), json::out_of_range);
    EXPECT_EQ(camera->cameraModel, "old");
    from_json(json::parse(R"({"cameraModel":"m","cameraSerialNumber":"2","cameraVariant":null})"), camera);
    EXPECT_EQ(camera->cameraModel, "m");
    EXPECT_FALSE(camera->cameraVariant);

    // LensDevice is lenient: null, a number and an empty object are all read as a record without
    // values, where SensorDevice throws on an array. The preset model proves that old content is
    // cleared, and the result is written as {} rather than null.
    for (const char* text : {"null", "3", "{}"}) {
        LensDevice lens;
        lens.lensModel = "x";
        from_json(json::parse(text), lens);
        EXPECT_FALSE(lens.lensModel) << text;
        json out;
        to_json(out, lens);
        EXPECT_EQ(out, json::object());
    }
    AncillaryDeviceDynamicValueType value;
    from_json(json::parse(R"({"index":true,"name":"n","unit":"bit"})"), value);
    EXPECT_EQ(value.index, 1u);
    SlateInfo slate;
    // Digits in a string are not converted to a number, but a fractional number is accepted and
    // cut to 12.
    EXPECT_THROW(from_json(json::parse(R"({"cameraIndex":"A_","clipName":"c","clipNumber":"12"})"), slate), json::type_error);
    from_json(json::parse(R"({"cameraIndex":"A_","clipName":"c","clipNumber":12.9})"), slate);
    EXPECT_EQ(slate.clipNumber, 12);
}

// Members are set in the opposite order to the expected text. The JSON object sorts its keys, so
// the order of assignment must not matter, and unset members leave no key behind.
TEST(OverridesWriter, PresentMembersInKeyOrder)
{
    Overrides o;
    o.shootingDay = 3;
    o.circleTake = true;
    EXPECT_EQ(json(o).dump(), R"({"circleTake":true,"shootingDay":3})");
    EXPECT_EQ(json(Overrides{}).dump(), "{}");
}

} // namespace
