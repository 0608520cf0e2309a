/*
 * Pins down the arithmetic that fits an image into a target of another shape, either by adding
 * borders (box) or by cutting the source (crop). Tables of sizes go straight into calcBox and
 * calcCrop, next to results worked out by hand. The later tests go through boxFromParameters and
 * cropFromParameters, which take the source size and squeeze from the clip unless the decoder
 * parameters override them. Refusals arrive as a thrown ErrorValue.
 */
#include "DalvLib/Transform/Letterbox.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Sdk/DecoderParameters.h"
#include "DalvLib/StaticMetadata.h"

#include <gtest/gtest.h>

namespace DalvLib::Sdk {
namespace {

struct BoxCase {
    std::uint32_t sw, sh, tw, th;
    double ratio;
    Size box;
};

TEST(Letterbox, CalcBoxFitsTheWholeImageInsideTheTarget)
{
    // The ratio stretches the source width first: 2880 x 2160 at 2.0 counts as 5760 x 2160, so a
    // width of 1920 leaves 720 rows. Fractions are cut off, not rounded up: 1920 * 2160 / 4096 =
    // 1012.5 gives 1012.
    const std::vector<BoxCase> cases = {
        {3840, 2160, 1920, 1200, 1.0, {1920, 1080}}, {2880, 2160, 1920, 1080, 2.0, {1920, 720}},
        {4096, 2160, 1920, 1080, 1.0, {1920, 1012}}, {1080, 1920, 1920, 1080, 1.0, {607, 1080}},
        {1920, 1080, 3840, 2160, 1.0, {3840, 2160}},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.tw << "x" << c.th);
        const BoxResult r = calcBox(c.sw, c.sh, c.tw, c.th, c.ratio);
        EXPECT_EQ(r.first, (Size{c.tw, c.th}));
        EXPECT_EQ(r.second, c.box);
    }
}

struct CropCase {
    std::uint32_t sw, sh, tw, th;
    std::int32_t x, y;
    double ratio;
    std::optional<CropRect> crop;
};

TEST(Letterbox, CalcCropCentresTheTargetAspectOnTheOffsets)
{
    // A crop is measured in stored source pixels: 2160 rows at 16:9 need 3840 pixels, which a
    // ratio of 2.0 turns into 1920, and (2880 - 1920) / 2 = 480 is the left edge. Offsets are
    // added to the centring, as in 128 + 100 = 228.
    const std::vector<CropCase> cases = {
        {3840, 2160, 1920, 1200, 0, 0, 1.0, CropRect{3456, 2160, 192, 0}},
        {4096, 2160, 1920, 1080, 100, 50, 1.0, CropRect{3840, 2160, 228, 50}},
        {1920, 1080, 2048, 858, 0, 0, 1.0, CropRect{1920, 804, 0, 138}},
        {2880, 2160, 1920, 1080, 0, 0, 2.0, CropRect{1920, 2160, 480, 0}},
        {3840, 2160, 1920, 1080, 0, 0, 1.0, std::nullopt},
    };
    for (const CropCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.tw << "x" << c.th);
        EXPECT_EQ(calcCrop(c.sw, c.sh, c.tw, c.th, c.x, c.y, c.ratio), c.crop);
    }
}

TEST(Letterbox, ZeroSizesAndRatiosAreRefused)
{
    struct Case {
        std::uint32_t th;
        double ratio;
    };
    for (const Case c : {Case{0, 1.0}, Case{1080, 0.0}, Case{1080, -1.0}}) {
        try {
            calcBox(1920, 1080, 1920, c.th, c.ratio);
            FAIL() << "calcBox accepted a zero value";
        } catch (const ErrorValue& e) {
            EXPECT_EQ(e.code(), ResultCode::INVALID_VALUE);
            EXPECT_STREQ(e.message(), "calcBox: No zero values allowed");
        }
        try {
            calcCrop(1920, 1080, 1920, c.th, 0, 0, c.ratio);
            FAIL() << "calcCrop accepted a zero value";
        } catch (const ErrorValue& e) {
            EXPECT_EQ(e.code(), ResultCode::INVALID_VALUE);
            EXPECT_STREQ(e.message(), "calcCrop: No zero values allowed");
        }
    }
}

StaticMetadata clipOf(std::int64_t width, std::int64_t height, std::int64_t left, std::int64_t top)
{
    StaticMetadata m;
    m.imageSize.displayRect.width = width;
    m.imageSize.displayRect.height = height;
    m.imageSize.displayRect.left = left;
    m.imageSize.displayRect.top = top;
    return m;
}

TEST(Letterbox, ParametersOverrideTheClipsSizeAndSqueeze)
{
    StaticMetadata clip = clipOf(2880, 2160, 10, 20);
    clip.descriptiveMetadataSets.lensDevice.emplace();
    clip.descriptiveMetadataSets.lensDevice->lensSqueezeFactor = "2/1";
    UlvoRawDecoderParameters p;
    p.outputScaling = OutputScaling{1920, 1080};
    EXPECT_EQ(boxFromParameters(clip, p).second, (Size{1920, 720}));
    // The clip's left and top shift the centred crop: 10 is added to 480, while the full height is
    // used and leaves top at 20.
    EXPECT_EQ(cropFromParameters(clip, p), (CropRect{1920, 2160, 10 + 480, 20}));

    p.lensSqueezeOverride = 1.0f;
    // With the squeeze overridden to 1.0 this input crop already has the target's 16:9 shape, so
    // no crop is reported even though its offsets are not zero.
    p.inputCrop = InputCrop{3840, 2160, 100, 50};
    EXPECT_EQ(boxFromParameters(clip, p).second, (Size{1920, 1080}));
    EXPECT_EQ(cropFromParameters(clip, p), std::nullopt);

    UlvoRawDecoderParameters none;
    EXPECT_EQ(boxFromParameters(clipOf(1920, 1080, 0, 0), none).second, (Size{1920, 1080}));
}

TEST(Letterbox, ClipWithoutDisplaySizeOrWithAnImpossibleOneIsRefused)
{
    UlvoRawDecoderParameters p;
    // 1LL << 33 does not fit the 32-bit sizes calcBox takes; narrowed without a check it would
    // turn into 0.
    for (const StaticMetadata& clip : {clipOf(0, 0, 0, 0), clipOf(-1920, 1080, 0, 0), clipOf(1LL << 33, 1080, 0, 0)}) {
        try {
            boxFromParameters(clip, p);
            FAIL() << "accepted display width " << clip.imageSize.displayRect.width;
        } catch (const ErrorValue& e) {
            EXPECT_EQ(e.code(), ResultCode::INVALID_VALUE);
        }
    }
    // An input crop replaces the display size, so a clip that has none becomes usable.
    p.inputCrop = InputCrop{1920, 1080, 0, 0};
    EXPECT_EQ(boxFromParameters(clipOf(0, 0, 0, 0), p).second, (Size{1920, 1080}));
}

} // namespace
} // namespace DalvLib::Sdk
