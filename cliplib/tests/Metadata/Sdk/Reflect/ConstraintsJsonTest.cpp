/*
 * Checks the JSON text that toJson() gives for the decoder, pixel format converter and look
 * constraint records, and the equality operators of those records. Default records are compared as
 * whole strings, which fixes member order and the spelling of empty values; filled records are
 * mostly parsed back and compared one member at a time through dump(). Members are expected in
 * alphabetical order, and a range or choice without a default leaves the default member out. The
 * last test ties equality to that JSON.
 */
#include "DalvLib/Sdk/JsonForm.h"

#include <gtest/gtest.h>

#include <string>

using namespace DalvLib;
using namespace DalvLib::Sdk;

namespace {

// The members from applyFlip to outputScaling, without the outer braces and with a trailing comma,
// so the caller adds the opening brace and the members that sort later. It does not fit the raw
// decoder, whose debayer and inputBinning members sort in between.
const char* const kDefaultCommon =
    R"("applyFlip":{"maxValue":false,"minValue":false},"applyFlop":{"maxValue":false,"minValue":false},)"
    R"("colorTemperatureOverride":{"maxValue":0,"minValue":0},"exposureIndexOverride":{"maxValue":0,"minValue":0},)"
    R"("inputCrop":{"displayHeightOverride":{"maxValue":0,"minValue":0},"displayWidthOverride":{"maxValue":0,"minValue":0},)"
    R"("displayXOffsetOverride":{"maxValue":0,"minValue":0},"displayYOffsetOverride":{"maxValue":0,"minValue":0}},)"
    R"("outputScaling":{"targetHeight":{"maxValue":0,"minValue":0},"targetWidth":{"maxValue":0,"minValue":0}},)";

TEST(ConstraintsJson, DefaultRecordsByteForByte)
{
    // An untouched range is written with zero bounds, not left out: false for flags, 0 for
    // integers, 0.0 for the float tint.
    EXPECT_EQ(toJson(UlvoCoreDecoderConstraints{}), std::string("{") + kDefaultCommon +
                                                        R"("proxyMode":{"entries":[]},"tintOverride":{"maxValue":0.0,"minValue":0.0}})");
    // No texture constraints: no member; an empty choice without default is its empty entries.
    EXPECT_EQ(toJson(UlvoRawDecoderConstraints{}),
              R"({"applyFlip":{"maxValue":false,"minValue":false},"applyFlop":{"maxValue":false,"minValue":false},)"
              R"("colorTemperatureOverride":{"maxValue":0,"minValue":0},"debayer":{"mode":{"entries":[]}},)"
              R"("exposureIndexOverride":{"maxValue":0,"minValue":0},"inputBinning":{"entries":[]},)"
              R"("inputCrop":{"displayHeightOverride":{"maxValue":0,"minValue":0},"displayWidthOverride":{"maxValue":0,"minValue":0},)"
              R"("displayXOffsetOverride":{"maxValue":0,"minValue":0},"displayYOffsetOverride":{"maxValue":0,"minValue":0}},)"
              R"("outputScaling":{"targetHeight":{"maxValue":0,"minValue":0},"targetWidth":{"maxValue":0,"minValue":0}},)"
              R"("tintOverride":{"maxValue":0.0,"minValue":0.0},"transferCurveOverride":{"entries":[]},)"
              R"("userPixelMask":{"pixelCoordinate":{"xPos":{"maxValue":0,"minValue":0},"yPos":{"maxValue":0,"minValue":0}}}})");
    // The choice itself is the top-level object; the name targetPixelFormat is not written.
    EXPECT_EQ(toJson(PixelFormatConverterConstraints{}), R"({"entries":[]})");
}

TEST(ConstraintsJson, ShapesOfFilledRecords)
{
    UlvoRawDecoderConstraints raw;
    // Ranges are filled as default, minimum, maximum. Negative offsets come out as unsigned 32-bit
    // numbers: -2 becomes 4294967296 - 2 = 4294967294 and -4 becomes 4294967292, while 8 stays 8.
    raw.inputCrop.displayXOffsetOverride = {std::int32_t{-2}, -4, 8};
    raw.applyFlip = {true, false, true};
    // 1.1f is not exact in binary and prints as 1.100000023841858 once widened to double; 0.5 and
    // -16 are exact and keep short texts.
    raw.tintOverride = {0.5f, -16.0f, 1.1f};
    // The JSON keeps the default as an index into entries, so 1 means VQD5SW here and would mean
    // something else if the list were reordered.
    raw.debayer.mode = {1, {DebayerMode::VQD5HW, DebayerMode::VQD5SW}};
    // Once the parameters are set, the two ranges left as {} are written too, with zero bounds.
    // The values given belong to finetuneRed, which sorts last.
    raw.debayer.vqd5SwParams = Vqd5SwParamsConstraints{{100u, 0u, 100u}, {}, {}};
    raw.textureGen1Override = TextureGen1OverrideConstraints{{0, {NoiseReductionMode::Off, NoiseReductionMode::UVNR1}},
                                                             {2.5f, 1.0f, 3.5f}, {}, {}};
    raw.inputBinning = {std::nullopt, {InputBinning::Off, InputBinning::Bin4x4}};
    raw.transferCurveOverride = {0, {TransferCurve::Tonra3}};
    const json j = json::parse(toJson(raw));
    EXPECT_EQ(j["inputCrop"]["displayXOffsetOverride"].dump(),
              R"({"defaultValue":4294967294,"maxValue":8,"minValue":4294967292})");
    EXPECT_EQ(j["applyFlip"].dump(), R"({"defaultValue":true,"maxValue":true,"minValue":false})");
    EXPECT_EQ(j["tintOverride"].dump(), R"({"defaultValue":0.5,"maxValue":1.100000023841858,"minValue":-16.0})");
    EXPECT_EQ(j["debayer"].dump(), R"({"mode":{"defaultIdx":1,"entries":["VQD5HW","VQD5SW"]},)"
                                   R"("vqd5SwParams":{"finetuneBlue":{"maxValue":0,"minValue":0},)"
                                   R"("finetuneGreen":{"maxValue":0,"minValue":0},)"
                                   R"("finetuneRed":{"defaultValue":100,"maxValue":100,"minValue":0}}})");
    EXPECT_EQ(j["textureGen1Override"]["noiseReductionModeOverride"].dump(),
              R"({"defaultIdx":0,"entries":["off","uvnr1"]})");
    EXPECT_EQ(j["textureGen1Override"]["noiseReductionStrengthOverride"].dump(),
              R"({"defaultValue":2.5,"maxValue":3.5,"minValue":1.0})");
    EXPECT_EQ(j["inputBinning"].dump(), R"({"entries":["off","bin4x4"]})");
    EXPECT_EQ(j["transferCurveOverride"].dump(), R"({"defaultIdx":0,"entries":["Tonra3"]})");
    EXPECT_FALSE(j.contains("lensSqueezeOverride"));
    EXPECT_FALSE(j.contains("fitAspectMode"));

    PixelFormatConverterConstraints converter;
    converter.targetPixelFormat = {1, {PixelFormat::MonochromeFloat, PixelFormat::RgbFloatInterleaved}};
    EXPECT_EQ(toJson(converter), R"({"defaultIdx":1,"entries":["monochrome/float","rgb/float/interleaved"]})");
}

// Works on one record in two stages: first with an empty colour space transform, whose member must
// be missing, then with custom LUTs and a colour space in it, which make the member appear.
TEST(ConstraintsJson, LookConstraintsWithBothCustomLuts)
{
    LookConstraints look;
    look.descriptionLength = {0, 1023};
    look.operatorList.lut3d.meshPoints = {std::nullopt, 2u, 129u};
    look.sourceColorSpace.colorSpace.entries = {ColorSpace::gamvo4Tonra4()};
    CustomDrtLutsConstraints luts;
    luts.sdrLut.lut3d.lutIntensity = {1.0f, 0.0f, 1.0f};
    luts.sdrLut.targetColorSpace.colorSpace.entries = {ColorSpace::rec709Bt1886()};
    luts.hdrLut.lut3d.lutIntensity = {0.5f, 0.0f, 1.0f};
    luts.hdrLut.targetColorSpace.colorSpace.entries = {ColorSpace::rec2020Pq()};
    json j = json::parse(toJson(look));
    EXPECT_EQ(j["descriptionLength"].dump(), R"({"maxBytes":1023,"minBytes":0})");
    EXPECT_EQ(j["operatorList"]["lut3d"]["meshPoints"].dump(), R"({"maxValue":129,"minValue":2})");
    // Nothing was set in the CDL, yet its length limits are written as 0 to 0, unlike the empty
    // transform checked next.
    EXPECT_EQ(j["operatorList"]["cdl"]["sopNode"].dump(),
              R"({"offset":{"maxBytes":0,"minBytes":0},"power":{"maxBytes":0,"minBytes":0},"slope":{"maxBytes":0,"minBytes":0}})");
    EXPECT_FALSE(j["operatorList"].contains("colorSpaceTransform"));
    EXPECT_EQ(j["sourceColorSpace"].dump(), R"({"colorSpace":{"entries":["Gamvo4/D65/Tonra4"]}})");

    look.operatorList.colorSpaceTransform.customDrtLuts = luts;
    look.operatorList.colorSpaceTransform.ulvoColorSpace = ColorSpaceConstraints{{0, {ColorSpace::p3D65Pq()}}};
    j = json::parse(toJson(look));
    // This refers into j, so j must not be assigned again while transform is in use.
    const json& transform = j["operatorList"]["colorSpaceTransform"];
    EXPECT_EQ(transform["ulvoColorSpace"].dump(), R"({"colorSpace":{"defaultIdx":0,"entries":["P3/D65/PQ"]}})");
    EXPECT_EQ(transform["customDrtLuts"]["sdrLut"]["lut3d"]["lutIntensity"].dump(),
              R"({"defaultValue":1.0,"maxValue":1.0,"minValue":0.0})");
    EXPECT_EQ(transform["customDrtLuts"]["sdrLut"]["targetColorSpace"].dump(),
              R"({"colorSpace":{"entries":["Rec.709/D65/BT.1886"]}})");
    EXPECT_EQ(transform["customDrtLuts"]["hdrLut"]["lut3d"]["lutIntensity"].dump(),
              R"({"defaultValue":0.5,"maxValue":1.0,"minValue":0.0})");
    EXPECT_EQ(transform["customDrtLuts"]["hdrLut"]["targetColorSpace"].dump(),
              R"({"colorSpace":{"entries":["Rec.2020/D65/PQ"]}})");
    // Only lutIntensity was filled; the count of seven shows that the untouched members are
    // written as well.
    EXPECT_EQ(transform["customDrtLuts"]["hdrLut"]["lut3d"].size(), 7u);
}

TEST(ConstraintsJson, EqualityFollowsTheJsonValues)
{
    UlvoRawDecoderConstraints a;
    UlvoRawDecoderConstraints b;
    EXPECT_TRUE(a == b);
    // Set but default is not the same as not set: the first writes a textureGen1Override member,
    // the second writes none. Giving the other record the same value makes them equal again.
    b.textureGen1Override = TextureGen1OverrideConstraints{};
    EXPECT_TRUE(a != b);
    a.textureGen1Override = TextureGen1OverrideConstraints{};
    EXPECT_TRUE(a == b);
    // The lens squeeze range has no member, so it does not count.
    a.lensSqueezeOverride.maxValue = 2.0f;
    EXPECT_TRUE(a == b);

    UlvoCoreDecoderConstraints c;
    UlvoCoreDecoderConstraints d;
    // The index counts even while the list of entries is empty.
    d.proxyMode.defaultIdx = 0;
    EXPECT_TRUE(c != d);

    LookConstraints l1;
    LookConstraints l2;
    l2.operatorList.cdl.satNode.saturation.maxValue = 4.0f;
    EXPECT_TRUE(l1 != l2);

    PixelFormatConverterConstraints p1;
    PixelFormatConverterConstraints p2;
    p2.targetPixelFormat.entries = {PixelFormat::MonochromeUShort};
    EXPECT_TRUE(p1 != p2);
    EXPECT_TRUE(p1 == PixelFormatConverterConstraints{});
}

} // namespace
