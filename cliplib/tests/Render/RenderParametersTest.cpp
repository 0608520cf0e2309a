/*
 * Checks the rules that bring decoder parameters into the form and ranges the SDK accepts: fitting
 * the aspect, completing and checking constraints, repairing values and reading parameters from
 * JSON. It also checks the listing of render devices. Small builders make a clip, a parameter set
 * and a constraint set, and the tests then change the fields they are about. The fitting, checking
 * and repairing calls work in place, so a test fills an object, makes the call and reads the same
 * object again.
 */
#include "../Metadata/Sdk/LogCapture.h"
#include "../SampleMetadata.h"
#include "DalvLib/ErrorValue.h"
#include "DalvLib/JsonValidation.h"
#include "Transform/RenderDevices.h"
#include "Transform/RenderParameters.h"

#include <UlvoImageSdk/Platform.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace DalvLib::Sdk {
namespace {

// The rectangle is filled by position, with the height before the two zeros and the width last.
// The sample's lens device is removed first, so without a squeeze argument the clip has no lens
// data, whatever the sample holds.
StaticMetadata clipOfSize(std::int64_t width, std::int64_t height, const char* squeeze = nullptr)
{
    StaticMetadata m = Testing::sampleStaticMetadata();
    m.imageSize.displayRect = {"", height, 0, 0, width};
    m.descriptiveMetadataSets.lensDevice.reset();
    if (squeeze) {
        m.descriptiveMetadataSets.lensDevice.emplace();
        m.descriptiveMetadataSets.lensDevice->lensSqueezeFactor = squeeze;
    }
    return m;
}

RenderParameters::ClipMetadata clipOf(const StaticMetadata& m)
{
    // The lambda refers to m, which must outlive it. Without the explicit return type it would
    // return a copy of the metadata instead of a reference.
    return [&m]() -> const StaticMetadata& { return m; };
}

UlvoRawDecoderParameters fitted(FitAspectMode mode, std::uint32_t width, std::uint32_t height)
{
    UlvoRawDecoderParameters p;
    p.fitAspectMode = mode;
    p.outputScaling = OutputScaling{width, height};
    return p;
}

TEST(RenderParameters, FitAspectModesChangeCropOrOutputSize)
{
    struct Case {
        const char* what;
        StaticMetadata clip;
        FitAspectMode mode;
        OutputScaling request;
        std::optional<OutputScaling> output;
        std::optional<InputCrop> crop;
        std::optional<BoxResult> box;
    };
    // The clip's shape with the squeeze applied sets the numbers. 3840x2160 at width 1920 needs
    // 1080 lines, boxed in a canvas of 1200. Cropping to 1920:1200 keeps 2160 * 1.6 = 3456
    // columns, and the offset is (3840 - 3456) / 2 = 192. With a squeeze of 2, 2880 columns count
    // as 5760, so width 1920 gives 720 lines.
    const std::vector<Case> cases = {
        {"boxed into a taller target", clipOfSize(3840, 2160), FitAspectMode::Boxed, {1920, 1200},
         OutputScaling{1920, 1080}, std::nullopt, BoxResult{{1920, 1200}, {1920, 1080}}},
        {"cropped to the target aspect", clipOfSize(3840, 2160), FitAspectMode::Cropped, {1920, 1200},
         OutputScaling{1920, 1200}, InputCrop{3456, 2160, 192, 0}, std::nullopt},
        {"boxed with a 2x squeeze", clipOfSize(2880, 2160, "2/1"), FitAspectMode::Boxed, {1920, 1080},
         OutputScaling{1920, 720}, std::nullopt, BoxResult{{1920, 1080}, {1920, 720}}},
        {"none leaves everything", clipOfSize(3840, 2160), FitAspectMode::None, {1920, 1200},
         OutputScaling{1920, 1200}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        UlvoRawDecoderParameters p = fitted(c.mode, c.request.targetWidth, c.request.targetHeight);
        const std::optional<BoxResult> box = RenderParameters::applyFitAspect(clipOf(c.clip), p);
        EXPECT_EQ(box, c.box) << c.what;
        ASSERT_TRUE(p.outputScaling) << c.what;
        EXPECT_EQ(p.outputScaling->targetWidth, c.output->targetWidth) << c.what;
        EXPECT_EQ(p.outputScaling->targetHeight, c.output->targetHeight) << c.what;
        // ASSERT rather than EXPECT, because the block below reads p.inputCrop whenever the row
        // has a crop.
        ASSERT_EQ(p.inputCrop.has_value(), c.crop.has_value()) << c.what;
        if (c.crop) {
            EXPECT_EQ(p.inputCrop->displayWidthOverride, c.crop->displayWidthOverride);
            EXPECT_EQ(p.inputCrop->displayHeightOverride, c.crop->displayHeightOverride);
            EXPECT_EQ(p.inputCrop->displayXOffsetOverride, c.crop->displayXOffsetOverride);
            EXPECT_EQ(p.inputCrop->displayYOffsetOverride, c.crop->displayYOffsetOverride);
        }
    }
}

TEST(RenderParameters, ClipMetadataIsAskedForOnlyByBoxedAndCropped)
{
    // A callback that throws shows whether the metadata is asked for: with mode None, or with
    // nothing set, no error may appear.
    const RenderParameters::ClipMetadata noClip = []() -> const StaticMetadata& {
        DALV_THROW(INVALID_STATE, "No ClipSource set, yet.");
    };
    UlvoRawDecoderParameters none = fitted(FitAspectMode::None, 10, 10);
    EXPECT_NO_THROW(RenderParameters::applyFitAspect(noClip, none));
    UlvoRawDecoderParameters absent;
    EXPECT_NO_THROW(RenderParameters::applyFitAspect(noClip, absent));
    for (FitAspectMode mode : {FitAspectMode::Boxed, FitAspectMode::Cropped}) {
        UlvoRawDecoderParameters p = fitted(mode, 10, 10);
        try {
            // The callback's error has to reach the caller with its message unchanged. FAIL is
            // reached if the callback was not called or its error was swallowed.
            RenderParameters::applyFitAspect(noClip, p);
            FAIL();
        } catch (const ErrorValue& e) {
            EXPECT_STREQ(e.message(), "No ClipSource set, yet.");
        }
    }
}

TEST(RenderParameters, ClipSqueeze)
{
    EXPECT_FLOAT_EQ(RenderParameters::clipSqueeze(clipOfSize(10, 10)), 1.0f);
    EXPECT_FLOAT_EQ(RenderParameters::clipSqueeze(clipOfSize(10, 10, "3/2")), 1.5f);
    // Text that is no number is an error and does not fall back to the 1.0 of a clip without a
    // lens device.
    EXPECT_THROW(RenderParameters::clipSqueeze(clipOfSize(10, 10, "wide")), ErrorValue);
}

UlvoRawDecoderConstraints rawConstraints()
{
    UlvoRawDecoderConstraints k;
    // Ranges are written as default, minimum, maximum. The crop ranges have no default, so repair
    // can only clamp them, while the output size can fall back to 1920x1080.
    k.outputScaling.targetWidth = {1920, 640, 4096};
    k.outputScaling.targetHeight = {1080, 360, 2160};
    k.inputCrop.displayWidthOverride = {std::nullopt, 100, 4096};
    k.inputCrop.displayHeightOverride = {std::nullopt, 50, 2160};
    k.inputCrop.displayXOffsetOverride = {std::nullopt, 0, 1000};
    k.inputCrop.displayYOffsetOverride = {std::nullopt, 0, 500};
    k.colorTemperatureOverride = {5600, 2000, 11000};
    k.tintOverride = {0.0f, -10.0f, 10.0f};
    k.exposureIndexOverride = {800, 100, 6400};
    return k;
}

TEST(RenderParameters, LibraryConstraintsAndFitAspectRanges)
{
    const StaticMetadata wide = clipOfSize(3840, 2160, "3/2");
    UlvoRawDecoderConstraints k = rawConstraints();
    UlvoRawDecoderParameters plain;
    // The check also writes to the constraints: it fills in the lens squeeze range, with the
    // clip's 3/2 as default, and the fit aspect choices. rawConstraints sets neither of them.
    EXPECT_TRUE(RenderParameters::checkLibraryConstraints(wide, plain, k));
    ASSERT_TRUE(k.lensSqueezeOverride.defaultValue);
    EXPECT_FLOAT_EQ(*k.lensSqueezeOverride.defaultValue, 1.5f);
    EXPECT_FLOAT_EQ(k.lensSqueezeOverride.minValue, 0.5f);
    EXPECT_FLOAT_EQ(k.lensSqueezeOverride.maxValue, 2.0f);
    EXPECT_EQ(k.fitAspectMode.entries,
              (std::vector<FitAspectMode>{FitAspectMode::None, FitAspectMode::Boxed, FitAspectMode::Cropped}));
    EXPECT_EQ(k.fitAspectMode.defaultIdx, 0u);

    // Boxed into a wider canvas: the width may grow to 8192; the squeeze raises the minimum width.
    UlvoRawDecoderConstraints boxed = rawConstraints();
    EXPECT_TRUE(RenderParameters::checkLibraryConstraints(
        clipOfSize(2880, 2160, "2/1"), fitted(FitAspectMode::Boxed, 4000, 1080), boxed));
    EXPECT_EQ(boxed.outputScaling.targetWidth.maxValue, 8192u);
    EXPECT_EQ(boxed.outputScaling.targetHeight.maxValue, 2160u);
    // This equals the minimum of 640 times the squeeze of 2.
    EXPECT_EQ(boxed.outputScaling.targetWidth.minValue, 1280u);

    UlvoRawDecoderConstraints outside = rawConstraints();
    // 5000 exceeds the maximum of 4096, which mode None does not widen.
    EXPECT_FALSE(RenderParameters::checkLibraryConstraints(wide, fitted(FitAspectMode::None, 5000, 1000), outside));
}

TEST(RenderParameters, RepairKeepsTheAspectAtTheDefaultWidth)
{
    struct Case {
        OutputScaling in;
        OutputScaling out;
    };
    // 600 is below the minimum width: the default width 1920 with the aspect kept; a zero size has
    // no aspect and takes the default height; sizes inside their ranges stay.
    for (const Case& c : {Case{{600, 300}, {1920, 960}}, Case{{0, 500}, {1920, 1080}}, Case{{600, 0}, {1920, 1080}},
                          Case{{1280, 720}, {1280, 720}}, Case{{4000, 100}, {1920, 360}}}) {
        UlvoRawDecoderParameters p;
        p.outputScaling = c.in;
        // For 4000x100 the width is in range but the height is not. The default width with the
        // aspect kept gives 1920 * 100 / 4000 = 48 lines, which is raised to the minimum of 360,
        // so the aspect is lost there.
        RenderParameters::repair(p, rawConstraints());
        EXPECT_EQ(p.outputScaling->targetWidth, c.out.targetWidth) << c.in.targetWidth << "x" << c.in.targetHeight;
        EXPECT_EQ(p.outputScaling->targetHeight, c.out.targetHeight) << c.in.targetWidth << "x" << c.in.targetHeight;
    }
}

TEST(RenderParameters, RepairClampsWithoutDefaultsAndSaysSo)
{
    // The capture has to exist before repair runs, or the message would be missed.
    DalvLibTest::LogCapture log;
    UlvoRawDecoderConstraints k = rawConstraints();
    // Without a default width there is nothing to rescale to, so width and height are clamped
    // separately: 100x9000 becomes 640x2160 and the aspect is not kept.
    k.outputScaling.targetWidth.defaultValue.reset();
    UlvoRawDecoderParameters p;
    p.outputScaling = OutputScaling{100, 9000};
    // Colour temperature and tint go to the nearest limit although they have defaults: 1000
    // becomes 2000, not 5600.
    p.colorTemperatureOverride = 1000;
    p.tintOverride = 20.0f;
    // The order is width, height, x offset, y offset. The first three lie outside their ranges and
    // move to the nearest limit; 7 is in range and stays.
    p.inputCrop = InputCrop{5000, 10, 2000, 7};
    RenderParameters::repair(p, k);
    EXPECT_EQ(p.outputScaling->targetWidth, 640u);
    EXPECT_EQ(p.outputScaling->targetHeight, 2160u);
    EXPECT_EQ(*p.colorTemperatureOverride, 2000u);
    EXPECT_FLOAT_EQ(*p.tintOverride, 10.0f);
    // An override that was not set stays unset, although the constraints carry a default of 800.
    EXPECT_FALSE(p.exposureIndexOverride);
    EXPECT_EQ(p.inputCrop->displayWidthOverride, 4096u);
    EXPECT_EQ(p.inputCrop->displayHeightOverride, 50u);
    EXPECT_EQ(p.inputCrop->displayXOffsetOverride, 1000u);
    EXPECT_EQ(p.inputCrop->displayYOffsetOverride, 7u);
    const auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "[DalvLib] Missing scaling default values from SDK"),
              messages.end());
}

TEST(RenderParameters, RepairOfRawChoicesTuningAndPixelMask)
{
    UlvoRawDecoderConstraints k = rawConstraints();
    // VQD7HW is not offered, so repair takes the entry at defaultIdx, which is Proxy4x4 and not
    // the first one.
    k.debayer.mode.entries = {DebayerMode::VQD5SW, DebayerMode::Proxy4x4};
    k.debayer.mode.defaultIdx = 1;
    k.debayer.vqd5SwParams = Vqd5SwParamsConstraints{{10, 0, 100}, {20, 0, 100}, {30, 0, 100}};
    k.inputBinning.entries = {InputBinning::Bin2x2};
    k.userPixelMask.pixelCoordinate = {{std::nullopt, 0, 99}, {std::nullopt, 0, 49}};

    UlvoRawDecoderParameters p;
    p.debayer = Debayer{DebayerMode::VQD7HW, std::nullopt};
    p.inputBinning = InputBinning::Bin4x4;
    // Both limits are inclusive. x = 100 and y = 50 lie just outside, and those pixels are
    // dropped, not clamped; (99, 49) sits on both limits and stays. The remaining pixels keep
    // their order.
    p.userPixelMask = std::vector<PixelCoordinate>{{1, 2}, {100, 3}, {5, 50}, {99, 49}};
    p.textureGen1Override = TextureGen1Override{};
    RenderParameters::repair(p, k);
    EXPECT_EQ(p.debayer->mode, DebayerMode::Proxy4x4);
    // The fine tuning is filled from its defaults even though the mode chosen is Proxy4x4.
    ASSERT_TRUE(p.debayer->vqd5SwParams);
    EXPECT_EQ(p.debayer->vqd5SwParams->finetuneRed, 10u);
    EXPECT_EQ(p.debayer->vqd5SwParams->finetuneGreen, 20u);
    EXPECT_EQ(p.debayer->vqd5SwParams->finetuneBlue, 30u);
    EXPECT_EQ(*p.inputBinning, InputBinning::Bin2x2);
    ASSERT_EQ(p.userPixelMask->size(), 2u);
    EXPECT_EQ((*p.userPixelMask)[0].xPos, 1u);
    EXPECT_EQ((*p.userPixelMask)[1].xPos, 99u);
    // The SDK offers no texture group: the override goes.
    EXPECT_FALSE(p.textureGen1Override);
}

TEST(RenderParameters, RepairRefusesConstraintsOfTheOtherKind)
{
    UlvoRawDecoderParameters raw;
    UlvoCoreDecoderParameters core;
    try {
        // The call compiles with either kind of constraints, so a mismatch shows only at run time,
        // as an error that names the expected kind.
        RenderParameters::repair(raw, UlvoCoreDecoderConstraints{});
        FAIL();
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::INVALID_STATE);
        EXPECT_STREQ(e.message(), "Error fixing SDK parameters: constraints are no ULVORAW constraints");
    }
    try {
        RenderParameters::repair(core, UlvoRawDecoderConstraints{});
        FAIL();
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::INVALID_STATE);
        EXPECT_STREQ(e.message(), "Error fixing SDK parameters: constraints are no ULVOCORE constraints");
    }
    UlvoCoreDecoderConstraints k;
    k.proxyMode.entries = {UlvoCoreProxyMode::None, UlvoCoreProxyMode::HalfBase};
    core.proxyMode = UlvoCoreProxyMode::QuarterBase;
    RenderParameters::repair(core, k);
    // QuarterBase is not among the entries, so the first one, None, takes its place.
    EXPECT_EQ(*core.proxyMode, UlvoCoreProxyMode::None);
}

TEST(RenderParameters, SchemaViolationsMakeOneMessage)
{
    const std::string text = R"({"fitAspectMode": "none", "lensSqueezeOverride": 1.5, "applyFlip": 3})";
    std::vector<std::string> expected;
    // The expected messages come from the validator itself, so a change of wording there does not
    // break the test. At least two are needed to show that the readers do not stop at the first.
    JsonValidation::validate(text, "Parameters", SchemaType::Static, expected);
    ASSERT_GE(expected.size(), 2u);
    std::string joined;
    for (const std::string& m : expected) {
        // The last message ends with a newline as well, and the comparison below is exact.
        joined += m + "\n";
    }
    for (auto* read : {&RenderParameters::ulvoRawFromJson, &RenderParameters::ulvoCoreFromJson}) {
        try {
            read(text.data(), text.size());
            FAIL();
        } catch (const ErrorValue& e) {
            EXPECT_EQ(e.code(), ResultCode::INVALID_FORMAT);
            EXPECT_EQ(std::string(e.message()), joined);
        }
    }
    const std::string good = R"({"applyFlip": true})";
    const auto raw = RenderParameters::ulvoRawFromJson(good.data(), good.size());
    ASSERT_TRUE(raw->asUlvoRaw());
    EXPECT_EQ(raw->applyFlip, true);
    const std::string core = R"({"proxyMode": "halfBase"})";
    EXPECT_TRUE(RenderParameters::ulvoCoreFromJson(core.data(), core.size())->asUlvoCore());
}

TEST(RenderDevices, ListingPreferenceAndBestDevice)
{
    // The stand-in offers CPU and Metal; CUDA and OpenCL are not available.
    EXPECT_EQ(RenderDevices::preferredPlatform(), 3);
    // Here 1 stands for the CPU and 3 for Metal; 4 further down is CUDA.
    for (std::uint8_t platform : {std::uint8_t{1}, std::uint8_t{3}}) {
        std::ostringstream out;
        RenderDevices::listDevices(out, platform);
        const UlvoImageSdk::Types::UUID id =
            platform == 1 ? UlvoImageSdk::Platform::Cpu::platformId() : UlvoImageSdk::Platform::Metal::platformId();
        // Count and names are read from the device manager, so the listing is checked for format
        // and completeness without fixed device names.
        const std::uint32_t count = UlvoImageSdk::deviceManager().deviceCount(id);
        std::string expected = std::string("'") + (platform == 1 ? "cpu" : "metal") + "' platform has " +
                               std::to_string(count) + " available device(s):\n";
        for (std::uint32_t i = 0; i < count; ++i) {
            UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IDevice> device;
            ASSERT_TRUE(UlvoImageSdk::deviceManager().createDevice(id, i, device));
            expected += "Device[" + std::to_string(i) + "]: " + device->name() + "\n";
        }
        EXPECT_EQ(out.str(), expected);
        // The stand-in has one device per platform.
        EXPECT_EQ(RenderDevices::bestDeviceIndex(platform), 0);
    }
    std::ostringstream cuda;
    // A platform without devices still gets its heading line, whereas asking for the best device
    // of platform 0 throws.
    RenderDevices::listDevices(cuda, 4);
    EXPECT_EQ(cuda.str(), "'cuda' platform has 0 available device(s):\n");
    EXPECT_THROW(RenderDevices::bestDeviceIndex(0), ErrorValue);
}

} // namespace
} // namespace DalvLib::Sdk
