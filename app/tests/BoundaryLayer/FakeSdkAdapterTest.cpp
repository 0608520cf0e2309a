/*
 * Exercises the fake SDK adapter: the frames it generates, its clip state, and the decoder
 * parameters it offers and corrects. Rendering runs beside the caller, so tests wait for it to end
 * before they read what the sink received, and the recording sink guards its list with a mutex.
 * The last fixture puts the real viewer sink behind the adapter. There a push waits for the GUI
 * thread to draw, so the test must keep processing events while another thread waits for the
 * rendering, and must close the sink before it destroys the adapter.
 */
#include "BoundaryLayer/FakeSdkAdapter.h"
#include "BoundaryLayer/ViewerSink.h"

#include "BoundaryTestSupport.h"
#include "DalvLib/Sdk/JsonForm.h"
#include "FakeClipSource.h"
#include "FakeRenderWrapper.h"
#include "Utils/DalvQtErrorValue.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <mutex>

namespace {

using BoundaryTesting::FakeRenderWrapper;
using BoundaryTesting::processEventsUntil;
using DalvQt::FakeSdkAdapter;

// The generated image of one pushed frame, as far as the tests look at it.
struct Pushed {
    std::uint64_t frameNumber = 0;
    std::uint64_t metadataFrameNo = 0;
    // Kept only to compare addresses; the buffer is used again for later frames, so it must not be
    // read through this pointer afterwards.
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    // The four 16-bit channels of the first pixel, 8 bytes in all; last holds the same for the
    // final pixel.
    std::uint16_t first[4] = {};
    std::uint16_t last[4] = {};
    bool uniform = true;
};

class RecordingSink : public DalvLib::Output::IClipSink {
public:
    void open(const DalvLib::StaticMetadata&) override { }
    bool isOpen() const override { return true; }
    void push(std::uint64_t frameNumber, std::shared_ptr<DalvLib::IMemBlock> image,
        DalvLib::span<const DalvLib::span<const std::uint8_t>> audio, DalvLib::DynamicMetadata& dm,
        const DalvLib::StaticMetadata&) override
    {
        // What the tests need is copied out during the push, because the image memory does not
        // keep this frame's content for good.
        Pushed p;
        p.frameNumber = frameNumber;
        p.metadataFrameNo = dm.frameNo;
        const auto bytes = image->constData();
        p.data = bytes.ptr;
        p.size = bytes.size;
        if (bytes.size >= 8) {
            std::memcpy(p.first, bytes.ptr, 8);
            std::memcpy(p.last, bytes.ptr + bytes.size - 8, 8);
            // Compares each whole 8-byte pixel with the first one, so a single differing pixel
            // clears the flag.
            for (std::size_t at = 0; at + 8 <= bytes.size; at += 8)
                p.uniform = p.uniform && std::memcmp(bytes.ptr + at, bytes.ptr, 8) == 0;
        }
        EXPECT_TRUE(audio.empty());
        // Taken only for the append; the pixel comparison above works on local data and needs no
        // lock.
        std::lock_guard lock(mMutex);
        mPushed.push_back(p);
    }
    std::vector<DalvLib::PixelFormat> supportedPixelFormats() const override { return {}; }
    DalvLib::Platform platform() const override { return DalvLib::Platform::CPU; }
    bool isUnboxedOutput() const override { return false; }
    void close() override { }

    std::vector<Pushed> pushed() const
    {
        std::lock_guard lock(mMutex);
        return mPushed;
    }

private:
    // Mutable so that the const reader pushed() can lock it too; it returns a copy, which later
    // pushes do not touch.
    mutable std::mutex mMutex;
    std::vector<Pushed> mPushed;
};

DalvLib::StaticMetadata clipMetadata(std::int64_t width, std::int64_t height)
{
    DalvLib::StaticMetadata sm;
    sm.imageSize.displayRect.width = width;
    sm.imageSize.displayRect.height = height;
    // The offsets are not zero, so a test can tell an offset taken from the clip from a default of
    // 0.
    sm.imageSize.displayRect.left = 4;
    sm.imageSize.displayRect.top = 2;
    sm.color.sceneColorEncoding.sceneColorEncodingTransferCurve = DalvLib::Sdk::TransferCurve::Tonra4;
    return sm;
}

std::shared_ptr<DalvLib::Input::IClipSource> clip(DalvLib::StaticMetadata sm, std::string path = "/clips/A001.mxf")
{
    return std::make_shared<DalvLib::Testing::FakeClipSource>(std::move(path), std::move(sm));
}

// Also checks on the way that the metadata pushed with a frame carries the same number as the
// frame.
std::vector<std::uint64_t> frameNumbers(const std::vector<Pushed>& pushed)
{
    std::vector<std::uint64_t> numbers;
    for (const Pushed& p : pushed) {
        EXPECT_EQ(p.metadataFrameNo, p.frameNumber);
        numbers.push_back(p.frameNumber);
    }
    return numbers;
}

class FakeSdkAdapterTest : public ::testing::Test {
protected:
    void SetUp() override { BoundaryTesting::ensureCoreApplication(); }

    // At the default size a frame has 16 * 4 pixels of 8 bytes, which makes 512 bytes.
    void withClipAndSink(std::int64_t width = 16, std::int64_t height = 4)
    {
        adapter.setClipSource(clip(clipMetadata(width, height)));
        adapter.setTargetSink(sink, nullptr);
    }

    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    // Declared after the sink and so destroyed first, while the fixture still holds the sink it
    // pushes to.
    FakeSdkAdapter adapter;
};

// One render request and the frame numbers it must produce, in the order of their arrival.
struct RequestCase {
    const char* name;
    std::uint64_t start;
    std::uint64_t count;
    std::int64_t step;
    std::vector<std::uint64_t> frames;
};

class FakeSdkAdapterRequestTest : public FakeSdkAdapterTest, public ::testing::WithParamInterface<RequestCase> { };

// Only start and count matter: start 3, count 3 and step 5 give 3, 4, 5, and a step of -1 still
// runs forwards. For a count of 0 nothing is pushed, and waitForRendering must return nonetheless.
TEST_P(FakeSdkAdapterRequestTest, DeliversFramesOneByOneWhateverTheStep)
{
    withClipAndSink();
    adapter.render(GetParam().start, GetParam().count, GetParam().step);
    adapter.waitForRendering();
    EXPECT_EQ(frameNumbers(sink->pushed()), GetParam().frames);
}

INSTANTIATE_TEST_SUITE_P(Requests, FakeSdkAdapterRequestTest,
    ::testing::Values(RequestCase{"None", 7, 0, 1, {}}, RequestCase{"One", 7, 1, 1, {7}},
        RequestCase{"Four", 7, 4, 1, {7, 8, 9, 10}}, RequestCase{"StepIgnored", 3, 3, 5, {3, 4, 5}},
        RequestCase{"Backwards", 3, 2, -1, {3, 4}}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

TEST_F(FakeSdkAdapterTest, FramesAreUniformRgbaAndDifferOnlyInGreen)
{
    withClipAndSink(16, 4);
    adapter.render(0, 3, 1);
    adapter.waitForRendering();
    const auto pushed = sink->pushed();
    ASSERT_EQ(pushed.size(), 3u);
    for (const Pushed& p : pushed) {
        EXPECT_EQ(p.size, 16u * 4 * 8);
        EXPECT_TRUE(p.uniform);
        EXPECT_EQ(p.first[0], 30000);
        EXPECT_EQ(p.first[2], 65535);
        EXPECT_EQ(p.first[3], 65535);
    }
    // Phase 0, 0.3, 0.6: green = trunc((sin(phase / 2) + 1) / 2 * 65535).
    EXPECT_EQ(pushed[0].first[1], 32767);
    // For phase 0.3 this gives (0.1494 + 1) / 2 * 65535 = 37664.2, cut to 37664. Phase 0 gives
    // 32767.5, cut to 32767. The expected value is computed with the same truncation, so an exact
    // comparison works.
    EXPECT_EQ(pushed[1].first[1], static_cast<std::uint16_t>((std::sin(0.15) + 1.0) * 0.5 * 65535.0));
    EXPECT_EQ(pushed[2].first[1], static_cast<std::uint16_t>((std::sin(0.3) + 1.0) * 0.5 * 65535.0));

    // A stop starts the swing again.
    adapter.stopRendering();
    adapter.render(10, 2, 1);
    adapter.waitForRendering();
    // Index 3 is the first frame of the second run. It has number 10 but green is back at phase 0,
    // so the phase counts frames since the stop and not frame numbers.
    EXPECT_EQ(sink->pushed()[3].first[1], 32767);
}

TEST_F(FakeSdkAdapterTest, ASingleFrameGetsANewRed)
{
    withClipAndSink();
    std::set<std::uint16_t> reds;
    for (int i = 0; i < 3; ++i) {
        adapter.render(5, 1, 1);
        adapter.waitForRendering();
        reds.insert(sink->pushed().back().first[0]);
    }
    // Equal reds are allowed; the test fails only if all three single frames kept the 30000 seen
    // in the longer run above.
    EXPECT_FALSE(reds.size() == 1 && *reds.begin() == 30000);
    // Later frames keep the red of the last single frame.
    adapter.render(0, 2, 1);
    adapter.waitForRendering();
    // Index 2 is the last of the three single frames. A request for more than one frame leaves the
    // red as it was.
    EXPECT_EQ(sink->pushed().back().first[0], sink->pushed()[2].first[0]);
}

// The images rotate through three buffers, so frames 0 and 3 share one, as do 1 and 4, and 2 and
// 5. A sink that holds on to an image for longer may find a later frame in it.
TEST_F(FakeSdkAdapterTest, FrameNReusesTheBufferOfFrameNMinusThree)
{
    withClipAndSink();
    adapter.render(0, 6, 1);
    adapter.waitForRendering();
    const auto pushed = sink->pushed();
    ASSERT_EQ(pushed.size(), 6u);
    EXPECT_NE(pushed[0].data, pushed[1].data);
    EXPECT_NE(pushed[1].data, pushed[2].data);
    EXPECT_NE(pushed[0].data, pushed[2].data);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pushed[i].data, pushed[i + 3].data);
}

TEST_F(FakeSdkAdapterTest, WithoutClipOrSinkNothingIsRendered)
{
    adapter.setTargetSink(sink, nullptr);
    adapter.render(0, 3, 1); // no clip yet: no frame size either
    adapter.waitForRendering();
    adapter.setClipSource(clip(clipMetadata(16, 4)));
    adapter.reset(); // keeps the frame size, but there is no clip
    adapter.render(0, 3, 1);
    adapter.waitForRendering();
    EXPECT_TRUE(sink->pushed().empty());

    FakeSdkAdapter withoutSink;
    withoutSink.setClipSource(clip(clipMetadata(16, 4)));
    withoutSink.render(0, 3, 1);
    // With no sink there is nothing to inspect; the point is that both calls return.
    withoutSink.waitForRendering();
}

// 2^20 by 2^20 pixels of 8 bytes would take 2^43 bytes, or 8 TiB. The request must end without a
// frame and without an exception reaching the caller.
TEST_F(FakeSdkAdapterTest, AnOversizedDisplayRectRendersNothing)
{
    withClipAndSink(1 << 20, 1 << 20);
    adapter.render(0, 2, 1);
    adapter.waitForRendering();
    EXPECT_TRUE(sink->pushed().empty());
}

TEST_F(FakeSdkAdapterTest, ClipStateAndStaticMetadata)
{
    EXPECT_FALSE(adapter.isConfigured());
    // The chain counts as complete even before a clip is set, unlike the configured state.
    EXPECT_TRUE(adapter.isChainComplete());
    adapter.setClipSource(clip(clipMetadata(64, 32), "/clips/Ü01.mxf"));
    EXPECT_TRUE(adapter.isConfigured());
    EXPECT_EQ(adapter.clipName(), QStringLiteral("/clips/Ü01.mxf"));
    DalvLib::StaticMetadata sm;
    adapter.staticMetadata(sm);
    EXPECT_EQ(sm.imageSize.displayRect.width, 64);
    // The clip metadata built above sets no pixel format, so this value comes from the adapter,
    // which reports the format of the frames it generates.
    EXPECT_EQ(sm.application.pixelFormat, DalvLib::PixelFormat::RgbaUShortInterleaved);

    // A look and parameters are set first so that reset has something to clear; all of it must be
    // gone afterwards, together with the clip.
    DalvLib::Sdk::LookDescriptor look;
    look.description = "mine";
    adapter.setLookDescriptor(look);
    adapter.setDecoderParameters(*adapter.currentDecoderParameters());
    ASSERT_NE(adapter.lastDecoderParameters(), nullptr);
    adapter.reset();
    EXPECT_FALSE(adapter.isConfigured());
    EXPECT_TRUE(adapter.clipName().isEmpty());
    EXPECT_EQ(adapter.lastDecoderParameters(), nullptr);
    EXPECT_FALSE(adapter.lookDescriptor().has_value());
    // The same object still holds the width 64 from above, so reading 0 shows that it is
    // overwritten with defaults and not left alone when there is no clip.
    adapter.staticMetadata(sm);
    EXPECT_EQ(sm.imageSize.displayRect.width, 0);
}

TEST_F(FakeSdkAdapterTest, LookFilesAreOnlyCheckedForExistence)
{
    BoundaryTesting::ScratchFolder folder("fake_sdk_adapter_looks");
    QFile file(folder.file(QStringLiteral("any.qvk4")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Content that is no look at all still loads and yields a default descriptor; only a missing
    // file gives an empty result.
    file.write("not a look");
    // Closing writes out the buffered bytes before the adapter sees the file.
    file.close();
    const auto look = adapter.loadLookFile(file.fileName());
    ASSERT_TRUE(look.has_value());
    EXPECT_EQ(*look, DalvLib::Sdk::LookDescriptor{});
    EXPECT_FALSE(adapter.loadLookFile(folder.file(QStringLiteral("missing.qvk4"))).has_value());
}

TEST_F(FakeSdkAdapterTest, CurrentParametersFollowTheClip)
{
    DalvLib::StaticMetadata sm = clipMetadata(4096, 2160);
    // Only one of the two reversals is set, so a mix-up shows: horizontal must arrive as applyFlip
    // and vertical as applyFlop.
    sm.sensorState.imageReversal.horizontal = 1;
    sm.sensorState.imageReversal.vertical = 0;
    DalvLib::Metadata::LensDevice lens;
    lens.lensSqueezeFactor = "4/3";
    sm.descriptiveMetadataSets.lensDevice = lens;
    adapter.setClipSource(clip(sm));
    // Held in a variable because raw points into this object and would dangle if it were a
    // temporary.
    const auto parameters = adapter.currentDecoderParameters();
    const auto* raw = parameters->asUlvoRaw();
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->transferCurveOverride, DalvLib::Sdk::TransferCurve::Tonra4);
    ASSERT_TRUE(raw->debayer.has_value());
    EXPECT_EQ(raw->debayer->mode, DalvLib::Sdk::DebayerMode::VQD5SW);
    ASSERT_TRUE(raw->debayer->vqd5SwParams.has_value());
    EXPECT_EQ(raw->debayer->vqd5SwParams->finetuneBlue, 50u);
    // This is the left edge of the display rectangle, while the target width below is its full
    // width, with no scaling.
    EXPECT_EQ(raw->inputCrop->displayXOffsetOverride, 4u);
    EXPECT_EQ(raw->outputScaling->targetWidth, 4096u);
    EXPECT_EQ(raw->applyFlip, true);
    EXPECT_EQ(raw->applyFlop, false);
    EXPECT_FLOAT_EQ(*raw->lensSqueezeOverride, 4.0f / 3.0f);
    // The clip names no texture, so the override stays empty instead of being filled with
    // defaults.
    EXPECT_FALSE(raw->textureGen1Override.has_value());
    EXPECT_EQ(raw->fitAspectMode, DalvLib::Sdk::FitAspectMode::None);
}

struct SqueezeCase {
    const char* text;
    float squeeze;
};

class FakeSdkAdapterSqueezeTest : public FakeSdkAdapterTest, public ::testing::WithParamInterface<SqueezeCase> { };

TEST_P(FakeSdkAdapterSqueezeTest, ReadsTheLensSqueezeText)
{
    DalvLib::StaticMetadata sm = clipMetadata(64, 32);
    DalvLib::Metadata::LensDevice lens;
    lens.lensSqueezeFactor = GetParam().text;
    sm.descriptiveMetadataSets.lensDevice = lens;
    adapter.setClipSource(clip(sm));
    EXPECT_FLOAT_EQ(*adapter.currentDecoderParameters()->lensSqueezeOverride, GetParam().squeeze);
}

// A plain number is taken as it is and a fraction is divided, with further parts ignored: 6/4/9
// gives 6 / 4 = 1.5. Text that does not start with a number gives 0, but a bad or zero divisor
// gives 1, so no division by zero reaches the result.
INSTANTIATE_TEST_SUITE_P(Texts, FakeSdkAdapterSqueezeTest,
    ::testing::Values(SqueezeCase{"2", 2.0f}, SqueezeCase{"3/2", 1.5f}, SqueezeCase{"6/4/9", 1.5f},
        SqueezeCase{"x", 0.0f}, SqueezeCase{"2/x", 1.0f}, SqueezeCase{"2/0", 1.0f}));

TEST_F(FakeSdkAdapterTest, CurrentParametersPassValidationUnchanged)
{
    adapter.setClipSource(clip(clipMetadata(1024, 512)));
    auto candidate = adapter.currentDecoderParameters();
    DalvLib::Sdk::UlvoRawDecoderConstraints constraints;
    EXPECT_TRUE(adapter.validateDecoderParameters(*candidate, constraints));
    // The adapter's own parameters must be a fixed point of the validation, or a caller who merely
    // passes them back would be told that they were corrected.
    EXPECT_EQ(*candidate->asUlvoRaw(), *adapter.currentDecoderParameters()->asUlvoRaw());
    EXPECT_EQ(constraints.transferCurveOverride.entries, std::vector{DalvLib::Sdk::TransferCurve::Tonra4});
    EXPECT_EQ(constraints.debayer.mode.defaultIdx, 1u);
    EXPECT_EQ(constraints.inputCrop.displayWidthOverride.maxValue, 1024u);
    // The limits follow from the width: 1024 / 8 = 128 at the lower end and 1024 * 2 = 2048 at the
    // upper.
    EXPECT_EQ(constraints.outputScaling.targetWidth.minValue, 128u);
    EXPECT_EQ(constraints.outputScaling.targetWidth.maxValue, 2048u);

    candidate->colorTemperatureOverride = 12000;
    // False means that the candidate was changed, not that it was rejected: 12000 has been pulled
    // down to the limit of 11000 in place.
    EXPECT_FALSE(adapter.validateDecoderParameters(*candidate, constraints));
    EXPECT_EQ(candidate->colorTemperatureOverride, 11000u);
}

TEST_F(FakeSdkAdapterTest, ValidationCorrectsTheCandidate)
{
    adapter.setClipSource(clip(clipMetadata(1000, 500)));
    DalvLib::Sdk::UlvoRawDecoderParameters candidate;
    // Values outside their range are set to the nearest limit: the tint goes from -20 to -16, red
    // from 150 to 100, noise reduction from 0.5 to 1 and sharpness from 9 to 5. Green at 20 and
    // detail at -1 lie within range and stay.
    candidate.tintOverride = -20.0f;
    candidate.debayer
        = DalvLib::Sdk::Debayer{DalvLib::Sdk::DebayerMode::VQD5SW, DalvLib::Sdk::Vqd5SwParams{150, 20, 100}};
    candidate.textureGen1Override = DalvLib::Sdk::TextureGen1Override{std::nullopt, 0.5f, 9.0f, -1.0f};
    candidate.inputCrop = DalvLib::Sdk::InputCrop{800, 400, 0, 0};
    candidate.outputScaling = DalvLib::Sdk::OutputScaling{90, 400};
    DalvLib::Sdk::UlvoRawDecoderConstraints constraints;
    EXPECT_FALSE(adapter.validateDecoderParameters(candidate, constraints));
    EXPECT_EQ(candidate.tintOverride, -16.0f);
    EXPECT_EQ(candidate.debayer->vqd5SwParams->finetuneRed, 100u);
    EXPECT_EQ(candidate.debayer->vqd5SwParams->finetuneGreen, 20u);
    EXPECT_EQ(candidate.textureGen1Override->noiseReductionStrengthOverride, 1.0f);
    EXPECT_EQ(candidate.textureGen1Override->sharpnessOverride, 5.0f);
    EXPECT_EQ(candidate.textureGen1Override->detailOverride, -1.0f);
    // 90 is below 800 / 8: the output becomes the crop.
    EXPECT_EQ(candidate.outputScaling->targetWidth, 800u);
    EXPECT_EQ(candidate.outputScaling->targetHeight, 400u);
    // The limits match half of what the crop leaves free: (1000 - 800) / 2 = 100 across and (500 -
    // 400) / 2 = 50 down.
    EXPECT_EQ(constraints.inputCrop.displayXOffsetOverride.maxValue, 100);
    EXPECT_EQ(constraints.inputCrop.displayYOffsetOverride.maxValue, 50);

    // Another debayer mode drops the fine tuning; a missing one at mode 0 gets the defaults.
    candidate.debayer = DalvLib::Sdk::Debayer{DalvLib::Sdk::DebayerMode::VQD7SW, DalvLib::Sdk::Vqd5SwParams{1, 2, 3}};
    // The first call has already corrected the other fields, so what is left to change here is the
    // debayer block.
    EXPECT_FALSE(adapter.validateDecoderParameters(candidate, constraints));
    EXPECT_FALSE(candidate.debayer->vqd5SwParams.has_value());
    candidate.debayer = DalvLib::Sdk::Debayer{DalvLib::Sdk::DebayerMode::VQD5SW, std::nullopt};
    EXPECT_FALSE(adapter.validateDecoderParameters(candidate, constraints));
    EXPECT_EQ(candidate.debayer->vqd5SwParams->finetuneBlue, 50u);
}

// With no clip the frame counts as 1920 by 1080, so the output width may run from 1920 / 8 = 240
// to 1920 * 2 = 3840. The asked 4000 is too wide, and the output then becomes the full crop
// instead of being cut to 3840. The height of 1000 is replaced along with it.
TEST_F(FakeSdkAdapterTest, WithoutClipValidationUsesFullHdAndOffersBothCurves)
{
    DalvLib::Sdk::UlvoRawDecoderParameters candidate;
    candidate.outputScaling = DalvLib::Sdk::OutputScaling{4000, 1000};
    DalvLib::Sdk::UlvoRawDecoderConstraints constraints;
    EXPECT_FALSE(adapter.validateDecoderParameters(candidate, constraints));
    EXPECT_EQ(constraints.transferCurveOverride.entries,
        (std::vector{DalvLib::Sdk::TransferCurve::Tonra3, DalvLib::Sdk::TransferCurve::Tonra4}));
    EXPECT_EQ(constraints.inputCrop.displayWidthOverride.maxValue, 1920u);
    EXPECT_EQ(constraints.outputScaling.targetWidth.minValue, 240u);
    EXPECT_EQ(constraints.outputScaling.targetWidth.maxValue, 3840u);
    EXPECT_EQ(candidate.outputScaling->targetWidth, 1920u);
    EXPECT_EQ(candidate.outputScaling->targetHeight, 1080u);
}

// A default core candidate passes without a clip and without changes, and the constraints are
// filled in all the same.
TEST_F(FakeSdkAdapterTest, CoreCandidatesGetTheProxyChoice)
{
    DalvLib::Sdk::UlvoCoreDecoderParameters candidate;
    DalvLib::Sdk::UlvoCoreDecoderConstraints constraints;
    EXPECT_TRUE(adapter.validateDecoderParameters(candidate, constraints));
    EXPECT_EQ(constraints.proxyMode.entries,
        (std::vector{DalvLib::Sdk::UlvoCoreProxyMode::None, DalvLib::Sdk::UlvoCoreProxyMode::FullBase}));
}

// Holds factories instead of objects, because test parameters must be copyable and a unique_ptr is
// not. Each test run builds its own pair.
struct OtherKindCase {
    const char* name;
    std::function<std::unique_ptr<DalvLib::Sdk::DecoderParameters>()> candidate;
    std::function<std::unique_ptr<DalvLib::Sdk::DecoderConstraints>()> constraints;
    const char* message;
};

class FakeSdkAdapterOtherKindTest : public FakeSdkAdapterTest, public ::testing::WithParamInterface<OtherKindCase> { };

TEST_P(FakeSdkAdapterOtherKindTest, ConstraintsOfTheOtherKindAreAnInvalidState)
{
    auto candidate = GetParam().candidate();
    auto constraints = GetParam().constraints();
    // Serves as a marker: it must still read 99 after the throw, so the kinds are compared before
    // anything in the candidate is corrected.
    candidate->tintOverride = 99.0f;
    try {
        adapter.validateDecoderParameters(*candidate, *constraints);
        FAIL() << "accepted constraints of the other kind";
    } catch (const DalvQt::DalvQtErrorValue& e) {
        EXPECT_EQ(e.code(), DalvQt::ErrorCode::INVALID_STATE);
        EXPECT_EQ(std::string(e.message()), GetParam().message);
    }
    EXPECT_EQ(candidate->tintOverride, 99.0f);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FakeSdkAdapterOtherKindTest,
    ::testing::Values(
        OtherKindCase{"RawWithCore", [] { return std::make_unique<DalvLib::Sdk::UlvoRawDecoderParameters>(); },
            [] { return std::make_unique<DalvLib::Sdk::UlvoCoreDecoderConstraints>(); },
            "Error fixing SDK parameters: constraints are no ULVORAW constraints"},
        OtherKindCase{"CoreWithRaw", [] { return std::make_unique<DalvLib::Sdk::UlvoCoreDecoderParameters>(); },
            [] { return std::make_unique<DalvLib::Sdk::UlvoRawDecoderConstraints>(); },
            "Error fixing SDK parameters: constraints are no ULVOCORE constraints"}),
    [](const ::testing::TestParamInfo<OtherKindCase>& info) { return std::string(info.param.name); });

// The adapter in front of the viewer sink: the sink's push waits for the GUI thread to draw.
class FakeSdkAdapterViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BoundaryTesting::ensureCoreApplication();
        adapter = std::make_unique<FakeSdkAdapter>();
        adapter->setClipSource(clip(clipMetadata(8, 2)));
        adapter->setTargetSink(sink, nullptr);
        // The direct connection runs the lambda in the pushing thread, before the draw. A queued
        // one would wait for the event loop, and tests could not see a push that is blocked on
        // this very thread. It is also why the list needs a mutex.
        QObject::connect(
            sink.get(), &DalvQt::ViewerSink::aboutToDrawFrame, sink.get(),
            [this](std::uint64_t frameNumber, const DalvLib::StaticMetadata&) {
                std::lock_guard lock(mMutex);
                mAnnounced.push_back(frameNumber);
            },
            Qt::DirectConnection);
    }
    void TearDown() override
    {
        // As at shutdown: the sink first, so a push in hand returns.
        sink->close();
        // Destroyed by hand while the sink and the wrapper still exist; it has to wait for its
        // render loop, which the closed sink no longer holds up.
        adapter.reset();
    }

    std::vector<std::uint64_t> announced() const
    {
        std::lock_guard lock(mMutex);
        return mAnnounced;
    }
    // Waits without processing events, so the push in hand stays blocked.
    void waitForAnnouncements(std::size_t count) const
    {
        // Polls for at least ten seconds in steps of a millisecond. The comparison afterwards is
        // for equality, so an extra announcement fails the test as well.
        for (int i = 0; i < 10000 && announced().size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(announced().size(), count);
    }
    std::vector<std::uint64_t> drawnFrames() const
    {
        std::vector<std::uint64_t> frames;
        for (const auto& draw : wrapper.draws())
            frames.push_back(draw.frameNo);
        return frames;
    }
    // Waiting directly on this thread would deadlock, as the push needs it to draw. A helper
    // thread does the waiting while events are processed here until its future is ready.
    void waitForRenderingWhileDrawing()
    {
        auto idle = std::async(std::launch::async, [this] { adapter->waitForRendering(); });
        ASSERT_TRUE(
            processEventsUntil([&] { return idle.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    }

    // The sink keeps a plain pointer to the wrapper, so the wrapper is declared first and
    // destroyed last.
    FakeRenderWrapper wrapper;
    std::shared_ptr<DalvQt::ViewerSink> sink = std::make_shared<DalvQt::ViewerSink>(&wrapper);
    std::unique_ptr<FakeSdkAdapter> adapter;

private:
    mutable std::mutex mMutex;
    std::vector<std::uint64_t> mAnnounced;
};

TEST_F(FakeSdkAdapterViewerTest, GeneratedFramesReachTheRenderWrapper)
{
    adapter->render(20, 4, 1);
    waitForRenderingWhileDrawing();
    EXPECT_EQ(drawnFrames(), (std::vector<std::uint64_t>{20, 21, 22, 23}));
    EXPECT_EQ(announced(), (std::vector<std::uint64_t>{20, 21, 22, 23}));
    for (const auto& draw : wrapper.draws()) {
        // The frames are generated elsewhere, but since the wrapper does not allow rendering on
        // any thread, the sink must bring each draw to the main thread.
        EXPECT_TRUE(draw.onMainThread);
        // Width 8 times height 2 times 8 bytes per pixel, 128 bytes in all.
        EXPECT_EQ(draw.image->constData().size, 8u * 2 * 8);
        EXPECT_EQ(draw.image->platform(), DalvLib::Platform::CPU);
    }
}

TEST_F(FakeSdkAdapterViewerTest, RenderWhileThePushWaitsReturnsAtOnceAndTheNewestRequestFollows)
{
    adapter->render(0, 100, 1);
    waitForAnnouncements(1);
    // The loop waits in push for this thread; these calls must not wait for it.
    adapter->render(50, 2, 1);
    // Replaces the request for 50 before the loop could take it up. Frame 0 is already in the push
    // and still gets drawn, then 70 to 72 follow; neither 1 to 99 nor 50 and 51 appear.
    adapter->render(70, 3, 1);
    waitForRenderingWhileDrawing();
    EXPECT_EQ(drawnFrames(), (std::vector<std::uint64_t>{0, 70, 71, 72}));
}

TEST_F(FakeSdkAdapterViewerTest, StopWhileThePushWaitsEndsAfterTheFrameInHand)
{
    adapter->render(0, 100, 1);
    waitForAnnouncements(1);
    // Returns without waiting for the blocked push, otherwise the drawing below could never begin.
    // The frame in hand is still drawn, and the other 99 are dropped.
    adapter->stopRendering();
    waitForRenderingWhileDrawing();
    EXPECT_EQ(drawnFrames(), std::vector<std::uint64_t>{0});
}

TEST_F(FakeSdkAdapterViewerTest, DestructionWaitsForTheFrameInHand)
{
    adapter->render(0, 100, 1);
    waitForAnnouncements(1);
    // The adapter's destructor waits for the push, which only this thread could serve by drawing,
    // so the sink has to let it go first. TearDown closes the sink a second time, which it must
    // accept.
    sink->close();
    adapter.reset();
    // No further frame was begun after the first, although 100 had been asked for.
    EXPECT_EQ(announced(), std::vector<std::uint64_t>{0});
}

} // namespace
