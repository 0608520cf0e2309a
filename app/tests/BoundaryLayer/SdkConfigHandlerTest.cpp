/*
 * Checks the translation between ClipSettingsModel and the library's decoder parameters in both
 * directions, the filling of setting limits from decoder constraints, and the import of frame
 * lines. A few tests use a mocked adapter to check the order of reset and clip hand-over. The
 * translations are static: toDecoderParameters chooses the raw or core kind from the proxy mode
 * and returns new parameters, while the opposite direction writes into an object the caller owns.
 * Many tests therefore preset that object with other values, to tell a field that is cleared from
 * one that is left alone.
 */
#include "BoundaryLayer/SdkConfigHandler.h"
#include "BoundaryLayer/ISdkAdapter.h"
#include "Presentation/ClipSettings/ClipSettingsConstraints.h"
#include "Presentation/ClipSettings/ClipSettingsModel.h"

#include "FakeClipSource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QMutex>
#include <QStringList>

#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace DalvLib::Sdk;
using DalvQt::SdkConfigHandler;
using ::testing::InSequence;
using ::testing::Throw;

// Used as a plain mock, where a call without an expectation only prints a warning. A test that
// forbids a call has to say so with Times(0).
class MockSdkAdapter : public DalvQt::ISdkAdapter {
public:
    MOCK_METHOD(void, setClipSource, (std::shared_ptr<DalvLib::Input::IClipSource>), (override));
    MOCK_METHOD(std::unique_ptr<DecoderParameters>, currentDecoderParameters, (), (override));
    MOCK_METHOD(bool, validateDecoderParameters, (DecoderParameters&, DecoderConstraints&), (override));
    MOCK_METHOD(QString, clipName, (), (override));
    MOCK_METHOD(void, setDecoderParameters, (const DecoderParameters&), (override));
    MOCK_METHOD(std::unique_ptr<DecoderParameters>, lastDecoderParameters, (), (override));
    MOCK_METHOD(void, reset, (), (override));
    MOCK_METHOD(bool, isConfigured, (), (override));
    MOCK_METHOD(bool, isChainComplete, (), (override));
    MOCK_METHOD(void, setLookDescriptor, (const LookDescriptor&), (override));
    MOCK_METHOD(bool, validateLookDescriptor, (const LookDescriptor&), (override));
    MOCK_METHOD(void, clearLookDescriptor, (), (override));
    MOCK_METHOD(std::optional<LookDescriptor>, lookDescriptor, (), (override));
    MOCK_METHOD(void, staticMetadata, (DalvLib::StaticMetadata&), (override));
    MOCK_METHOD(void, lastImageMetadata, (DalvLib::StaticMetadata&), (override));
    MOCK_METHOD(LookDescriptor, inputMetadata, (), (override));
    MOCK_METHOD(std::optional<LookDescriptor>, loadLookFile, (const QString&), (override));
    MOCK_METHOD(bool, validateLookDescriptorOrReset, (const LookDescriptor&, LookConstraints&), (override));
    MOCK_METHOD(void, logChainState, (), (override));
    MOCK_METHOD(void, setAsyncErrorHandler, (std::shared_ptr<DalvLib::IAsyncErrorHandler>), (override));
    MOCK_METHOD(void, selectGpuDevice, (std::uint8_t, int, void*), (override));
    MOCK_METHOD(void, setTargetSink,
        (std::shared_ptr<DalvLib::Output::IClipSink>, std::shared_ptr<DalvLib::IMemAllocator>), (override));
    MOCK_METHOD(void, render, (std::uint64_t, std::uint64_t, std::int64_t, std::uint64_t), (override));
    MOCK_METHOD(void, stopRendering, (), (override));
    MOCK_METHOD(void, waitForRendering, (), (override));
};

// Debug lines of the "default" category while it lives.
class DefaultDebugLines {
public:
    // The handler applies to the whole process and the list is static, so only one of these should
    // live at a time.
    DefaultDebugLines() { mPrevious = qInstallMessageHandler(&collect); }
    ~DefaultDebugLines()
    {
        // Puts the former handler back before clearing, so no later message lands in the list and
        // the next test starts with an empty one.
        qInstallMessageHandler(mPrevious);
        lines().clear();
    }
    // Static because a Qt message handler is a plain function pointer and carries no object to
    // collect into.
    static QStringList& lines()
    {
        static QStringList collected;
        return collected;
    }

private:
    static void collect(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        // Everything else is dropped while this handler is installed, warnings included; nothing
        // is passed on to the former handler.
        if (type == QtDebugMsg && context.category != nullptr && std::string(context.category) == "default")
            lines() << message;
    }
    QtMessageHandler mPrevious;
};

std::shared_ptr<DalvLib::Input::IClipSource> someSource()
{
    return std::make_shared<DalvLib::Testing::FakeClipSource>("/clips/a.mxf", DalvLib::StaticMetadata{});
}

TEST(SdkConfigHandler, SetClipSourceResetsThenHandsOverTheSource)
{
    MockSdkAdapter adapter;
    SdkConfigHandler handler(&adapter, nullptr);
    const auto source = someSource();
    {
        // Expectations made while this object lives must be met in the order written. The block
        // ends before the call, which is enough, as the order is already fixed.
        InSequence order;
        EXPECT_CALL(adapter, reset());
        EXPECT_CALL(adapter, setClipSource(source));
    }
    handler.setClipSource(source);
}

TEST(SdkConfigHandler, SetClipSourceOfNothingOnlyResets)
{
    MockSdkAdapter adapter;
    SdkConfigHandler handler(&adapter, nullptr);
    // A null source still resets the adapter, so the former clip does not stay active, but null is
    // not handed on.
    EXPECT_CALL(adapter, reset());
    EXPECT_CALL(adapter, setClipSource).Times(0);
    handler.setClipSource(nullptr);
}

TEST(SdkConfigHandler, SetClipSourcePassesAdapterErrorsOn)
{
    MockSdkAdapter adapter;
    SdkConfigHandler handler(&adapter, nullptr);
    EXPECT_CALL(adapter, reset()).WillOnce(Throw(std::runtime_error("reset failed")));
    // A reset that throws must stop the hand-over, so the new source does not reach an adapter in
    // an unknown state.
    EXPECT_CALL(adapter, setClipSource).Times(0);
    EXPECT_THROW(handler.setClipSource(someSource()), std::runtime_error);

    // gmock tries the newest matching expectation first, so these take the place of the used-up
    // reset and of the ban on setClipSource above.
    EXPECT_CALL(adapter, reset());
    EXPECT_CALL(adapter, setClipSource).WillOnce(Throw(std::runtime_error("hand-over failed")));
    EXPECT_THROW(handler.setClipSource(someSource()), std::runtime_error);
}

// ---- model to parameters ----

TEST(SdkConfigHandler, ProxyModeChoosesTheKind)
{
    // No proxy mode is set, and that alone selects the raw kind.
    ClipSettingsModel model;
    model.setDebayer(ClipEnums::Debayer::VQD7HW);
    model.setTonra(ClipEnums::Tonra::TONRA4);
    model.setInputBinning(ClipEnums::InputBinning::TWO_X_TWO);
    model.setUvnr(0.5f);
    auto parameters = SdkConfigHandler::toDecoderParameters(&model);
    ASSERT_NE(parameters->asUlvoRaw(), nullptr);
    EXPECT_EQ(parameters->asUlvoCore(), nullptr);

    struct Case {
        ClipEnums::ProxyMode mode;
        std::optional<UlvoCoreProxyMode> expected;
    };
    // A set proxy mode selects the core kind, even the unknown value 7, which then leaves the
    // library's proxy mode empty. The raw settings made above are still in the model and must not
    // turn the result back into the raw kind.
    for (const Case& c : {Case{ClipEnums::ProxyMode::OFF, UlvoCoreProxyMode::None},
             Case{ClipEnums::ProxyMode::ON, UlvoCoreProxyMode::FullBase},
             Case{static_cast<ClipEnums::ProxyMode>(7), std::nullopt}}) {
        model.setProxyMode(c.mode);
        parameters = SdkConfigHandler::toDecoderParameters(&model);
        const UlvoCoreDecoderParameters* core = parameters->asUlvoCore();
        ASSERT_NE(core, nullptr);
        EXPECT_EQ(parameters->asUlvoRaw(), nullptr);
        EXPECT_EQ(core->proxyMode, c.expected);
    }
}

TEST(SdkConfigHandler, AllEmptyRawModelGivesTheRawKindWithOnlyCommonFields)
{
    ClipSettingsModel model;
    // Everything that could reach the common fields is set here by hand, so the expectations do
    // not rest on the model's defaults.
    model.setOrientation(ClipEnums::Orientation::NORMAL);
    model.setExposure(std::nullopt);
    model.setWhiteBalance(std::nullopt);
    model.setTint(std::nullopt);
    model.setCropSize(QSize(-1, -1));
    // One negative side is enough: with -1 by 5 there is no output scaling at all.
    model.setOutputSize(QSize(-1, 5));
    const auto parameters = SdkConfigHandler::toDecoderParameters(&model);
    const UlvoRawDecoderParameters* raw = parameters->asUlvoRaw();
    ASSERT_NE(raw, nullptr);
    EXPECT_FALSE(raw->debayer);
    EXPECT_FALSE(raw->textureGen1Override);
    EXPECT_FALSE(raw->transferCurveOverride);
    EXPECT_FALSE(raw->inputBinning);
    EXPECT_FALSE(raw->userPixelMask);
    EXPECT_FALSE(raw->inputCrop);
    EXPECT_FALSE(raw->outputScaling);
    // Compared with false because these are optional: NORMAL must be stored as an explicit false,
    // whereas EXPECT_FALSE would ask for an empty value.
    EXPECT_EQ(raw->applyFlip, false);
    EXPECT_EQ(raw->applyFlop, false);
    EXPECT_FALSE(raw->colorTemperatureOverride);
    EXPECT_FALSE(raw->tintOverride);
    EXPECT_FALSE(raw->exposureIndexOverride);
    EXPECT_FALSE(raw->lensSqueezeOverride);
    EXPECT_FALSE(raw->fitAspectMode);
}

TEST(SdkConfigHandler, EnumerationsMapToLibraryValues)
{
    struct DebayerCase {
        ClipEnums::Debayer value;
        std::optional<DebayerMode> mode;
    };
    // The cast 6 has no enumerator. Such a value must give no debayer, just as NOVALUE does,
    // instead of being passed on as a number.
    for (const DebayerCase& c : std::vector<DebayerCase>{{ClipEnums::Debayer::NOVALUE, std::nullopt},
             {ClipEnums::Debayer::VQD5HW, DebayerMode::VQD5HW}, {ClipEnums::Debayer::VQD5SW, DebayerMode::VQD5SW},
             {ClipEnums::Debayer::VQD7HW, DebayerMode::VQD7HW}, {ClipEnums::Debayer::VQD7SW, DebayerMode::VQD7SW},
             {ClipEnums::Debayer::PROXY4X4, DebayerMode::Proxy4x4},
             {static_cast<ClipEnums::Debayer>(6), std::nullopt}}) {
        ClipSettingsModel model;
        model.setDebayer(c.value);
        const auto parameters = SdkConfigHandler::toDecoderParameters(&model);
        const auto& debayer = parameters->asUlvoRaw()->debayer;
        // Reduces the optional block to its optional mode, so one comparison covers both a missing
        // block and a wrong mode.
        EXPECT_EQ(debayer ? std::optional<DebayerMode>(debayer->mode) : std::nullopt, c.mode) << int(c.value);
    }

    struct TonraCase {
        ClipEnums::Tonra value;
        std::optional<TransferCurve> curve;
    };
    // The cast 3 again checks that a number without an enumerator leaves the override empty.
    for (const TonraCase& c : std::vector<TonraCase>{{ClipEnums::Tonra::NOVALUE, std::nullopt},
             {ClipEnums::Tonra::TONRA3, TransferCurve::Tonra3}, {ClipEnums::Tonra::TONRA4, TransferCurve::Tonra4},
             {static_cast<ClipEnums::Tonra>(3), std::nullopt}}) {
        ClipSettingsModel model;
        model.setTonra(c.value);
        EXPECT_EQ(SdkConfigHandler::toDecoderParameters(&model)->asUlvoRaw()->transferCurveOverride, c.curve);
    }

    struct BinningCase {
        ClipEnums::InputBinning value;
        std::optional<InputBinning> binning;
    };
    for (const BinningCase& c : std::vector<BinningCase>{{ClipEnums::InputBinning::NOVALUE, std::nullopt},
             {ClipEnums::InputBinning::OFF, InputBinning::Off},
             {ClipEnums::InputBinning::TWO_X_TWO, InputBinning::Bin2x2},
             {ClipEnums::InputBinning::FOUR_X_FOUR, InputBinning::Bin4x4},
             {static_cast<ClipEnums::InputBinning>(4), std::nullopt}}) {
        ClipSettingsModel model;
        model.setInputBinning(c.value);
        EXPECT_EQ(SdkConfigHandler::toDecoderParameters(&model)->asUlvoRaw()->inputBinning, c.binning);
    }

    struct FitCase {
        ClipEnums::FitAspect value;
        std::optional<FitAspectMode> mode;
    };
    for (const FitCase& c : std::vector<FitCase>{{ClipEnums::FitAspect::NOVALUE, std::nullopt},
             {ClipEnums::FitAspect::BOX, FitAspectMode::Boxed}, {ClipEnums::FitAspect::CROP, FitAspectMode::Cropped}}) {
        ClipSettingsModel model;
        model.setFitAspect(c.value);
        EXPECT_EQ(SdkConfigHandler::toDecoderParameters(&model)->fitAspectMode, c.mode);
    }

    struct OrientationCase {
        ClipEnums::Orientation value;
        bool flip;
        bool flop;
    };
    // VFLIP sets flip, HFLIP sets flop and ROTATE180 sets both, so the two flags identify each
    // orientation and can be read back.
    for (const OrientationCase& c : std::vector<OrientationCase>{{ClipEnums::Orientation::NORMAL, false, false},
             {ClipEnums::Orientation::VFLIP, true, false}, {ClipEnums::Orientation::HFLIP, false, true},
             {ClipEnums::Orientation::ROTATE180, true, true}}) {
        ClipSettingsModel model;
        model.setOrientation(c.value);
        const auto parameters = SdkConfigHandler::toDecoderParameters(&model);
        EXPECT_EQ(parameters->applyFlip, c.flip);
        EXPECT_EQ(parameters->applyFlop, c.flop);
        ClipSettingsModel back;
        // Preset to a value that none of the cases uses, so a match below proves that the
        // orientation was written.
        back.setOrientation(ClipEnums::Orientation::NOVALUE);
        SdkConfigHandler::toClipSettingsModel(*parameters, &back);
        EXPECT_EQ(back.orientation(), c.value);
    }
}

TEST(SdkConfigHandler, UnexpectedOrientationWritesOneDebugLine)
{
    // Must exist before the translation, which writes the line.
    const DefaultDebugLines log;
    ClipSettingsModel model;
    model.setOrientation(ClipEnums::Orientation::NOVALUE);
    const auto parameters = SdkConfigHandler::toDecoderParameters(&model);
    // On an optional this asks for an empty value; a stored false would fail. Empty flags are what
    // lets NOVALUE be told from NORMAL on the way back.
    EXPECT_FALSE(parameters->applyFlip);
    EXPECT_FALSE(parameters->applyFlop);
    EXPECT_EQ(DefaultDebugLines::lines(),
        QStringList{QStringLiteral("Unexpected dalvqt orientation value ClipEnums::Orientation::NOVALUE")});

    ClipSettingsModel back;
    SdkConfigHandler::toClipSettingsModel(*parameters, &back);
    EXPECT_EQ(back.orientation(), ClipEnums::Orientation::NOVALUE);
}

TEST(SdkConfigHandler, NegativeCropDropsTheOffset)
{
    ClipSettingsModel model;
    // A negative size means that there is no crop, so no crop block is made and the offset of 100,
    // 50 has nowhere to go.
    model.setCropSize(QSize(-1, -1));
    model.setCropOffset(QPoint(100, 50));
    const auto parameters = SdkConfigHandler::toDecoderParameters(&model);
    EXPECT_FALSE(parameters->inputCrop);
    ClipSettingsModel back;
    // Preset so that the expected 0, 0 proves that a missing crop overwrites the offset and does
    // not just leave it.
    back.setCropOffset(QPoint(7, 7));
    SdkConfigHandler::toClipSettingsModel(*parameters, &back);
    EXPECT_EQ(back.cropSize(), QSize(-1, -1));
    EXPECT_EQ(back.cropOffset(), QPoint(0, 0));
}

TEST(SdkConfigHandler, FineTunesOnlyWhenAllThreeAreSet)
{
    ClipSettingsModel model;
    model.setDebayer(ClipEnums::Debayer::VQD5SW);
    // Red and blue without green: the mode is still passed on, but the fine tunes are left out
    // altogether instead of being filled up.
    model.setFineTuneRed(10);
    model.setFineTuneBlue(3);
    auto parameters = SdkConfigHandler::toDecoderParameters(&model);
    ASSERT_TRUE(parameters->asUlvoRaw()->debayer);
    EXPECT_EQ(parameters->asUlvoRaw()->debayer->mode, DebayerMode::VQD5SW);
    EXPECT_FALSE(parameters->asUlvoRaw()->debayer->vqd5SwParams);

    // Whatever the mode, once all three are there.
    model.setDebayer(ClipEnums::Debayer::VQD7HW);
    // Zero counts as set: what matters is that a value is present, so 10, 0 and 3 now go through
    // together.
    model.setFineTuneGreen(0);
    parameters = SdkConfigHandler::toDecoderParameters(&model);
    const auto& fineTunes = parameters->asUlvoRaw()->debayer->vqd5SwParams;
    ASSERT_TRUE(fineTunes);
    EXPECT_EQ(fineTunes->finetuneRed, 10u);
    EXPECT_EQ(fineTunes->finetuneGreen, 0u);
    EXPECT_EQ(fineTunes->finetuneBlue, 3u);

    // No debayer, no fine tunes.
    model.setDebayer(ClipEnums::Debayer::NOVALUE);
    EXPECT_FALSE(SdkConfigHandler::toDecoderParameters(&model)->asUlvoRaw()->debayer);
}

TEST(SdkConfigHandler, TextureOverrideHoldsOnlyWhatIsSet)
{
    ClipSettingsModel model;
    // A single texture setting is enough to create the override block; the ones that are not set
    // stay empty in it instead of becoming zero.
    model.setUvnr(0.5f);
    const auto parameters = SdkConfigHandler::toDecoderParameters(&model);
    const auto& texture = parameters->asUlvoRaw()->textureGen1Override;
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->noiseReductionStrengthOverride, 0.5f);
    EXPECT_FALSE(texture->noiseReductionModeOverride);
    EXPECT_FALSE(texture->sharpnessOverride);
    EXPECT_FALSE(texture->detailOverride);

    ClipSettingsModel back;
    // Presets that the translation must clear, since the block holds neither sharpness nor a noise
    // reduction mode.
    back.setSharpness(0.3f);
    back.setNoiseReduction(true);
    SdkConfigHandler::toClipSettingsModel(*parameters, &back);
    EXPECT_FALSE(back.sharpness());
    EXPECT_FALSE(back.detail());
    EXPECT_FALSE(back.noiseReduction());
    EXPECT_EQ(back.uvnr(), 0.5f);

    struct Case {
        std::optional<bool> noiseReduction;
        std::optional<NoiseReductionMode> mode;
    };
    // False is a setting of its own: it creates the texture block with the mode Off, unlike an
    // empty value, which leaves the mode empty.
    for (const Case& c : {Case{true, NoiseReductionMode::UVNR1}, Case{false, NoiseReductionMode::Off}}) {
        ClipSettingsModel m;
        m.setNoiseReduction(c.noiseReduction);
        EXPECT_EQ(
            SdkConfigHandler::toDecoderParameters(&m)->asUlvoRaw()->textureGen1Override->noiseReductionModeOverride,
            c.mode);
    }
}

// ---- parameters to model ----

TEST(SdkConfigHandler, LibraryValuesWithoutCounterpartBecomeNovalue)
{
    UlvoRawDecoderParameters raw;
    // The number 5 stands for a mode the model does not know.
    raw.debayer = Debayer{static_cast<DebayerMode>(5), std::nullopt};
    // A curve the library has and the model cannot express, so it must read back as NOVALUE.
    raw.transferCurveOverride = TransferCurve::PQ;
    raw.inputBinning = static_cast<InputBinning>(3);
    raw.fitAspectMode = FitAspectMode::None;
    raw.applyFlip = true;
    // UVNR2 reads back as plain true. As true is translated to UVNR1, this mode does not survive a
    // trip through the model.
    raw.textureGen1Override = TextureGen1Override{NoiseReductionMode::UVNR2, std::nullopt, 0.25f, std::nullopt};
    ClipSettingsModel model;
    // Each field starts with a real value, so NOVALUE afterwards shows that it was overwritten.
    model.setDebayer(ClipEnums::Debayer::VQD5HW);
    model.setTonra(ClipEnums::Tonra::TONRA3);
    model.setInputBinning(ClipEnums::InputBinning::OFF);
    model.setFitAspect(ClipEnums::FitAspect::BOX);
    SdkConfigHandler::toClipSettingsModel(raw, &model);
    EXPECT_EQ(model.debayer(), ClipEnums::Debayer::NOVALUE);
    EXPECT_EQ(model.tonra(), ClipEnums::Tonra::NOVALUE);
    EXPECT_EQ(model.inputBinning(), ClipEnums::InputBinning::NOVALUE);
    EXPECT_EQ(model.fitAspect(), ClipEnums::FitAspect::NOVALUE);
    // Flip without flop is no known orientation.
    EXPECT_EQ(model.orientation(), ClipEnums::Orientation::NOVALUE);
    EXPECT_EQ(model.noiseReduction(), true);
    EXPECT_EQ(model.sharpness(), 0.25f);

    UlvoCoreDecoderParameters core;
    // The model's ON stands for FullBase alone. The two smaller modes become NOVALUE and replace
    // the ON that is set again in each round.
    for (const auto mode : {UlvoCoreProxyMode::HalfBase, UlvoCoreProxyMode::QuarterBase}) {
        core.proxyMode = mode;
        model.setProxyMode(ClipEnums::ProxyMode::ON);
        SdkConfigHandler::toClipSettingsModel(core, &model);
        EXPECT_EQ(model.proxyMode(), ClipEnums::ProxyMode::NOVALUE);
    }
}

TEST(SdkConfigHandler, EachKindLeavesTheOtherKindsSettings)
{
    ClipSettingsModel model;
    model.setProxyMode(ClipEnums::ProxyMode::ON);
    // Raw parameters leave the proxy mode alone. The model therefore still says ON, and
    // translating it again would give the core kind.
    SdkConfigHandler::toClipSettingsModel(UlvoRawDecoderParameters{}, &model);
    EXPECT_EQ(model.proxyMode(), ClipEnums::ProxyMode::ON);

    model.setDebayer(ClipEnums::Debayer::VQD7SW);
    model.setTonra(ClipEnums::Tonra::TONRA4);
    model.setFineTuneRed(4);
    model.setUvnr(0.75f);
    model.setInputBinning(ClipEnums::InputBinning::FOUR_X_FOUR);
    SdkConfigHandler::toClipSettingsModel(UlvoCoreDecoderParameters{}, &model);
    // The core kind owns this field, so its empty proxy mode replaces ON with NOVALUE, while the
    // raw settings below stay as they were.
    EXPECT_EQ(model.proxyMode(), ClipEnums::ProxyMode::NOVALUE);
    EXPECT_EQ(model.debayer(), ClipEnums::Debayer::VQD7SW);
    EXPECT_EQ(model.tonra(), ClipEnums::Tonra::TONRA4);
    EXPECT_EQ(model.fineTuneRed(), 4);
    EXPECT_EQ(model.uvnr(), 0.75f);
    EXPECT_EQ(model.inputBinning(), ClipEnums::InputBinning::FOUR_X_FOUR);

    // A null model must be accepted and do nothing.
    SdkConfigHandler::toClipSettingsModel(UlvoCoreDecoderParameters{}, nullptr);
}

// Every setting survives the trip through the parameters and back, except what the rules drop.
TEST(SdkConfigHandler, ModelsRoundTripThroughParameters)
{
    struct Case {
        const char* name;
        std::function<void(ClipSettingsModel&)> set;
    };
    // Each case starts from a new model, so settings it does not name keep the model's defaults
    // and are compared as well.
    const std::vector<Case> cases{
        {"raw, all NOVALUE and empty",
            [](ClipSettingsModel& m) {
                m.setOrientation(ClipEnums::Orientation::NOVALUE);
                m.setExposure(std::nullopt);
                m.setWhiteBalance(std::nullopt);
                m.setTint(std::nullopt);
                // A negative crop size drops the offset, which is why the offset is not compared
                // for cases like this one.
                m.setCropSize(QSize(-1, -1));
                m.setOutputSize(QSize(-1, -1));
            }},
        {"raw, every setting",
            [](ClipSettingsModel& m) {
                m.setTonra(ClipEnums::Tonra::TONRA3);
                m.setExposure(1280);
                m.setWhiteBalance(5600);
                m.setTint(-3.25f);
                m.setOrientation(ClipEnums::Orientation::HFLIP);
                m.setNoiseReduction(true);
                m.setUvnr(0.4f);
                m.setInputBinning(ClipEnums::InputBinning::TWO_X_TWO);
                // The fine tunes survive only because all three are set below; with one missing,
                // none would come back.
                m.setDebayer(ClipEnums::Debayer::VQD5SW);
                m.setFineTuneRed(1);
                m.setFineTuneGreen(2);
                m.setFineTuneBlue(3);
                m.setCropSize(QSize(4096, 2160));
                m.setCropOffset(QPoint(32, 16));
                m.setOutputSize(QSize(1920, 1080));
                m.setLensSqueeze(1.8f);
                m.setFitAspect(ClipEnums::FitAspect::CROP);
                m.setSharpness(0.6f);
                m.setDetail(0.1f);
            }},
        {"raw, zero crop and proxy debayer",
            [](ClipSettingsModel& m) {
                // Zero is a valid size and must come back as zero; only negative sizes mean that
                // there is none.
                m.setCropSize(QSize(0, 0));
                m.setOutputSize(QSize(0, 0));
                m.setDebayer(ClipEnums::Debayer::PROXY4X4);
                // Must come back as false and not as empty, which works because false is stored as
                // the mode Off.
                m.setNoiseReduction(false);
                m.setOrientation(ClipEnums::Orientation::ROTATE180);
                m.setFitAspect(ClipEnums::FitAspect::BOX);
            }},
        {"core, proxy off",
            [](ClipSettingsModel& m) {
                m.setProxyMode(ClipEnums::ProxyMode::OFF);
                m.setCropSize(QSize(4096, 2160));
                m.setOrientation(ClipEnums::Orientation::VFLIP);
                m.setTint(std::nullopt);
            }},
        {"core, proxy on, no crop",
            [](ClipSettingsModel& m) {
                m.setProxyMode(ClipEnums::ProxyMode::ON);
                m.setCropSize(QSize(-1, -1));
                m.setExposure(std::nullopt);
                m.setLensSqueeze(1.0f);
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipSettingsModel source;
        c.set(source);
        const auto parameters = SdkConfigHandler::toDecoderParameters(&source);
        ClipSettingsModel back;
        // The other kind's settings are left as they are, so start from the source's.
        back.setProxyMode(source.proxyMode());
        SdkConfigHandler::toClipSettingsModel(*parameters, &back);
        EXPECT_EQ(back.tonra(), source.tonra());
        EXPECT_EQ(back.exposure(), source.exposure());
        EXPECT_EQ(back.whiteBalance(), source.whiteBalance());
        EXPECT_EQ(back.tint(), source.tint());
        EXPECT_EQ(back.orientation(), source.orientation());
        EXPECT_EQ(back.cropSize(), source.cropSize());
        EXPECT_EQ(back.outputSize(), source.outputSize());
        EXPECT_EQ(back.lensSqueeze(), source.lensSqueeze());
        EXPECT_EQ(back.fitAspect(), source.fitAspect());
        EXPECT_EQ(back.proxyMode(), source.proxyMode());
        // Without a crop the offset comes back as 0, 0 whatever the source held, so it is compared
        // only where a crop exists.
        if (source.cropSize().width() >= 0) {
            EXPECT_EQ(back.cropOffset(), source.cropOffset());
        }
        // NOVALUE means that the raw kind was used. Core parameters carry none of these settings,
        // so in the core cases the returned model could only show its own defaults.
        if (source.proxyMode() == ClipEnums::ProxyMode::NOVALUE) {
            EXPECT_EQ(back.debayer(), source.debayer());
            EXPECT_EQ(back.fineTuneRed(), source.fineTuneRed());
            EXPECT_EQ(back.fineTuneGreen(), source.fineTuneGreen());
            EXPECT_EQ(back.fineTuneBlue(), source.fineTuneBlue());
            EXPECT_EQ(back.noiseReduction(), source.noiseReduction());
            EXPECT_EQ(back.uvnr(), source.uvnr());
            EXPECT_EQ(back.sharpness(), source.sharpness());
            EXPECT_EQ(back.detail(), source.detail());
            EXPECT_EQ(back.inputBinning(), source.inputBinning());
        }
    }
}

// ---- constraints ----

TEST(SdkConfigHandler, RawConstraintsGiveOptionsAndRanges)
{
    UlvoRawDecoderConstraints raw;
    // BT1886 has no counterpart in the model. It becomes NOVALUE and keeps its place between the
    // two known curves.
    raw.transferCurveOverride.entries = {TransferCurve::Tonra3, TransferCurve::BT1886, TransferCurve::Tonra4};
    // Proxy4x4 is left out of the offered debayer options, although the model has a value for it
    // and translates it.
    raw.debayer.mode.entries = {DebayerMode::VQD5HW, DebayerMode::VQD5SW, DebayerMode::Proxy4x4};
    // The unknown binning 3 is handled like the unknown curve: it becomes NOVALUE at its place in
    // the list and is not skipped.
    raw.inputBinning.entries
        = {InputBinning::Off, InputBinning::Bin2x2, InputBinning::Bin4x4, static_cast<InputBinning>(3)};
    // Each block ends with the least and greatest value, in the order red, green, blue. The 5 in
    // front of the last one must not influence the range, which is 2 to 12.
    raw.debayer.vqd5SwParams = Vqd5SwParamsConstraints{{std::nullopt, 0, 10}, {std::nullopt, 1, 11}, {5u, 2, 12}};
    // After the empty mode block come the limits for uvnr, sharpness and detail, in that order;
    // they differ so that a mix-up would show.
    raw.textureGen1Override = TextureGen1OverrideConstraints{
        {}, {std::nullopt, 0.0f, 1.0f}, {std::nullopt, -1.0f, 1.0f}, {std::nullopt, 0.25f, 0.75f}};
    raw.colorTemperatureOverride = {std::nullopt, 1700, 10000};
    raw.tintOverride = {std::nullopt, -100.0f, 100.0f};
    raw.exposureIndexOverride = {std::nullopt, 160, 12800};
    raw.inputCrop.displayWidthOverride = {std::nullopt, 16, 4096};
    raw.inputCrop.displayHeightOverride = {std::nullopt, 8, 2160};
    raw.inputCrop.displayXOffsetOverride = {std::nullopt, -4, 4080};
    raw.inputCrop.displayYOffsetOverride = {std::nullopt, 0, 2152};
    raw.outputScaling.targetWidth = {std::nullopt, 64, 8192};
    raw.outputScaling.targetHeight = {std::nullopt, 32, 4320};

    ClipSettingsConstraints target;
    // Preset to show that raw constraints do not touch the proxy mode options.
    target.setProxyModeOptions({ClipEnums::ProxyMode::ON});
    SdkConfigHandler::toClipSettingsConstraints(raw, &target);
    EXPECT_EQ(target.tonraOptions(),
        (QList<ClipEnums::Tonra>{ClipEnums::Tonra::TONRA3, ClipEnums::Tonra::NOVALUE, ClipEnums::Tonra::TONRA4}));
    EXPECT_EQ(
        target.debayerOptions(), (QList<ClipEnums::Debayer>{ClipEnums::Debayer::VQD5HW, ClipEnums::Debayer::VQD5SW}));
    EXPECT_EQ(target.inputBinningOptions(),
        (QList<ClipEnums::InputBinning>{ClipEnums::InputBinning::OFF, ClipEnums::InputBinning::TWO_X_TWO,
            ClipEnums::InputBinning::FOUR_X_FOUR, ClipEnums::InputBinning::NOVALUE}));
    EXPECT_EQ(target.proxyModeOptions(), QList<ClipEnums::ProxyMode>{ClipEnums::ProxyMode::ON});
    // Ranges are carried in a size: the width is the least value and the height the greatest.
    EXPECT_EQ(target.fineTuningRedRange(), QSize(0, 10));
    EXPECT_EQ(target.fineTuningGreenRange(), QSize(1, 11));
    EXPECT_EQ(target.fineTuningBlueRange(), QSize(2, 12));
    EXPECT_EQ(target.uvnrRange(), QSizeF(0.0, 1.0));
    EXPECT_EQ(target.sharpnessRange(), QSizeF(-1.0, 1.0));
    EXPECT_EQ(target.detailRange(), QSizeF(0.25, 0.75));
    EXPECT_EQ(target.whiteBalanceRange(), QSize(1700, 10000));
    EXPECT_EQ(target.tintRange(), QSizeF(-100.0, 100.0));
    EXPECT_EQ(target.exposureRange(), QSize(160, 12800));
    // Here the size is a real one: the two least values for width and height form the minimum, the
    // two greatest the maximum.
    EXPECT_EQ(target.minCropSize(), QSize(16, 8));
    EXPECT_EQ(target.maxCropSize(), QSize(4096, 2160));
    // Offsets may be negative, so the -4 must arrive unchanged.
    EXPECT_EQ(target.minCropOffset(), QPoint(-4, 0));
    EXPECT_EQ(target.maxCropOffset(), QPoint(4080, 2152));
    EXPECT_EQ(target.minOutputSize(), QSize(64, 32));
    EXPECT_EQ(target.maxOutputSize(), QSize(8192, 4320));
}

TEST(SdkConfigHandler, MissingOptionalBlocksLeaveTheirRanges)
{
    UlvoRawDecoderConstraints raw;
    ClipSettingsConstraints target;
    // The fine tune and texture limits are optional blocks. When they are missing, the target's
    // former ranges stay, whereas the debayer options are replaced by the empty list.
    target.setFineTuningRedRange(QSize(1, 2));
    target.setUvnrRange(QSizeF(0.5, 0.6));
    SdkConfigHandler::toClipSettingsConstraints(raw, &target);
    EXPECT_EQ(target.fineTuningRedRange(), QSize(1, 2));
    EXPECT_EQ(target.uvnrRange(), QSizeF(0.5, 0.6));
    EXPECT_TRUE(target.debayerOptions().isEmpty());
    // A null target is accepted and ignored.
    SdkConfigHandler::toClipSettingsConstraints(raw, nullptr);
}

TEST(SdkConfigHandler, CoreConstraintsOfferOnlyKnownProxyModes)
{
    UlvoCoreDecoderConstraints core;
    // Unlike unknown curves, the half and quarter modes are skipped and do not become NOVALUE. The
    // remaining two keep the library's order, so ON comes before OFF.
    core.proxyMode.entries = {UlvoCoreProxyMode::QuarterBase, UlvoCoreProxyMode::FullBase, UlvoCoreProxyMode::HalfBase,
        UlvoCoreProxyMode::None};
    ClipSettingsConstraints target;
    // Preset to show that core constraints leave the raw options alone.
    target.setTonraOptions({ClipEnums::Tonra::TONRA4});
    SdkConfigHandler::toClipSettingsConstraints(core, &target);
    EXPECT_EQ(
        target.proxyModeOptions(), (QList<ClipEnums::ProxyMode>{ClipEnums::ProxyMode::ON, ClipEnums::ProxyMode::OFF}));
    EXPECT_EQ(target.tonraOptions(), QList<ClipEnums::Tonra>{ClipEnums::Tonra::TONRA4});
}

TEST(SdkConfigHandler, LargestOutputIsAtMostTwiceTheInput)
{
    struct Case {
        QSize input;
        QSize current;
        QSize expected;
    };
    // Each side becomes the smaller of the present limit and twice the input. For 4096 by 2160
    // that is min(10000, 8192) = 8192 and min(3000, 4320) = 3000. A zero input limits the output
    // to zero, but one negative side leaves both limits unchanged. In the last case INT_MAX / 2 +
    // 1 is 1073741824, and its double is one more than an int can hold.
    const std::vector<Case> cases{
        {{4096, 2160}, {10000, 3000}, {8192, 3000}},
        {{0, 0}, {10000, 3000}, {0, 0}},
        {{-1, 2160}, {10000, 3000}, {10000, 3000}},
        {{4096, -1}, {10000, 3000}, {10000, 3000}},
        // Twice a huge size is held at the largest int rather than wrapping negative.
        {{INT_MAX / 2 + 1, INT_MAX}, {INT_MAX, 100}, {INT_MAX, 100}},
    };
    for (const Case& c : cases) {
        ClipSettingsConstraints target;
        target.setMaxOutputSize(c.current);
        SdkConfigHandler::limitMaxOutputSize(c.input, &target);
        EXPECT_EQ(target.maxOutputSize(), c.expected) << c.input.width() << "x" << c.input.height();
    }
    // A null target is accepted here too.
    SdkConfigHandler::limitMaxOutputSize(QSize(1, 1), nullptr);
}

// ---- frame lines ----

DalvLib::Metadata::FrameLineRectangle rectangle(
    std::optional<std::string> name, std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height)
{
    DalvLib::Metadata::FrameLineRectangle rect;
    rect.framelineRectName = std::move(name);
    rect.left = left;
    rect.top = top;
    rect.width = width;
    rect.height = height;
    return rect;
}

TEST(SdkConfigHandler, NoFrameLineSetLeavesTheList)
{
    // The values of a CropModel are name, size and offset, in that order. Without a frame line set
    // the existing entry must stay as the only one.
    const QList<CropModel> before{{QStringLiteral("Native"), {4096, 2160}, {0, 0}}};
    QList<CropModel> frameLines = before;
    SdkConfigHandler::appendFrameLines(DalvLib::StaticMetadata{}, frameLines);
    EXPECT_EQ(frameLines, before);
}

TEST(SdkConfigHandler, FrameLinesAppendInOrderWithLow32BitNumbers)
{
    DalvLib::StaticMetadata metadata;
    DalvLib::Metadata::FrameLine set;
    // Three rectangles without names; each still gets an entry, with an empty name.
    set.framelineRect = {rectangle(std::nullopt, 0, 0, 4096, 2160), rectangle(std::nullopt, 10, 20, 30, 40),
        rectangle(std::nullopt, 1, 2, 3, 4)};
    metadata.descriptiveMetadataSets.frameline = set;
    QList<CropModel> frameLines{{QStringLiteral("Native"), {4096, 2160}, {0, 0}}};
    SdkConfigHandler::appendFrameLines(metadata, frameLines);
    // The native entry stays first and the three new ones follow, so index 2 is the second
    // rectangle: left 10 and top 20 give the offset, width 30 and height 40 the size.
    ASSERT_EQ(frameLines.size(), 4);
    EXPECT_EQ(frameLines[0].name, QStringLiteral("Native"));
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(frameLines[i].name.isEmpty());
    EXPECT_EQ(frameLines[2], (CropModel{QString(), {30, 40}, {10, 20}}));

    // The library's numbers have 64 bits and the model's 32, and the upper half is cut off without
    // clamping. Left 2^32 + 7 becomes 7 and top -5 stays -5. Width 0xFFFFFFFF becomes -1, and
    // height keeps just 0x80000000, which is INT_MIN.
    set.framelineRect = {rectangle(
        "Große Bühne 2.39", (std::int64_t(1) << 32) + 7, -5, 0xFFFFFFFFLL, (std::int64_t(3) << 40) | 0x80000000LL)};
    // A rectangle marked as Aux must be imported like the others.
    set.framelineRect[0].framelineRectUsage = DalvLib::Metadata::FrameLineRectangleUsageType::Aux;
    // The metadata holds its own copy of the set, so it has to be assigned again after the
    // changes.
    metadata.descriptiveMetadataSets.frameline = set;
    // New entries are appended to what the list holds, so it is emptied to leave only the new
    // rectangle.
    frameLines.clear();
    SdkConfigHandler::appendFrameLines(metadata, frameLines);
    ASSERT_EQ(frameLines.size(), 1);
    // The name is read as UTF-8, so the umlauts must survive.
    EXPECT_EQ(frameLines[0].name, QString::fromUtf8("Große Bühne 2.39"));
    EXPECT_EQ(frameLines[0].offset, QPoint(7, -5));
    EXPECT_EQ(frameLines[0].size, QSize(-1, INT_MIN));
}

} // namespace
