/*
 * Checks look files from several sides: format detection, choice of file type, writing and reading
 * back, cube export and import, and burn-in targets. Looks are put together in memory from
 * identity() tables by lutLook(), sent through createLookFile() or createCubeLuts(), and the
 * parsed result is compared with what went in. Errors are compared by their message text through
 * failure(). The tests share no state, so they can run in any order.
 */
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Look/LookFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstdio>
#include <string>

namespace {

using namespace DalvLib::Look;
using DalvLib::Sdk::ColorSpace;
using DalvLib::Sdk::LookDescriptor;
using DalvLib::Sdk::Lut3d;

// Builds a table that maps a colour to itself, red changing fastest. Codes are spread over
// 0..65535 and rounded: n = 3 gives 0, 32768 and 65535, since 32767.5 rounds up. n must be at
// least 2, because the step divides by n - 1.
Lut3d identity(std::uint32_t n)
{
    Lut3d lut;
    lut.meshPoints = n;
    lut.scalingFactor = 65535;
    for (std::uint32_t b = 0; b < n; ++b) {
        for (std::uint32_t g = 0; g < n; ++g) {
            for (std::uint32_t r = 0; r < n; ++r) {
                for (std::uint32_t c : {r, g, b}) {
                    lut.data.push_back(static_cast<std::uint16_t>(std::lround(c * 65535.0 / (n - 1))));
                }
            }
        }
    }
    return lut;
}

// Makes a look whose only operator is the given LUT. The default identity(3) is the table that the
// round-trip tests compare against.
LookDescriptor lutLook(const ColorSpace& source, const ColorSpace& target, Lut3d lut = identity(3))
{
    LookDescriptor look;
    look.sourceColorSpace = source;
    look.targetColorSpace = target;
    look.operators.push_back(std::move(lut));
    return look;
}

// Returns the message of a thrown ErrorValue, or "no error" when f returns normally, so a missing
// exception shows up as a text mismatch. Other exception types pass through and fail the test.
std::string failure(const std::function<void()>& f)
{
    try {
        f();
    } catch (const DalvLib::ErrorValue& e) {
        return e.message();
    }
    return "no error";
}

TEST(LookFilesTest, DetectsByMagic)
{
    // The size comes from the string, so the terminating zero is not counted: "4KVQx" is five
    // bytes.
    const auto detect = [](const std::string& s) {
        return detectLookFileType(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    EXPECT_EQ(detect("4KVQx"), LookFileFormat::Qvk4);
    EXPECT_EQ(detect("3KVQx"), LookFileFormat::Qvk3);
    EXPECT_EQ(detect("KOLUx"), LookFileFormat::Zorv);
    EXPECT_EQ(detect("ABCDx"), LookFileFormat::Unknown);
    // The magic is compared in stored byte order, so the readable spelling doesn't count.
    EXPECT_EQ(detect("QVK4x"), LookFileFormat::Unknown);
    // Four bytes hold a whole magic but are still refused; detection wants at least one byte after
    // it.
    EXPECT_EQ(failure([&] { detect("4KVQ"); }), "File content too small, couldn't determine file format.");
    EXPECT_EQ(failure([&] { parseUlvoLook(reinterpret_cast<const std::uint8_t*>("ABCDE"), 5); }),
              "parseUlvoLook: file isn't an UlvoLookFile.");
    // Searching with rfind from position 0 can only match at the start, so this checks the prefix
    // and leaves the parser's own detail after it open.
    EXPECT_EQ(failure([&] { parseUlvoLook(reinterpret_cast<const std::uint8_t*>("4KVQE"), 5); })
                  .rfind("Couldn't parse Qvk4 look file: ", 0),
              0u);
}

TEST(LookFilesTest, KindsOfLooks)
{
    LookDescriptor cstOnly;
    cstOnly.sourceColorSpace = ColorSpace::gamvo4Tonra4();
    cstOnly.targetColorSpace = ColorSpace::rec709Bt1886();
    cstOnly.operators.push_back(DalvLib::Sdk::ColorSpaceTransform{ColorSpace::rec709Bt1886()});
    // Without a LUT operator there is no file type, and creation answers with empty bytes instead
    // of an exception.
    EXPECT_FALSE(lookFileTypeFor(cstOnly));
    EXPECT_TRUE(createLookFile(cstOnly).empty());
    LookDescriptor look = lutLook(ColorSpace::gamvo4Tonra4(), ColorSpace::rec709Bt1886());
    EXPECT_EQ(lookFileTypeFor(look), LookFileType::Qvk4c);
    // The extension wins over the colour spaces, which alone gave Qvk4c just above, and its upper
    // case is accepted.
    look.fileName = "/x/Look.ZORV";
    EXPECT_EQ(lookFileTypeFor(look), LookFileType::Zorv);
    EXPECT_EQ(lookFileTypeFor(lutLook(ColorSpace::gamvo4Tonra4(), ColorSpace::gamvo4Tonra4())), LookFileType::Qvk4);
}

TEST(LookFilesTest, LookFilesRoundTrip)
{
    // The initializer list keeps its looks alive for the whole loop, so look can be a reference.
    for (const LookDescriptor& look : {lutLook(ColorSpace::gamvo4Tonra4(), ColorSpace::gamvo4Tonra4()),
                                       lutLook(ColorSpace::gamvo3Tonra3(), ColorSpace::rec709Bt1886())}) {
        const std::vector<std::uint8_t> bytes = createLookFile(look);
        ASSERT_FALSE(bytes.empty());
        const LookDescriptor back = parseUlvoLook(bytes.data(), bytes.size());
        EXPECT_EQ(back.sourceColorSpace, look.sourceColorSpace);
        EXPECT_EQ(back.targetColorSpace, look.targetColorSpace);
        ASSERT_EQ(back.operators.size(), 1u);
        EXPECT_EQ(std::get<Lut3d>(back.operators.front()).data, identity(3).data);
    }
}

// A custom-colour-management look at the design-data limit, with every optional part set.
TEST(LookFilesTest, FullQvk4cLookSurvivesWriteThenRead)
{
    LookDescriptor look;
    look.description = "Night exterior";
    look.sourceColorSpace = ColorSpace::gamvo4Tonra4();
    look.targetColorSpace = ColorSpace::rec709Bt1886();
    look.videoRenderingVersion = "2";
    DalvLib::Sdk::Cdl cdl;
    cdl.slope = {1.1f, 1.0f, 0.9f};
    cdl.offset = {0.01f, 0.0f, -0.02f};
    cdl.power = {1.0f, 1.05f, 0.95f};
    cdl.saturation = 0.85f;
    look.operators.push_back(cdl);
    Lut3d creative = identity(5);
    // Index 7 is the green value of the third entry, 0 in an identity. With it changed, a reader
    // that filled in a plain identity table would fail.
    creative.data[7] = 4321;
    creative.designKey = "ulvo.id.dalvccm-amfzip";
    creative.designData.resize(5242880);
    for (std::size_t i = 0; i < creative.designData.size(); ++i) {
        // i * 7 alone repeats every 256 bytes; adding i >> 12 shifts the pattern by one every 4096
        // bytes. Byte 0 is 0 and byte 4096 is 1, so neighbouring blocks that trade places are
        // noticed.
        creative.designData[i] = static_cast<std::uint8_t>(i * 7 + (i >> 12));
    }
    creative.lutFileName = "night.cube";
    creative.lutIntensity = 0.75f;
    look.operators.push_back(creative);
    DalvLib::Sdk::CustomDrtLuts pair;
    // The pair uses 3 and 4 mesh points and the creative LUT 5, so tables that end up in each
    // other's place differ in size as well.
    pair.sdr = {identity(3), ColorSpace::rec709Bt1886()};
    pair.hdr = {identity(4), ColorSpace::rec2020Pq()};
    look.operators.push_back(DalvLib::Sdk::ColorSpaceTransform{pair});
    ASSERT_EQ(lookFileTypeFor(look), LookFileType::Qvk4c);

    const std::vector<std::uint8_t> bytes = createLookFile(look);
    ASSERT_FALSE(bytes.empty());
    const LookDescriptor back = parseUlvoLook(bytes.data(), bytes.size());
    EXPECT_EQ(back.description, look.description);
    EXPECT_EQ(back.sourceColorSpace, look.sourceColorSpace);
    EXPECT_EQ(back.targetColorSpace, look.targetColorSpace);
    EXPECT_EQ(back.videoRenderingVersion, look.videoRenderingVersion);
    ASSERT_EQ(back.operators.size(), 3u);
    // Operators are read in the order they were pushed: CDL, creative LUT, transform. The size
    // assertion above must come first, since the iterator is advanced without a check against
    // end().
    auto op = back.operators.begin();
    const auto& cdlBack = std::get<DalvLib::Sdk::Cdl>(*op++);
    // The floats are compared without tolerance, so values such as 1.1f must come back bit for
    // bit.
    EXPECT_EQ(cdlBack.slope, cdl.slope);
    EXPECT_EQ(cdlBack.offset, cdl.offset);
    EXPECT_EQ(cdlBack.power, cdl.power);
    EXPECT_EQ(cdlBack.saturation, cdl.saturation);
    const auto& lutBack = std::get<Lut3d>(*op++);
    EXPECT_EQ(lutBack.meshPoints, creative.meshPoints);
    EXPECT_EQ(lutBack.data, creative.data);
    EXPECT_EQ(lutBack.designKey, creative.designKey);
    EXPECT_TRUE(lutBack.designData == creative.designData);
    EXPECT_EQ(lutBack.lutFileName, creative.lutFileName);
    EXPECT_EQ(lutBack.lutIntensity, creative.lutIntensity);
    // Two variants are nested here: the operator holds a ColorSpaceTransform, which in turn holds
    // either one target space or the LUT pair. std::get throws if either holds something else.
    const auto& pairBack = std::get<DalvLib::Sdk::CustomDrtLuts>(std::get<DalvLib::Sdk::ColorSpaceTransform>(*op));
    EXPECT_EQ(pairBack.sdr.lut3d.data, pair.sdr.lut3d.data);
    EXPECT_EQ(pairBack.sdr.targetColorSpace, pair.sdr.targetColorSpace);
    EXPECT_EQ(pairBack.hdr.lut3d.data, pair.hdr.lut3d.data);
    EXPECT_EQ(pairBack.hdr.targetColorSpace, pair.hdr.targetColorSpace);
    // Nothing is lost: the look read back writes the same file.
    EXPECT_TRUE(createLookFile(back) == bytes);
}

// The older generation's magic goes to the same parser.
TEST(LookFilesTest, OlderGenerationFilesParseAsQvk4)
{
    std::vector<std::uint8_t> bytes = createLookFile(lutLook(ColorSpace::gamvo4Tonra4(), ColorSpace::gamvo4Tonra4()));
    ASSERT_GT(bytes.size(), 4u);
    // Turns the magic 4KVQ into 3KVQ and leaves the rest of the file alone.
    bytes[0] = '3';
    ASSERT_EQ(detectLookFileType(bytes.data(), bytes.size()), LookFileFormat::Qvk3);
    const LookDescriptor back = parseUlvoLook(bytes.data(), bytes.size());
    ASSERT_EQ(back.operators.size(), 1u);
    EXPECT_EQ(std::get<Lut3d>(back.operators.front()).data, identity(3).data);
}

TEST(LookFilesTest, RequestingTheLutsOwnMeshPointsLeavesItAsItIs)
{
    Lut3d lut = identity(9);
    // Index 40 is a green value, 8192 in the identity. The changed point makes the table uneven,
    // so interpolation would have something to distort.
    lut.data[40] = 1234;
    const LookDescriptor look = lutLook(ColorSpace::gamvo4Tonra4(), ColorSpace::gamvo4Tonra4(), lut);
    const std::list<CubeLut> same = createCubeLuts(look, false, 9);
    const std::list<CubeLut> none = createCubeLuts(look, false, std::nullopt);
    ASSERT_EQ(same.size(), 1u);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(same.front().data, none.front().data);
}

TEST(LookFilesTest, CubeLutsOfALook)
{
    Lut3d lut = identity(5);
    lut.lutFileName = "Warm.CUBE";
    // An intensity of zero still yields a cube; the LUT isn't dropped from the export.
    lut.lutIntensity = 0.0f;
    LookDescriptor look = lutLook(ColorSpace::gamvo4Tonra4(), ColorSpace::gamvo4Tonra4(), lut);
    std::list<CubeLut> cubes = createCubeLuts(look, true, 9);
    ASSERT_EQ(cubes.size(), 1u);
    // The extension is cut off whatever its case.
    EXPECT_EQ(cubes.front().name, "Warm");
    const std::string text(cubes.front().data.begin(), cubes.front().data.end());
    EXPECT_NE(text.find("LUT_3D_SIZE 9\n"), std::string::npos);
    const LookDescriptor parsed = parseCubeLook(text.data(), text.size(), ColorSpace::gamvo4Tonra4(), ColorSpace::gamvo4Tonra4());
    // Resampled from 5 to 9 points: an identity within one code.
    const std::vector<std::uint16_t> got = std::get<Lut3d>(parsed.operators.front()).data;
    const std::vector<std::uint16_t> want = identity(9).data;
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        // Rounding happens once in the 5-point table and again when resampling. Point 5 of 9
        // should be 40959, but the midpoint of 32768 and 49151 is 40959.5, which may round to
        // 40960.
        ASSERT_LE(std::abs(int(got[i]) - int(want[i])), 1) << i;
    }

    lut.lutFileName = "";
    look = lutLook(ColorSpace::gamvo4Tonra4(), ColorSpace::rec709Bt1886(), lut);
    cubes = createCubeLuts(look, false, std::nullopt);
    ASSERT_EQ(cubes.size(), 1u);
    // With no file name to derive it from, the cube gets a fixed name.
    EXPECT_EQ(cubes.front().name, "lut3d");
    // One mesh point is just below the smallest accepted size. The length 14 includes the newline.
    EXPECT_EQ(failure([&] { parseCubeLook("LUT_3D_SIZE 1\n", 14, ColorSpace::gamvo3Tonra3(), ColorSpace::rec709Bt1886()); }),
              "Error parsing Cube file: line 1: LUT_3D_SIZE must be a whole number in 2..129");
}

TEST(LookFilesTest, BurnInTargets)
{
    // A look with a LUT offers 13 targets; the one below, with only a transform, offers none.
    EXPECT_EQ(supportedBurnedInTargetColorSpaces(lutLook(ColorSpace::gamvo4Tonra4(), ColorSpace::rec709Bt1886())).size(), 13u);
    LookDescriptor noLut;
    noLut.sourceColorSpace = ColorSpace::gamvo4Tonra4();
    noLut.targetColorSpace = ColorSpace::rec709Bt1886();
    noLut.operators.push_back(DalvLib::Sdk::ColorSpaceTransform{ColorSpace::rec709Bt1886()});
    EXPECT_TRUE(supportedBurnedInTargetColorSpaces(noLut).empty());
}

} // namespace
