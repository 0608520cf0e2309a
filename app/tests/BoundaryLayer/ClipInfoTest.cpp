/*
 * Checks the answers clip info objects give about a clip, and how they decide whether a rendered
 * frame belongs to it. The tests start from one shared description, change the fields they care
 * about, and build a ProRes or ULVO info from it. A table of cases then compares the capability
 * answers of the two kinds through their common interface. The last tests compare UMIDs and read
 * the debug log, where a mismatch has to leave both UMIDs in escaped form.
 */
#include "BoundaryTestSupport.h"
#include "Core/Clip/ProResClipInfo.h"
#include "Core/Clip/UlvoClipInfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using BoundaryTesting::MessageLog;
using DalvQt::Types::ColorSpace;

ClipDescription describe(ColorSpace tonra)
{
    ClipDescription d;
    d.name = QStringLiteral("A001C002");
    d.path = QStringLiteral("/clips/A001C002.mxf");
    d.frameCount = 48;
    d.startFrameNumber = 86400;
    d.tonraEncoding = tonra;
    d.defaultViewerColorSpace = DalvQt::Types::Video_REC709;
    d.storedSize = QSize(4096, 2160);
    d.displaySize = QSize(3840, 2160);
    d.frameRate = 25.0;
    // The explicit length 4 keeps the trailing zero byte. Built from the literal alone, the string
    // would stop at three bytes and equal the prefix that a later test expects to be a different
    // clip.
    d.staticMetadata.clipInfo.clipUMID = std::string("\x06\x0a\x2b\x00", 4);
    return d;
}

TEST(ClipInfoTest, GettersReturnTheDescription)
{
    ClipDescription d = describe(DalvQt::Types::Tonra_WideGamut_V3);
    // The offset 277 centres the frame line in the display height: (2160 - 1606) / 2 = 277.
    d.frameLines = {CropModel{QStringLiteral("2.39"), QSize(3840, 1606), QPoint(0, 277)}};
    const UlvoClipInfo info(d);
    EXPECT_EQ(info.clipName(), d.name);
    EXPECT_EQ(info.clipPath(), d.path);
    EXPECT_EQ(info.frameCount(), 48u);
    EXPECT_EQ(info.startFrameNumber(), 86400u);
    EXPECT_EQ(info.frameRate(), 25.0);
    EXPECT_EQ(info.tonraEncoding(), DalvQt::Types::Tonra_WideGamut_V3);
    EXPECT_EQ(info.defaultViewerColorSpace(), DalvQt::Types::Video_REC709);
    EXPECT_EQ(info.imageSize(), QSize(4096, 2160));
    EXPECT_EQ(info.displayWindowSize(), QSize(3840, 2160));
    EXPECT_TRUE(info.hasFrameLines());
    EXPECT_EQ(info.frameLines(), d.frameLines);
    EXPECT_EQ(info.staticMetadata(), d.staticMetadata);
    EXPECT_FALSE(info.ignoresCameraSettings());
}

// One row of the table: the inputs first, then the answers expected for them. Rows are filled by
// position, and most fields are bools, so a field added or moved here shifts values without a
// compile error.
struct CapabilityCase {
    const char* name;
    bool proRes;
    ColorSpace tonra;
    // Three states: empty when the description has no such flag, otherwise true or false. The
    // answers are plain bools, so empty and false both have to come out as false.
    std::optional<bool> vrx;
    std::optional<bool> core;
    bool sequence;
    // Expected answers.
    bool isFrameSequence, codecFlagA, codecFlagB, hasClipSettings, canChangeTonra, hasTonra;
};

class ClipInfoCapabilityTest : public ::testing::TestWithParam<CapabilityCase> { };

TEST_P(ClipInfoCapabilityTest, AnswersByKind)
{
    const CapabilityCase& c = GetParam();
    ClipDescription d = describe(c.tonra);
    d.codecFlagA = c.vrx;
    d.codecFlagB = c.core;
    d.frameSequence = c.sequence;
    // Held through the interface, so the calls below reach the answers of the concrete kind.
    std::unique_ptr<IClipInfo> info;
    if (c.proRes) {
        info = std::make_unique<ProResClipInfo>(d);
    } else {
        info = std::make_unique<UlvoClipInfo>(d);
    }
    EXPECT_EQ(info->isProRes(), c.proRes);
    EXPECT_EQ(info->isFrameSequence(), c.isFrameSequence);
    EXPECT_EQ(info->codecFlagA(), c.codecFlagA);
    EXPECT_EQ(info->codecFlagB(), c.codecFlagB);
    EXPECT_EQ(info->hasClipSettings(), c.hasClipSettings);
    EXPECT_EQ(info->canChangeTonra(), c.canChangeTonra);
    EXPECT_EQ(info->hasTonra(), c.hasTonra);
}

using namespace DalvQt::Types;
// For ProRes, sequence and codec flags change nothing, and hasTonra depends on the encoding: true
// for V3 and V4, false for Rec709 and undefined. The raw rows all have clip settings and a tonra,
// even with an undefined encoding, while canChangeTonra is true just for the V3 ones. The row name
// becomes part of the test name, so it must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Kinds, ClipInfoCapabilityTest,
    ::testing::Values(
        CapabilityCase{"ProResRec709", true, Video_REC709, {}, {}, false, false, false, false, false, false, false},
        CapabilityCase{
            "ProResTonra3", true, Tonra_WideGamut_V3, {}, {}, false, false, false, false, false, false, true},
        CapabilityCase{
            "ProResTonra4", true, Tonra_WideGamut_V4, {}, {}, false, false, false, false, false, false, true},
        CapabilityCase{
            "ProResFlagsIgnored", true, CS_Undefined, true, true, true, false, false, false, false, false, false},
        CapabilityCase{"PlainRaw", false, Tonra_WideGamut_V4, {}, {}, false, false, false, false, true, false, true},
        CapabilityCase{"VrxRaw", false, Tonra_WideGamut_V3, true, {}, false, false, true, false, true, true, true},
        CapabilityCase{"UlvoCore", false, Tonra_WideGamut_V4, {}, true, false, false, false, true, true, false, true},
        CapabilityCase{
            "FlagPresentButFalse", false, CS_Undefined, false, false, false, false, false, false, true, false, true},
        CapabilityCase{"FrameSequence", false, Tonra_WideGamut_V3, {}, {}, true, true, false, false, true, true, true}),
    [](const ::testing::TestParamInfo<CapabilityCase>& info) { return std::string(info.param.name); });

TEST(ClipInfoTest, WithoutFrameLinesThereAreNone)
{
    const ProResClipInfo info(describe(Video_REC709));
    EXPECT_FALSE(info.hasFrameLines());
    EXPECT_TRUE(info.frameLines().isEmpty());
}

TEST(ClipInfoTest, ASameClipFrameLogsNothing)
{
    const UlvoClipInfo info(describe(Tonra_WideGamut_V4));
    DalvLib::StaticMetadata rendered;
    rendered.clipInfo.clipUMID = std::string("\x06\x0a\x2b\x00", 4);
    MessageLog log;
    EXPECT_TRUE(info.isSameClip(rendered));
    EXPECT_TRUE(log.debugs().isEmpty());
}

// Two empty UMIDs count as equal, so a missing UMID on both sides is not taken for a change of
// clip.
TEST(ClipInfoTest, TwoClipsWithoutUmidAreTheSame)
{
    ClipDescription d = describe(Tonra_WideGamut_V4);
    d.staticMetadata.clipInfo.clipUMID.clear();
    const UlvoClipInfo info(d);
    EXPECT_TRUE(info.isSameClip(DalvLib::StaticMetadata{}));
}

TEST(ClipInfoTest, AnotherClipsFrameLogsBothUmids)
{
    const UlvoClipInfo info(describe(Tonra_WideGamut_V4));
    struct Case {
        std::string umid;
        QString logged;
    };
    // A prefix of the active UMID differs in length only.
    for (const Case& c :
        {Case{std::string("\x06\x0a\x2b", 3), QStringLiteral("\"\\x06\\n+\"")}, Case{"B", QStringLiteral("\"B\"")}}) {
        DalvLib::StaticMetadata rendered;
        rendered.clipInfo.clipUMID = c.umid;
        MessageLog log;
        EXPECT_FALSE(info.isSameClip(rendered));
        // Must stop the test on failure, because the next lines index both entries.
        ASSERT_EQ(log.debugs().size(), 2);
        EXPECT_EQ(log.debugs()[0], QStringLiteral("Active clip Umid:  \"\\x06\\n+\\x00\""));
        EXPECT_EQ(log.debugs()[1], QStringLiteral("Rendered clip Umid:  ") + c.logged);
    }
}

} // namespace
