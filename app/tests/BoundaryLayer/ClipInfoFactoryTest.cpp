/*
 * Checks how a clip's static metadata and codec family turn into the properties of a clip info.
 * Each test starts from the same raw metadata, changes the fields it is about, files the result
 * under a path in a stub cache and lets the factory build the info from there. No clip is opened.
 * Tables of cases cover the frame rate, name, colour space and camera rules; single tests cover
 * the codec families, frame sequences, frame lines and a path the cache does not know.
 */
#include "BoundaryLayer/ClipInfoFactory.h"
#include "BoundaryTestSupport.h"
#include "Core/Clip/IClipInfo.h"
#include "StubClipCache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using BoundaryTesting::MessageLog;
using BoundaryTesting::StubClipCache;
using DalvLib::CodecFamily;
using DalvQt::ClipInfoFactory;
namespace Types = DalvQt::Types;

// The common starting point: a 25 fps raw clip with a colour filter and Tonra4 colour. Tests rely
// on these values where they do not set their own, so a change here reaches many expectations.
DalvLib::StaticMetadata rawMetadata()
{
    DalvLib::StaticMetadata s;
    s.projectRate.timebase = "25";
    s.clipInfo.videoCodec = DalvLib::Metadata::VideoCodec::UlvorawVrx;
    s.clipInfo.clipStartFrameNumber = 1234;
    s.sensorDevice.colorFilterArrayLayout = DalvLib::Sdk::ColorFilterArrayLayout::RGGB;
    const auto tonra4 = DalvLib::Sdk::ColorSpace::gamvo4Tonra4();
    s.color.sceneColorEncoding = {tonra4.colorPrimaries, tonra4.whitePoint, tonra4.transferCurve};
    // Height comes first in this pair: the test of a raw clip expects an image size of 4096 by
    // 2160.
    s.imageSize.storedSize = {2160, 4096};
    s.imageSize.displayRect.width = 3840;
    s.imageSize.displayRect.height = 2160;
    return s;
}

class ClipInfoFactoryTest : public ::testing::Test {
protected:
    // The clip has to be in the stub cache before the factory is asked. The caller owns the
    // result, which is null for a family that gets no info. The 7 is the frame count that the info
    // later reports.
    std::unique_ptr<IClipInfo> create(const DalvLib::StaticMetadata& metadata,
        CodecFamily family = CodecFamily::UlvorawVrx, const QString& path = QStringLiteral("/clips/A001C003.mxf"))
    {
        cache.addClip(path, metadata, family, 7);
        return std::unique_ptr<IClipInfo>(factory.createClipInfo(path));
    }

    // Declared before the factory, which keeps a pointer to it, and so destroyed after it.
    StubClipCache cache;
    ClipInfoFactory factory{&cache};
};

TEST_F(ClipInfoFactoryTest, ARawClipIsDescribed)
{
    DalvLib::StaticMetadata s = rawMetadata();
    s.clipInfo.clipUMID = "umid";
    const auto info = create(s);
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->isProRes());
    EXPECT_TRUE(info->hasClipSettings());
    EXPECT_EQ(info->clipPath(), QStringLiteral("/clips/A001C003.mxf"));
    EXPECT_EQ(info->frameCount(), 7u);
    EXPECT_EQ(info->startFrameNumber(), 1234u);
    EXPECT_EQ(info->frameRate(), 25.0);
    EXPECT_EQ(info->imageSize(), QSize(4096, 2160));
    EXPECT_EQ(info->displayWindowSize(), QSize(3840, 2160));
    EXPECT_EQ(info->staticMetadata(), s);
    EXPECT_FALSE(info->hasFrameLines());
}

struct FrameRateCase {
    const char* timebase;
    double rate;
    const char* warning; // empty: none
};

class ClipInfoFactoryFrameRateTest : public ClipInfoFactoryTest,
                                     public ::testing::WithParamInterface<FrameRateCase> { };

TEST_P(ClipInfoFactoryFrameRateTest, TheTimebaseGivesTheRate)
{
    DalvLib::StaticMetadata s = rawMetadata();
    s.projectRate.timebase = GetParam().timebase;
    // In place before the info is made and read after the rate was asked for, so a warning from
    // either step is caught.
    MessageLog log;
    const auto info = create(s);
    ASSERT_TRUE(info);
    EXPECT_DOUBLE_EQ(info->frameRate(), GetParam().rate);
    if (*GetParam().warning == '\0') {
        EXPECT_TRUE(log.warnings().isEmpty());
    } else {
        // Compares the whole list, so a second warning fails the test as much as a wrong text.
        EXPECT_EQ(log.warnings(), QStringList{QString::fromLatin1(GetParam().warning)});
    }
}

// Text after a number is ignored, so "25p" gives 25 and "24000/1001x" about 23.976. What cannot be
// parsed gives 0 and one warning. The "stod" at the end of two warnings is the exception text of
// GNU's standard library; another library may word it differently.
INSTANTIATE_TEST_SUITE_P(Timebases, ClipInfoFactoryFrameRateTest,
    ::testing::Values(FrameRateCase{"24000/1001", 24000.0 / 1001.0, ""}, FrameRateCase{"25", 25.0, ""},
        FrameRateCase{"25p", 25.0, ""}, FrameRateCase{"24000/1001x", 24000.0 / 1001.0, ""},
        FrameRateCase{"30/0", 0.0, "Invalid frame rate format: 30/0 - Division by zero in frame rate string"},
        FrameRateCase{"", 0.0, "Invalid frame rate format:  - Empty frame rate string"},
        FrameRateCase{"fps", 0.0, "Invalid frame rate format: fps - stod"},
        FrameRateCase{"24/x", 0.0, "Invalid frame rate format: 24/x - stod"}));

struct NameCase {
    // Without a value the metadata has no slate info at all; an empty string means slate info with
    // an empty clip name. Both must fall back to the file name.
    std::optional<std::string> slateName;
    const char* path;
    const char* name;
};

class ClipInfoFactoryNameTest : public ClipInfoFactoryTest, public ::testing::WithParamInterface<NameCase> { };

TEST_P(ClipInfoFactoryNameTest, TheSlateNameElseTheFileNameUpToItsFirstDot)
{
    DalvLib::StaticMetadata s = rawMetadata();
    if (GetParam().slateName) {
        s.descriptiveMetadataSets.slateInfo.emplace();
        s.descriptiveMetadataSets.slateInfo->clipName = *GetParam().slateName;
    }
    const auto info = create(s, CodecFamily::UlvorawVrx, QString::fromUtf8(GetParam().path));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->clipName(), QString::fromUtf8(GetParam().name));
}

// The name ends at the first dot, not the last: "clip.final.mov" gives "clip". The umlauts show
// that slate name and path are both taken as UTF-8.
INSTANTIATE_TEST_SUITE_P(Names, ClipInfoFactoryNameTest,
    ::testing::Values(NameCase{{}, "/clips/take12.mxf", "take12"}, NameCase{{}, "/clips/clip.final.mov", "clip"},
        NameCase{{}, "/clips/Aufnahme ä", "Aufnahme ä"},
        NameCase{std::string("Szene Ö"), "/clips/take12.mxf", "Szene Ö"},
        NameCase{std::string(), "/clips/take12.mxf", "take12"}));

// The two paths differ only in the width of the pattern, %07d against %08d, so nothing else can
// account for the different answers.
TEST_F(ClipInfoFactoryTest, OnlyASevenDigitPatternMakesAFrameSequence)
{
    const auto sequence = create(rawMetadata(), CodecFamily::UlvorawUncompressed, QStringLiteral("/seq/A_%07d.qrv"));
    const auto other = create(rawMetadata(), CodecFamily::UlvorawUncompressed, QStringLiteral("/seq/A_%08d.qrv"));
    ASSERT_TRUE(sequence && other);
    EXPECT_TRUE(sequence->isFrameSequence());
    EXPECT_FALSE(other->isFrameSequence());
}

struct ColorCase {
    CodecFamily family;
    std::optional<DalvLib::Sdk::ColorSpace> scene; // the scene encoding, or for ProRes the MXF colour space
    // The encoding that the clip info must report; the next field is the colour space it must
    // offer for viewing.
    Types::ColorSpace tonra;
    Types::ColorSpace viewer;
};

class ClipInfoFactoryColorTest : public ClipInfoFactoryTest, public ::testing::WithParamInterface<ColorCase> { };

TEST_P(ClipInfoFactoryColorTest, ColourSpacesByCodecFamily)
{
    const ColorCase& c = GetParam();
    DalvLib::StaticMetadata s = rawMetadata();
    // Clears the Tonra4 encoding of the common metadata, which would otherwise answer for the
    // cases that have no scene encoding.
    s.color.sceneColorEncoding = {};
    if (c.family == CodecFamily::ProRes) {
        s.clipInfo.videoCodec = DalvLib::Metadata::VideoCodec::AppleProRes422HQ;
        // Never read for ProRes.
        const auto tonra3 = DalvLib::Sdk::ColorSpace::gamvo3Tonra3();
        // A decoy: if the scene encoding were used, the info would report Tonra3, which neither
        // ProRes case expects.
        s.color.sceneColorEncoding = {tonra3.colorPrimaries, tonra3.whitePoint, tonra3.transferCurve};
        // Without a colour space the MXF metadata stays absent as a whole, so the factory must
        // cope with the missing optional.
        if (c.scene) {
            s.mxfMetadata.emplace();
            s.mxfMetadata->nativePictureEssenceDescriptor.colorSpace = *c.scene;
        }
    } else if (c.scene) {
        s.color.sceneColorEncoding = {c.scene->colorPrimaries, c.scene->whitePoint, c.scene->transferCurve};
    }
    const auto info = create(s, c.family);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->tonraEncoding(), c.tonra);
    EXPECT_EQ(info->defaultViewerColorSpace(), c.viewer);
}

using DalvLib::Sdk::ColorSpace;
// The viewer space does not simply follow the encoding. Tonra3 is viewed as Rec.709 while Tonra4
// stays as it is. With no known colour space, ProRes falls back to Rec.709 and the other family
// tested stays undefined. A raw clip in Rec.709 has a known encoding but no default viewer space.
INSTANTIATE_TEST_SUITE_P(Families, ClipInfoFactoryColorTest,
    ::testing::Values(ColorCase{CodecFamily::ProRes, {}, Types::CS_Undefined, Types::Video_REC709},
        ColorCase{CodecFamily::ProRes, ColorSpace::rec2020Bt1886(), Types::Video_REC2020, Types::Video_REC2020},
        ColorCase{CodecFamily::UlvorawVrx, ColorSpace::gamvo3Tonra3(), Types::Tonra_WideGamut_V3, Types::Video_REC709},
        ColorCase{
            CodecFamily::UlvocoreCbe, ColorSpace::gamvo4Tonra4(), Types::Tonra_WideGamut_V4, Types::Tonra_WideGamut_V4},
        ColorCase{
            CodecFamily::UlvorawUncompressed, ColorSpace::rec709Bt1886(), Types::Video_REC709, Types::CS_Undefined},
        ColorCase{CodecFamily::UlvocoreVbe, {}, Types::CS_Undefined, Types::CS_Undefined}));

struct CameraCase {
    DalvLib::Metadata::VideoCodec codec;
    DalvLib::Sdk::ColorFilterArrayLayout layout;
    bool ignores;
};

class ClipInfoFactoryCameraTest : public ClipInfoFactoryTest, public ::testing::WithParamInterface<CameraCase> { };

TEST_P(ClipInfoFactoryCameraTest, AMonochromeRawClipIgnoresCameraSettings)
{
    DalvLib::StaticMetadata s = rawMetadata();
    s.clipInfo.videoCodec = GetParam().codec;
    s.sensorDevice.colorFilterArrayLayout = GetParam().layout;
    // The family stays at the default for every case, so the answer has to come from the codec and
    // the filter layout in the metadata.
    const auto info = create(s);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->ignoresCameraSettings(), GetParam().ignores);
}

using DalvLib::Metadata::VideoCodec;
using DalvLib::Sdk::ColorFilterArrayLayout;
// Both conditions are needed: a raw codec and no colour filter. The third case fails the second
// condition, the last two fail the first.
INSTANTIATE_TEST_SUITE_P(Sensors, ClipInfoFactoryCameraTest,
    ::testing::Values(CameraCase{VideoCodec::UlvorawVrx, ColorFilterArrayLayout::None, true},
        CameraCase{VideoCodec::UlvorawUncompressed, ColorFilterArrayLayout::None, true},
        CameraCase{VideoCodec::UlvorawVrx, ColorFilterArrayLayout::RGGB, false},
        CameraCase{VideoCodec::AppleProRes4444, ColorFilterArrayLayout::None, false},
        CameraCase{VideoCodec::UlvocoreCbeStandardProfile, ColorFilterArrayLayout::None, false}));

TEST_F(ClipInfoFactoryTest, CodecFamiliesChooseTheKindAndFlags)
{
    struct Case {
        CodecFamily family;
        bool made, proRes, flagA, flagB;
    };
    // The last two families must give no info, so their flags are placeholders that are not
    // compared.
    for (const Case& c : {Case{CodecFamily::UlvorawUncompressed, true, false, false, false},
             Case{CodecFamily::UlvorawVrx, true, false, true, false},
             Case{CodecFamily::ProRes, true, true, false, false},
             Case{CodecFamily::UlvocoreCbe, true, false, false, true},
             Case{CodecFamily::UlvocoreVbe, true, false, false, true},
             Case{CodecFamily::Unknown, false, false, false, false},
             Case{CodecFamily::PixelImages, false, false, false, false}}) {
        // Adds the family's number to a failure message, since all cases share the same lines.
        SCOPED_TRACE(static_cast<int>(c.family));
        // The metadata names the same raw codec each time, so the kind and the flags must follow
        // the family given to the cache.
        const auto info = create(rawMetadata(), c.family);
        // Ends the test on a mismatch; after it, a null info can only be an expected one.
        ASSERT_EQ(info != nullptr, c.made);
        if (info) {
            EXPECT_EQ(info->isProRes(), c.proRes);
            EXPECT_EQ(info->codecFlagA(), c.flagA);
            EXPECT_EQ(info->codecFlagB(), c.flagB);
        }
    }
}

TEST_F(ClipInfoFactoryTest, AClipThatDidNotOpenHasNoInfo)
{
    // Nothing was added to the stub cache under this path.
    EXPECT_EQ(factory.createClipInfo(QStringLiteral("/clips/missing.mxf")), nullptr);
}

TEST_F(ClipInfoFactoryTest, FrameLinesAndANegativeStartFrame)
{
    DalvLib::StaticMetadata s = rawMetadata();
    // The reported start frame is unsigned, so -5 must become 0 and not wrap round to a huge
    // number.
    s.clipInfo.clipStartFrameNumber = -5;
    DalvLib::Metadata::FrameLine lines;
    DalvLib::Metadata::FrameLineRectangle wide;
    wide.framelineRectName = "2.39";
    wide.width = 3840;
    wide.height = 1606;
    wide.top = 277;
    // Has no name and sets left but not top, the reverse of the first rectangle. The expected
    // points (0, 277) and (10, 0) thus show that left becomes x, top becomes y, and an unset edge
    // counts as 0.
    DalvLib::Metadata::FrameLineRectangle unnamed;
    unnamed.width = 100;
    unnamed.height = 50;
    unnamed.left = 10;
    lines.framelineRect = {wide, unnamed};
    s.descriptiveMetadataSets.frameline = lines;
    const auto info = create(s);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->startFrameNumber(), 0u);
    ASSERT_TRUE(info->hasFrameLines());
    EXPECT_EQ(info->frameLines(),
        (QList<CropModel>{CropModel{QStringLiteral("2.39"), QSize(3840, 1606), QPoint(0, 277)},
            CropModel{QString(), QSize(100, 50), QPoint(10, 0)}}));
}

} // namespace
