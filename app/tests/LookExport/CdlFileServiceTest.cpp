/*
 * Exercises writing and reading of CDL files, both through the service's own round trip and
 * through outside tools. Written files are read back, linted as XML and, where the OpenColorIO
 * tools are installed, evaluated against a small CDL model kept here. The remaining tests cover
 * which correction is read from a file with two, what a caller and the log get for unreadable
 * input, and that a failed write leaves the folder as it was. Steps that need a tool run only when
 * it is found, so a pass on a bare machine proves less.
 */
#include "Core/LookExport/CdlFileService.h"

#include "LookExportTestSupport.h"
#include "Output/OutputTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace LookExportTesting;

namespace {

// ASC CDL v1.2 with Rec.709 luma, clamped as the ASC style does.
std::array<double, 3> applyCdl(const DalvLib::Sdk::Cdl& cdl, std::array<double, 3> rgb)
{
    // Slope and offset come first, then the clamp, then power. The clamp has to precede std::pow,
    // because a negative base with a fractional exponent gives NaN. A value of 0.8 with slope 1.5
    // and offset 0 reaches 1.2 and is held at 1.0.
    for (int c = 0; c < 3; ++c)
        rgb[c] = std::pow(std::clamp(rgb[c] * cdl.slope[c] + cdl.offset[c], 0.0, 1.0), double(cdl.power[c]));
    // Luma is taken from all three graded channels before the loop overwrites them. Saturation 0
    // then turns each channel into luma, and 1 leaves it unchanged.
    const double luma = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
    for (double& v : rgb)
        v = std::clamp(luma + cdl.saturation * (v - luma), 0.0, 1.0);
    return rgb;
}

// EXPECT_FLOAT_EQ allows four units in the last place, so the decimal text in the file must carry
// nearly full float precision for the round trip to pass.
void expectCdlNear(const DalvLib::Sdk::Cdl& a, const DalvLib::Sdk::Cdl& b)
{
    for (int c = 0; c < 3; ++c) {
        EXPECT_FLOAT_EQ(a.slope[c], b.slope[c]);
        EXPECT_FLOAT_EQ(a.offset[c], b.offset[c]);
        EXPECT_FLOAT_EQ(a.power[c], b.power[c]);
    }
    EXPECT_FLOAT_EQ(a.saturation, b.saturation);
}

// The two corrections differ in red slope (1.5 against 2) and saturation (0.5 against 1), so
// taking the wrong one, or mixing them, shows in either value.
const char* kTwoCorrections = R"(<?xml version="1.0" encoding="UTF-8"?>
<ColorDecisionList xmlns="urn:ASC:CDL:v1.01">
  <ColorDecision><ColorCorrection id="first"><SOPNode>
    <Slope>1.5 1 1</Slope><Offset>0 0 0</Offset><Power>1 1 1</Power></SOPNode>
    <SatNode><Saturation>0.5</Saturation></SatNode></ColorCorrection></ColorDecision>
  <ColorDecision><ColorCorrection id="second"><SOPNode>
    <Slope>2 2 2</Slope><Offset>0 0 0</Offset><Power>1 1 1</Power></SOPNode>
    <SatNode><Saturation>1</Saturation></SatNode></ColorCorrection></ColorDecision>
</ColorDecisionList>
)";

} // namespace

TEST(CdlFileService, WrittenFilesReadBackAndPassTheOracles)
{
    ScratchFolder folder;
    // The space and the non-ASCII letter put the file path, the XML encoding of the id and the
    // shell quoting to the test together.
    const QString path = folder.file("grade ü.cdl");
    writeFileBytes(path, QByteArray(4096, 'x'));
    const DalvLib::Sdk::Cdl cdl = sampleCdl();
    ASSERT_TRUE(CdlFileService::writeCdl(cdl, QStringLiteral("Dalvren Viewer"), QStringLiteral("Tonra4 clip"),
        QStringLiteral("Warm & <bright>"), path));
    // The earlier, longer file is replaced whole.
    const QByteArray text = fileBytes(path);
    EXPECT_FALSE(text.contains("xxxx"));
    EXPECT_TRUE(text.contains("Tonra4 clip"));
    const std::optional<DalvLib::Sdk::Cdl> back = CdlFileService::readCdl(path);
    ASSERT_TRUE(back.has_value());
    expectCdlNear(*back, cdl);
    if (hasTool("xmllint")) {
        const CommandResult lint = runCommand("xmllint --noout " + shellQuoted(path.toStdString()));
        EXPECT_EQ(lint.exitCode, 0) << lint.output;
    }
    // The correction carries the file's base name as its id.
    EXPECT_TRUE(text.contains("<ColorCorrection id=\"grade ü\">")) << text.toStdString();
    if (hasTool("xmllint")) {
        // local-name() matches the element whether or not it sits in a default namespace, where a
        // plain XPath name would find nothing. string() prints the decoded attribute value.
        const CommandResult id = runCommand("xmllint --xpath 'string(//*[local-name()=\"ColorCorrection\"]/@id)' "
            + shellQuoted(path.toStdString()));
        EXPECT_EQ(id.exitCode, 0) << id.output;
        // xmllint ends its output with a newline, hence the trim before comparing.
        EXPECT_EQ(QString::fromStdString(id.output).trimmed(), QStringLiteral("grade ü"));
    }
    if (hasTool("ociocheck")) {
        // OpenColorIO selects the correction of a .cdl by its id, as a config's file transform does.
        const QString config = folder.file("check.ocio");
        // The graded colour space refers to the written file by path and id, so the config holds
        // together only if the id in the file equals the one given here.
        writeFileBytes(config, QByteArray("ocio_profile_version: 2\nsearch_path: \".\"\nroles: {default: raw, scene_linear: raw}\n"
                                          "file_rules:\n  - !<Rule> {name: Default, colorspace: raw}\n"
                                          "displays:\n  d:\n    - !<View> {name: v, colorspace: raw}\n"
                                          "colorspaces:\n  - !<ColorSpace> {name: raw}\n"
                                          "  - !<ColorSpace>\n    name: graded\n"
                                          "    from_scene_reference: !<FileTransform> {src: \"")
            + path.toUtf8() + "\", cccid: \"grade ü\"}\n");
        const CommandResult check = runCommand("ociocheck --iconfig " + shellQuoted(config.toStdString()));
        EXPECT_EQ(check.exitCode, 0) << check.output;
        // An error that is merely printed, with exit code zero, has to fail the test too.
        EXPECT_EQ(check.output.find("error"), std::string::npos) << check.output;
    }
    // Skipping ends the test here, but the checks above have already run and their failures still
    // count.
    if (!hasTool("ociochecklut") || !hasTool("xmllint"))
        GTEST_SKIP() << "ociochecklut or xmllint is not installed";
    // OpenColorIO reads a .cdl only with a correction id, which ociochecklut cannot pass; it reads the
    // file's one ColorCorrection as a .cc file.
    const QString cc = folder.file("grade.cc");
    const CommandResult extract = runCommand("xmllint --xpath '//*[local-name()=\"ColorCorrection\"]' "
        + shellQuoted(path.toStdString()) + " > " + shellQuoted(cc.toStdString()));
    ASSERT_EQ(extract.exitCode, 0) << extract.output;
    // Points that stay inside 0..1 throughout: OpenColorIO's default style does not clamp.
    for (const std::array<double, 3>& rgb : std::vector<std::array<double, 3>>{{0.2, 0.5, 0.8}, {0.6, 0.3, 0.1}}) {
        const std::vector<double> out = checkLut(cc, rgb[0], rgb[1], rgb[2]);
        ASSERT_EQ(out.size(), 3u);
        const std::array<double, 3> expected = applyCdl(cdl, rgb);
        // The tolerance of 1e-4 leaves room for the tool's single-precision arithmetic and the
        // digits it prints.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(out[c], expected[c], 1e-4) << c;
    }
}

TEST(CdlFileService, ReadsTheFirstCorrection)
{
    ScratchFolder folder;
    const QString path = folder.file("two.cdl");
    writeFileBytes(path, kTwoCorrections);
    const std::optional<DalvLib::Sdk::Cdl> cdl = CdlFileService::readCdl(path);
    ASSERT_TRUE(cdl.has_value());
    EXPECT_FLOAT_EQ(cdl->slope[0], 1.5f);
    EXPECT_FLOAT_EQ(cdl->saturation, 0.5f);
}

// A missing file gives no value and no warning, whereas a file that exists but cannot be parsed
// gives no value and exactly one warning naming its path.
TEST(CdlFileService, UnreadableFilesGiveNone)
{
    ScratchFolder folder;
    {
        WarningCapture capture;
        EXPECT_FALSE(CdlFileService::readCdl(folder.file("missing.cdl")).has_value());
        EXPECT_TRUE(capture.warnings().isEmpty()) << capture.warnings().join('\n').toStdString();
    }
    for (const QByteArray& bytes : {QByteArray(), QByteArray("<ColorDecisionList>"), QByteArray("not xml at all")}) {
        const QString path = folder.file("bad.cdl");
        writeFileBytes(path, bytes);
        // A fresh capture for each input keeps the expected count at one.
        WarningCapture capture;
        EXPECT_FALSE(CdlFileService::readCdl(path).has_value()) << bytes.toStdString();
        ASSERT_EQ(capture.warnings().size(), 1);
        EXPECT_TRUE(capture.warnings().front().startsWith(QStringLiteral("CdlFileService: failed to parse CDL file \"") + path))
            << capture.warnings().front().toStdString();
    }
    // The reason is a sentence for the user.
    const QString path = folder.file("short.cdl");
    writeFileBytes(path,
        "<ColorCorrection id=\"a\"><SOPNode><Slope>1 2</Slope><Offset>0 0 0</Offset>"
        "<Power>1 1 1</Power></SOPNode></ColorCorrection>");
    QString reason;
    EXPECT_FALSE(CdlFileService::readCdl(path, &reason).has_value());
    EXPECT_EQ(reason, QStringLiteral("<Slope> must contain three numbers"));
    // Cleared so that the text from the previous failure cannot satisfy the check below.
    reason.clear();
    EXPECT_FALSE(CdlFileService::readCdl(folder.file("missing.cdl"), &reason).has_value());
    EXPECT_FALSE(reason.isEmpty());
}

TEST(CdlFileService, FailedWritesReportFalseAndKeepTheEarlierFile)
{
    ScratchFolder folder;
    const QString missing = folder.file("no/such/grade.cdl");
    {
        WarningCapture capture;
        EXPECT_FALSE(CdlFileService::writeCdl(sampleCdl(), {}, {}, {}, missing));
        ASSERT_EQ(capture.warnings().size(), 1);
        EXPECT_EQ(capture.warnings().front(),
            QStringLiteral("CdlFileService: failed to open CDL file for writing \"") + missing + QLatin1Char('"'));
    }
    // The failed write must not create the missing folders on its way.
    EXPECT_TRUE(folderEntries(folder.path()).empty());

    const QString path = folder.file("grade.cdl");
    writeFileBytes(path, "earlier");
    {
        // The limit is lower than the CDL text needs, so the file can be opened but not completed.
        // It ends with this block, before the earlier file is read back.
        const DalvLib::Testing::FileSizeLimit limit(64);
        WarningCapture capture;
        EXPECT_FALSE(CdlFileService::writeCdl(sampleCdl(), QStringLiteral("writer"), {}, {}, path));
        ASSERT_EQ(capture.warnings().size(), 1);
        EXPECT_EQ(capture.warnings().front(),
            QStringLiteral("CdlFileService: failed to write CDL file \"") + path + QLatin1Char('"'));
    }
    EXPECT_EQ(fileBytes(path), "earlier");
    // The folder listing also catches a partial or temporary file left beside the target.
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"grade.cdl"});
}
