/*
 * Tests how the handler fills a settings model and its constraints from a clip, and how it has the
 * decoder check later changes. Most tests run against a fake adapter whose validator clamps values
 * to fixed limits, with a stub cache supplying the first frame's metadata. Initialising combines
 * the decoder's current parameters with that metadata; validation then either reports differences
 * or writes corrections into the model. The final test runs the same path with the real adapter
 * and cache on a generated clip.
 */
#include "BoundaryLayer/ClipSettingsModelHandler.h"
#include "BoundaryLayer/Caches/ClipCache.h"
#include "BoundaryLayer/Caches/ClipSourceCache.h"
#include "BoundaryLayer/ClipInfoFactory.h"
#include "BoundaryLayer/SdkAdapter.h"
#include "BoundaryTestSupport.h"
#include "Core/Clip/UlvoClipInfo.h"
#include "GatedSdkAdapter.h"
#include "Input/MxfClipSupport.h"
#include "Presentation/ClipSettings/ClipSettingsConstraints.h"
#include "Presentation/ClipSettings/ClipSettingsModel.h"
#include "StubClipCache.h"
#include "Utils/DalvQtErrorValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using BoundaryTesting::GatedSdkAdapter;
using BoundaryTesting::MessageLog;
using BoundaryTesting::StubClipCache;
using DalvLib::Sdk::DecoderConstraints;
using DalvLib::Sdk::DecoderParameters;
using DalvQt::ClipSettingsModelHandler;

const QString kPath = QStringLiteral("/clips/A002C001.mxf");

// The fake decoder: white balance within 2000..11000 K, exposure within 100..6400.
bool clampingValidator(DecoderParameters& p, DecoderConstraints& c)
{
    c.colorTemperatureOverride.minValue = 2000;
    c.colorTemperatureOverride.maxValue = 11000;
    c.exposureIndexOverride.minValue = 100;
    c.exposureIndexOverride.maxValue = 6400;
    // Far above the output sizes in these tests, so the caps expected from the handler come from
    // the crop or native size and not from this limit.
    c.outputScaling.targetWidth.maxValue = 10000;
    c.outputScaling.targetHeight.maxValue = 10000;
    bool valid = true;
    if (p.colorTemperatureOverride) {
        const std::uint32_t clamped = std::clamp<std::uint32_t>(*p.colorTemperatureOverride, 2000, 11000);
        valid = valid && clamped == *p.colorTemperatureOverride;
        p.colorTemperatureOverride = clamped;
    }
    if (p.exposureIndexOverride) {
        const std::uint32_t clamped = std::clamp<std::uint32_t>(*p.exposureIndexOverride, 100, 6400);
        valid = valid && clamped == *p.exposureIndexOverride;
        p.exposureIndexOverride = clamped;
    }
    return valid;
}

class ClipSettingsModelHandlerTest : public ::testing::Test {
protected:
    // The model starts with a known native size, because the first setCropSize fixes it and later
    // calls leave it alone. The output cap test depends on that.
    ClipSettingsModelHandlerTest()
    {
        // As for an opened clip: the first crop size is the native size.
        model.setCropSize(QSize(1920, 1080));
        adapter.validator = [this](DecoderParameters& p, DecoderConstraints& c) {
            // Cloned before the clamping, so it holds what the handler asked for and not what the
            // decoder made of it. A further validation overwrites it.
            validated = p.clone();
            return clampingValidator(p, c);
        };
    }

    // A raw clip whose decoder chose an output of 1920 x height and the given squeeze.
    void addClip(
        const DalvLib::Metadata::DisplayRect& rect, std::uint32_t height = 1080, std::optional<float> squeeze = {})
    {
        // These overrides (5600, 0.0, 800) differ on purpose from the first frame's values further
        // down (3200, 1.5, 1280), so a test can tell from the result which source the handler
        // used.
        auto current = std::make_unique<DalvLib::Sdk::UlvoRawDecoderParameters>();
        current->outputScaling = DalvLib::Sdk::OutputScaling{1920, height};
        current->lensSqueezeOverride = squeeze;
        current->colorTemperatureOverride = 5600;
        current->tintOverride = 0.0f;
        current->exposureIndexOverride = 800;
        adapter.current = std::move(current);
        DalvLib::StaticMetadata s;
        s.imageSize.displayRect = rect;
        DalvLib::DynamicMetadata first;
        first.sensorState.exposureIndex = 1280;
        first.whiteBalance.colorTemperature = 3200;
        first.whiteBalance.whiteBalanceTint = 1.5;
        cache.addClip(kPath, s, DalvLib::CodecFamily::UlvorawVrx, 3, first);
    }

    std::unique_ptr<IClipInfo> clipInfo(bool ignoresCameraSettings = false)
    {
        ClipDescription d;
        d.path = kPath;
        d.ignoresCameraSettings = ignoresCameraSettings;
        return std::make_unique<UlvoClipInfo>(d);
    }

    GatedSdkAdapter adapter;
    StubClipCache cache;
    // Declared after the adapter and the cache because it is built from their addresses: members
    // are constructed in this order and destroyed in reverse.
    ClipSettingsModelHandler handler{&adapter, &cache};
    std::unique_ptr<DecoderParameters> validated;
    ClipSettingsModel model;
    ClipSettingsConstraints constraints;
};

// One display rectangle with the result expected from it. The aspect ratio is text such as 16/9,
// and an empty squeeze counts as 1.
struct SqueezeCase {
    const char* name;
    const char* aspectRatio;
    std::int64_t width, height;
    std::optional<float> squeeze;
    // The correction on top of the metadata squeeze: the wanted ratio divided by the rectangle's
    // own ratio and by that squeeze. For 16/9 and 1440 x 1080 without a squeeze, 1.7778 / 1.3333 =
    // 1.3333; with a squeeze of 4/3 in the metadata, 1 is left.
    float k;
    // For an output width of 1920: 1080 divided by the whole squeeze, metadata times correction.
    // With 4/3 that is 810, whichever of the two supplies it.
    int outputHeight;
    const char* debug; // empty: none
    bool warned;
};

class ClipSettingsModelHandlerSqueezeTest : public ClipSettingsModelHandlerTest,
                                            public ::testing::WithParamInterface<SqueezeCase> { };

TEST_P(ClipSettingsModelHandlerSqueezeTest, TheDisplayRectangleCorrectsTheSqueeze)
{
    const SqueezeCase& c = GetParam();
    DalvLib::Metadata::DisplayRect rect;
    rect.aspectRatio = c.aspectRatio;
    rect.width = c.width;
    rect.height = c.height;
    addClip(rect, 1080, c.squeeze);
    const auto info = clipInfo();
    MessageLog log;
    handler.initClipSettings(info.get(), &model, &constraints);
    EXPECT_FLOAT_EQ(model.lensSqueezeCorrection(), c.k);
    EXPECT_EQ(model.outputSize().height(), c.outputHeight);
    // Stays null if the handler did not reach the validator, and the next line dereferences it.
    ASSERT_TRUE(validated);
    // The corrected height has to be in the request itself, not just set on the model afterwards.
    EXPECT_EQ(validated->outputScaling->targetHeight, static_cast<std::uint32_t>(c.outputHeight));
    if (*c.debug == '\0') {
        EXPECT_TRUE(log.debugs().isEmpty()) << log.debugs().join('\n').toStdString();
    } else {
        EXPECT_EQ(log.debugs(), QStringList{QString::fromLatin1(c.debug)});
    }
    EXPECT_EQ(log.warnings().size(), c.warned ? 1 : 0);
}

// Text that is no ratio, an empty ratio and a zero width leave the correction at 1 without a
// message. OutOfRange can be computed, 1.7778 / 0.5625 = 3.16, but is rejected: the correction
// stays 1 and one warning is logged.
INSTANTIATE_TEST_SUITE_P(Rectangles, ClipSettingsModelHandlerSqueezeTest,
    ::testing::Values(
        SqueezeCase{"Anamorphic", "16/9", 1440, 1080, {}, 4.0f / 3.0f, 810,
            "Lens squeeze from metadata 1 does not match the squeeze factor 1.33333 needed for the display "
            "rect aspect ratio; applying correction 1.33333",
            false},
        SqueezeCase{"Square", "16/9", 1920, 1080, {}, 1.0f, 1080, "", false},
        SqueezeCase{"MetadataAgrees", "16/9", 1440, 1080, 4.0f / 3.0f, 1.0f, 810, "", false},
        SqueezeCase{"Letters", "ab/cd", 1440, 1080, {}, 1.0f, 1080, "", false},
        SqueezeCase{"NoRatio", "", 1440, 1080, {}, 1.0f, 1080, "", false},
        SqueezeCase{"ZeroWidth", "16/9", 0, 1080, {}, 1.0f, 1080, "", false},
        SqueezeCase{"OutOfRange", "16/9", 1080, 1920, {}, 1.0f, 1080, "", true}),
    [](const ::testing::TestParamInfo<SqueezeCase>& info) { return std::string(info.param.name); });

// Exposure, white balance and tint come from the first frame's metadata here, not from the
// decoder's current parameters of 800, 5600 and 0.
TEST_F(ClipSettingsModelHandlerTest, TheFirstFrameGivesExposureAndWhiteBalance)
{
    addClip({});
    const auto info = clipInfo(false);
    handler.initClipSettings(info.get(), &model, &constraints);
    EXPECT_EQ(model.exposure(), std::optional<int>(1280));
    EXPECT_EQ(model.whiteBalance(), std::optional<int>(3200));
    EXPECT_EQ(model.tint(), std::optional<float>(1.5f));
    EXPECT_EQ(model.fitAspect(), ClipEnums::FitAspect::BOX);
    // Integer ranges are carried in a QSize, with the minimum as width and the maximum as height.
    EXPECT_EQ(constraints.whiteBalanceRange(), QSize(2000, 11000));
    EXPECT_EQ(constraints.exposureRange(), QSize(100, 6400));
}

// The flag affects white balance and tint, which fall back to the decoder's 5600 and 0.0. Exposure
// still comes from the first frame, hence 1280 and not 800.
TEST_F(ClipSettingsModelHandlerTest, IgnoredCameraSettingsKeepTheExposureNotTheWhiteBalance)
{
    addClip({});
    const auto info = clipInfo(true);
    handler.initClipSettings(info.get(), &model, &constraints);
    EXPECT_EQ(model.exposure(), std::optional<int>(1280));
    EXPECT_EQ(model.whiteBalance(), std::optional<int>(5600));
    EXPECT_EQ(model.tint(), std::optional<float>(0.0f));
}

TEST_F(ClipSettingsModelHandlerTest, TheDecodersCorrectionsOfTheFirstFrameReachTheModel)
{
    addClip({});
    // Replaces the metadata stored for the path by the call above, which is still needed because
    // it also gives the adapter its current parameters. Both new values exceed the fake decoder's
    // limits: 25600 has to become 6400 and 15000 has to become 11000.
    cache.addClip(kPath, {}, DalvLib::CodecFamily::UlvorawVrx, 3, [] {
        DalvLib::DynamicMetadata first;
        first.sensorState.exposureIndex = 25600;
        first.whiteBalance.colorTemperature = 15000;
        return first;
    }());
    const auto info = clipInfo();
    handler.initClipSettings(info.get(), &model, &constraints);
    EXPECT_EQ(model.exposure(), std::optional<int>(6400));
    EXPECT_EQ(model.whiteBalance(), std::optional<int>(11000));
}

// With no changes requested, the model's own values are validated. A correction still counts as
// success: the call returns true and lists the field as a pair of the model's value and the
// corrected one.
TEST_F(ClipSettingsModelHandlerTest, EmptyChangesListOnlyTheCorrections)
{
    model.setWhiteBalance(20000);
    PropertySnapshot::Difference constraintsDiff;
    PropertySnapshot::Difference modelDiff;
    ASSERT_TRUE(handler.validateChanges(&model, &constraints, {}, constraintsDiff, modelDiff));
    // Not a setting, so it is dropped before the keys are compared.
    modelDiff.remove(QStringLiteral("className"));
    ASSERT_EQ(modelDiff.keys(), QStringList{QStringLiteral("whiteBalance")});
    EXPECT_EQ(modelDiff.value(QStringLiteral("whiteBalance")).first, QVariant::fromValue(std::optional<int>(20000)));
    EXPECT_EQ(modelDiff.value(QStringLiteral("whiteBalance")).second, QVariant::fromValue(std::optional<int>(11000)));
    EXPECT_EQ(constraintsDiff.value(QStringLiteral("whiteBalanceRange")).second, QVariant(QSize(2000, 11000)));
    // The model passed in is not touched.
    EXPECT_EQ(model.whiteBalance(), std::optional<int>(20000));
}

// 1600 lies within the limits, so nothing is corrected, yet the requested change itself appears in
// the difference.
TEST_F(ClipSettingsModelHandlerTest, AnAcceptedChangeIsReported)
{
    PropertySnapshot::Difference constraintsDiff;
    PropertySnapshot::Difference modelDiff;
    const PropertySnapshot::Snapshot changes{
        {QStringLiteral("exposure"), QVariant::fromValue(std::optional<int>(1600))}};
    ASSERT_TRUE(handler.validateChanges(&model, &constraints, changes, constraintsDiff, modelDiff));
    modelDiff.remove(QStringLiteral("className"));
    ASSERT_EQ(modelDiff.keys(), QStringList{QStringLiteral("exposure")});
    EXPECT_EQ(modelDiff.value(QStringLiteral("exposure")).second, QVariant::fromValue(std::optional<int>(1600)));
}

TEST_F(ClipSettingsModelHandlerTest, ARefusedCandidateLeavesTheOutputsUntouched)
{
    // Stands for a decoder that cannot repair the parameters. The handler has to catch the
    // exception and turn it into a return value of false.
    adapter.validator = [](DecoderParameters&, DecoderConstraints&) -> bool {
        throw DalvQt::DalvQtErrorValue(DalvQt::Result(DalvQt::ErrorCode::INVALID_STATE, "no.", "x", 1, ""));
    };
    // The marker entries show that a refused call neither clears nor refills the maps.
    PropertySnapshot::Difference constraintsDiff{{QStringLiteral("kept"), {}}};
    PropertySnapshot::Difference modelDiff{{QStringLiteral("kept"), {}}};
    MessageLog log;
    EXPECT_FALSE(handler.validateChanges(&model, &constraints, {}, constraintsDiff, modelDiff));
    EXPECT_EQ(constraintsDiff.keys(), QStringList{QStringLiteral("kept")});
    EXPECT_EQ(modelDiff.keys(), QStringList{QStringLiteral("kept")});
    const PropertySnapshot::Snapshot before = PropertySnapshot::capture(&model);
    // False has two meanings for validateModel: nothing needed correcting, as in the next test, or
    // the decoder refused, as here. In both cases the model stays as it was.
    EXPECT_FALSE(handler.validateModel(&model, &constraints));
    EXPECT_EQ(PropertySnapshot::capture(&model), before);
    // One message from each of the two calls. The decoder's text and the handler's own are joined
    // without a space, hence "no.Validation" in the next check.
    ASSERT_EQ(log.debugs().size(), 2);
    EXPECT_TRUE(log.debugs()[0].contains(QStringLiteral("no.Validation could not auto-fix provided DecoderParameters")))
        << log.debugs()[0].toStdString();
}

TEST_F(ClipSettingsModelHandlerTest, ValidateModelReportsWhetherItCorrected)
{
    const PropertySnapshot::Snapshot before = PropertySnapshot::capture(&model);
    // The model's defaults (exposure 800, white balance 6900) are within the limits, so there is
    // nothing to correct. The constraints are filled all the same.
    EXPECT_FALSE(handler.validateModel(&model, &constraints));
    EXPECT_EQ(PropertySnapshot::capture(&model), before);
    EXPECT_EQ(constraints.whiteBalanceRange(), QSize(2000, 11000));

    model.setExposure(12800);
    EXPECT_TRUE(handler.validateModel(&model, &constraints));
    EXPECT_EQ(model.exposure(), std::optional<int>(6400));
}

// The cap is twice the crop: 2000 x 1000 gives 4000 x 2000. It is a limit stored in the
// constraints, so setting it does not count as a correction of the model.
TEST_F(ClipSettingsModelHandlerTest, TheOutputCapFollowsTheCropElseTheNativeSize)
{
    model.setCropSize(QSize(2000, 1000));
    EXPECT_FALSE(handler.validateModel(&model, &constraints));
    EXPECT_EQ(constraints.maxOutputSize(), QSize(4000, 2000));

    // A crop with a negative dimension: twice the native size (1920 x 1080).
    model.setCropSize(QSize(300, -1));
    handler.validateModel(&model, &constraints);
    EXPECT_EQ(constraints.maxOutputSize(), QSize(3840, 2160));

    PropertySnapshot::Difference constraintsDiff;
    PropertySnapshot::Difference modelDiff;
    // Starts with a cap of -1 x -1, so the computed cap shows up as a difference. The constraints
    // used above already hold 3840 x 2160 and would have no change to list.
    ClipSettingsConstraints fresh;
    ASSERT_TRUE(handler.validateChanges(&model, &fresh, {}, constraintsDiff, modelDiff));
    EXPECT_EQ(constraintsDiff.value(QStringLiteral("maxOutputSize")).second, QVariant(QSize(3840, 2160)));
}

// The real adapter over the image SDK stand-in, on a generated ULVORAW clip.
TEST(ClipSettingsModelHandlerEndToEndTest, ANewClipIsFilledAndAnOutOfRangeWhiteBalanceIsCorrected)
{
    BoundaryTesting::ensureCoreApplication();
    BoundaryTesting::ScratchFolder dir("settingsroad");
    // The space and the non-ASCII letter check that the path survives the conversion to a standard
    // string and back into the cache lookup.
    const QString path = dir.file(QStringLiteral("Aufnahme ö.mxf"));
    DalvLib::Testing::writeMxfClip(
        path.toStdString(), DalvLib::Testing::smallClip(DalvTools::SynthPicture::UlvoRaw, 0, 3, 3));
    DalvQt::ClipSourceCache sources;
    DalvQt::ClipCache cache(&sources);
    DalvQt::SdkAdapter adapter;
    const auto source = cache.getClipSource(path);
    ASSERT_TRUE(source);
    // The adapter needs its source before the handler asks it for parameters.
    adapter.setClipSource(source);
    DalvQt::ClipInfoFactory factory(&cache);
    const std::unique_ptr<IClipInfo> info(factory.createClipInfo(path));
    ASSERT_TRUE(info);
    ASSERT_TRUE(info->hasClipSettings());

    ClipSettingsModelHandler handler(&adapter, &cache);
    ClipSettingsModel model;
    ClipSettingsConstraints constraints;
    handler.initClipSettings(info.get(), &model, &constraints);
    ASSERT_TRUE(model.whiteBalance());
    const QSize range = constraints.whiteBalanceRange();
    // Rules out an unfilled range: the placeholder of -1 x -1 would fail here, since its width and
    // height are equal.
    ASSERT_LT(range.width(), range.height());
    EXPECT_GE(*model.whiteBalance(), range.width());
    EXPECT_LE(*model.whiteBalance(), range.height());
    EXPECT_EQ(model.outputSize(), QSize(64, 32));

    PropertySnapshot::Difference constraintsDiff;
    PropertySnapshot::Difference modelDiff;
    const int tooWarm = range.height() + 5000;
    const PropertySnapshot::Snapshot changes{
        {QStringLiteral("whiteBalance"), QVariant::fromValue(std::optional<int>(tooWarm))}};
    ASSERT_TRUE(handler.validateChanges(&model, &constraints, changes, constraintsDiff, modelDiff));
    ASSERT_TRUE(modelDiff.contains(QStringLiteral("whiteBalance")));
    // The first value is the one the model held before the request, not the rejected tooWarm, and
    // the second is the clamped result, here the upper end of the range.
    const auto [was, corrected] = modelDiff.value(QStringLiteral("whiteBalance"));
    EXPECT_EQ(was.value<std::optional<int>>(), model.whiteBalance());
    EXPECT_EQ(corrected.value<std::optional<int>>(), std::optional<int>(range.height()));
}

} // namespace
