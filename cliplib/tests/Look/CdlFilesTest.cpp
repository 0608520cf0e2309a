#include "DalvLib/ErrorValue.h"
#include "DalvLib/Look/CdlFiles.h"

#include <OpenColorIO/OpenColorIO.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using DalvLib::Look::readCdl;
using DalvLib::Look::writeCdl;
using DalvLib::Sdk::Cdl;

Cdl read(const std::string& text) { return readCdl(text.data(), text.size()); }

std::string failure(const std::string& text)
{
    try {
        read(text);
    } catch (const DalvLib::ErrorValue& e) {
        EXPECT_EQ(e.code(), DalvLib::ResultCode::INVALID_FORMAT);
        return e.message();
    }
    return "no error";
}

std::string correction(const std::string& sop, const std::string& sat = "")
{
    return "<ColorCorrection><SOPNode>" + sop + "</SOPNode>" + sat + "</ColorCorrection>";
}

const std::string kSop = "<Slope>1.2 1.0 0.95</Slope><Offset>0.01 0 -0.02</Offset><Power>1 1.1 0.9</Power>";

TEST(CdlFilesTest, NestedAndPrefixedCorrectionsReadTheSame)
{
    const Cdl flat = read(correction(kSop, "<SatNode><Saturation>0.8</Saturation></SatNode>"));
    EXPECT_EQ(flat.slope, (std::array<float, 3>{1.2f, 1.0f, 0.95f}));
    EXPECT_EQ(flat.offset, (std::array<float, 3>{0.01f, 0.0f, -0.02f}));
    EXPECT_EQ(flat.power, (std::array<float, 3>{1.0f, 1.1f, 0.9f}));
    EXPECT_EQ(flat.saturation, 0.8f);
    const Cdl nested = read("<?xml version=\"1.0\"?><ColorDecisionList xmlns=\"urn:ASC:CDL:v1.01\"><ColorDecision>" +
                            correction(kSop, "<SatNode><Saturation>0.8</Saturation></SatNode>") +
                            "</ColorDecision></ColorDecisionList>");
    const Cdl prefixed = read(
        "<cdl:ColorCorrection xmlns:cdl=\"urn:ASC:CDL:v1.01\"><cdl:SOPNode><cdl:Slope>1.2 1.0 0.95</cdl:Slope>"
        "<cdl:Offset>0.01 0 -0.02</cdl:Offset><cdl:Power>1 1.1 0.9</cdl:Power></cdl:SOPNode>"
        "<cdl:SatNode><cdl:Saturation>0.8</cdl:Saturation></cdl:SatNode></cdl:ColorCorrection>");
    for (const Cdl& c : {nested, prefixed}) {
        EXPECT_EQ(c.slope, flat.slope);
        EXPECT_EQ(c.offset, flat.offset);
        EXPECT_EQ(c.power, flat.power);
        EXPECT_EQ(c.saturation, flat.saturation);
    }
}

TEST(CdlFilesTest, SaturationDefaultsToOneAndExtraNumbersAreIgnored)
{
    EXPECT_EQ(read(correction(kSop)).saturation, 1.0f);
    EXPECT_EQ(read(correction(kSop, "<SatNode/>")).saturation, 1.0f);
    const Cdl c = read(correction("<Slope>1.1 1.0 0.9 5</Slope><Offset> 0 0 0</Offset><Power>+1 1 1</Power>"));
    EXPECT_EQ(c.slope, (std::array<float, 3>{1.1f, 1.0f, 0.9f}));
}

TEST(CdlFilesTest, RefusalsNameTheCause)
{
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "CDL: malformed XML (XML_ERROR_EMPTY_DOCUMENT)"},
        {"<ColorCorrection>", "CDL: malformed XML (XML_ERROR_MISMATCHED_ELEMENT)"},
        {"<ColorCorrection a=>", "CDL: malformed XML (XML_ERROR_PARSING_ATTRIBUTE)"},
        {"<ColorDecisionList/>", "CDL: no <ColorCorrection> found"},
        {"<ColorCorrection><Slope/></ColorCorrection>", "CDL: <ColorCorrection> has no <SOPNode>"},
        {correction("<Offset>0 0 0</Offset><Power>1 1 1</Power>"), "CDL: missing <Slope>"},
        {correction("<Slope>1 1 1</Slope><Power>1 1 1</Power>"), "CDL: missing <Offset>"},
        {correction("<Slope>1 1 1</Slope><Offset>0 0 0</Offset>"), "CDL: missing <Power>"},
        {correction("<Slope/><Offset>0 0 0</Offset><Power>1 1 1</Power>"), "CDL: empty <Slope>"},
        {correction("<Slope>1.1 1.0</Slope><Offset>0 0 0</Offset><Power>1 1 1</Power>"),
         "CDL: <Slope> must contain three numbers"},
        {correction("<Slope>1 1 1</Slope><Offset>0 x 0</Offset><Power>1 1 1</Power>"),
         "CDL: <Offset> must contain three numbers"},
        {correction(kSop, "<SatNode><Saturation></Saturation></SatNode>"), "CDL: empty <Saturation>"},
        {correction(kSop, "<SatNode><Saturation>high</Saturation></SatNode>"), "CDL: <Saturation> is not a number"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure(c.text), c.message) << c.text;
    }
}

TEST(CdlFilesTest, DeepDocumentsFailWithoutCrashing)
{
    std::string deep;
    for (int i = 0; i < 100000; ++i) {
        deep += "<a>";
    }
    EXPECT_EQ(failure(deep).rfind("CDL: malformed XML (", 0), 0u);
}

Cdl sample()
{
    Cdl c;
    c.slope = {1.2f, 1.0f, 0.95f};
    c.offset = {0.1f, -0.015f, 1.0f / 3.0f};
    c.power = {0.9f, 1.0f, 1.25f};
    c.saturation = 0.1f;
    return c;
}

TEST(CdlFilesTest, WritesTheDocumentAndReadsBackBitForBit)
{
    const std::vector<std::uint8_t> bytes = writeCdl(sample(), "", "", "", "");
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<ColorDecisionList xmlns=\"urn:ASC:CDL:v1.01\">\n"
                    "    <ColorDecision>\n"
                    "        <ColorCorrection>\n"
                    "            <SOPNode>\n"
                    "                <Slope>1.2 1 0.95</Slope>\n"
                    "                <Offset>0.1 -0.015 0.33333334</Offset>\n"
                    "                <Power>0.9 1 1.25</Power>\n"
                    "            </SOPNode>\n"
                    "            <SatNode>\n"
                    "                <Saturation>0.1</Saturation>\n"
                    "            </SatNode>\n"
                    "        </ColorCorrection>\n"
                    "    </ColorDecision>\n"
                    "</ColorDecisionList>\n");
    const Cdl back = readCdl(text.data(), text.size());
    const Cdl c = sample();
    EXPECT_EQ(back.slope, c.slope);
    EXPECT_EQ(back.offset, c.offset);
    EXPECT_EQ(back.power, c.power);
    EXPECT_EQ(back.saturation, c.saturation);
}

TEST(CdlFilesTest, WritesCommentAndDescriptionsWhenGiven)
{
    const std::vector<std::uint8_t> bytes = writeCdl(sample(), "Dalvren Viewer", "Tonra4 log", "warm", "");
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("<!-- ASC CDL Parameter written by Dalvren Viewer -->"), std::string::npos);
    EXPECT_NE(text.find("<ColorDecisionList xmlns=\"urn:ASC:CDL:v1.01\">\n    <InputDescription>Tonra4 log</InputDescription>"),
              std::string::npos);
    EXPECT_NE(text.find("<SOPNode>\n                <Description>warm</Description>\n                <Slope>"),
              std::string::npos);
}

// The ASC CDL with clamping, saturation around Rec.709 luma.
std::array<double, 3> applyCdl(const Cdl& c, const std::array<double, 3>& in)
{
    std::array<double, 3> v{};
    for (int i = 0; i < 3; ++i) {
        v[i] = std::pow(std::clamp(in[i] * c.slope[i] + c.offset[i], 0.0, 1.0), c.power[i]);
    }
    const double luma = 0.2126 * v[0] + 0.7152 * v[1] + 0.0722 * v[2];
    for (double& x : v) {
        x = std::clamp(luma + c.saturation * (x - luma), 0.0, 1.0);
    }
    return v;
}

// OpenColorIO reads the written list (its first correction) and applies the same CDL to
// colours that stay inside [0, 1] (it does not clamp).
TEST(CdlFilesTest, OcioAppliesTheWrittenCdl)
{
    namespace OCIO = OCIO_NAMESPACE;
    Cdl c = sample();
    c.offset = {0.05f, -0.015f, 0.02f};
    c.saturation = 0.8f;
    const char* dir = std::getenv("TEST_TMPDIR");
    const std::filesystem::path folder = dir ? dir : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "look.cdl").string();
    {
        const std::vector<std::uint8_t> bytes = writeCdl(c, "tests", "", "", "");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    OCIO::ClearAllCaches();
    OCIO::FileTransformRcPtr file = OCIO::FileTransform::Create();
    file->setSrc(path.c_str());
    file->setCCCId("0");
    OCIO::ConstCPUProcessorRcPtr cpu = OCIO::Config::CreateRaw()->getProcessor(file)->getDefaultCPUProcessor();
    for (const std::array<double, 3> in : {std::array<double, 3>{0.2, 0.5, 0.7}, {0.6, 0.3, 0.4}, {0.0, 1.0, 0.5}}) {
        float rgb[3] = {float(in[0]), float(in[1]), float(in[2])};
        cpu->applyRGB(rgb);
        const std::array<double, 3> want = applyCdl(c, in);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(rgb[i], want[i], 1e-5) << i;
        }
    }
}

} // namespace

// Tools select a correction of a list by its id: the id given is written, and OpenColorIO finds the
// correction by it.
TEST(CdlFilesTest, TheIdNamesTheCorrection)
{
    namespace OCIO = OCIO_NAMESPACE;
    const std::vector<std::uint8_t> bytes = writeCdl(sample(), "", "", "", "Night & Day");
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("<ColorCorrection id=\"Night &amp; Day\">"), std::string::npos) << text;
    const char* dir = std::getenv("TEST_TMPDIR");
    const std::filesystem::path folder = dir ? dir : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "named.cdl").string();
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    OCIO::ClearAllCaches();
    OCIO::FileTransformRcPtr file = OCIO::FileTransform::Create();
    file->setSrc(path.c_str());
    file->setCCCId("Night & Day");
    OCIO::ConstCPUProcessorRcPtr cpu = OCIO::Config::CreateRaw()->getProcessor(file)->getDefaultCPUProcessor();
    float rgb[3] = {0.5f, 0.5f, 0.5f};
    cpu->applyRGB(rgb);
    const std::array<double, 3> want = applyCdl(sample(), {0.5, 0.5, 0.5});
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(rgb[i], want[i], 1e-5) << i;
    }
    const std::vector<std::uint8_t> anonymous = writeCdl(sample(), "", "", "", "");
    EXPECT_EQ(std::string(anonymous.begin(), anonymous.end()).find(" id="), std::string::npos);
}

// Both spellings of the saturation node are read.
TEST(CdlFilesTest, ReadsSatNodeInEitherSpelling)
{
    const std::string sop = "<SOPNode><Slope>1 1 1</Slope><Offset>0 0 0</Offset><Power>1 1 1</Power></SOPNode>";
    struct Case {
        std::string sat;
        float expected;
    };
    for (const Case& c : std::vector<Case>{{"<SatNode><Saturation>1.1</Saturation></SatNode>", 1.1f},
                                           {"<SATNode><Saturation>1.1</Saturation></SATNode>", 1.1f},
                                           {"<cdl:SATNode><cdl:Saturation>0.7</cdl:Saturation></cdl:SATNode>", 0.7f},
                                           {"<SATNode/>", 1.0f},
                                           {"", 1.0f}}) {
        const std::string text = "<ColorCorrection id=\"a\">" + sop + c.sat + "</ColorCorrection>";
        EXPECT_EQ(readCdl(text.data(), text.size()).saturation, c.expected) << c.sat;
    }
}
