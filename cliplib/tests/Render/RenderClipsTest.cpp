// The render front end over MXF clips of tools/mxfsynth, opened through the clip source registry.
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Input/ClipSourceDecorator.h"
#include "DalvLib/Sdk/JsonForm.h"
#include "DalvLib/Input/ClipSourceFactory/ClipSourceFactory.h"
#include "DalvLib/Transform/ImageSdkRenderer.h"
#include "Input/MxfClipSupport.h"
#include "Render/DirectChain.h"
#include "Render/HookedVrxInstance.h"
#include "Render/RecordingSink.h"
#include "Render/RenderTestClips.h"
#include "QrvFrameWriter.h"
#include "Scene.h"
#include "colour/TransferCurve.h"

#include <Metal/CommandQueue.h>
#include <UlvoImageSdk/Platform.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

namespace DalvLib::Sdk {
namespace {

using Testing::ErrorRecorder;
using Testing::RecordingSink;

// Records the frames read from a real source.
class ReadRecorder : public Input::ClipSourceDecorator {
public:
    using ClipSourceDecorator::ClipSourceDecorator;

    void readFrame(std::uint64_t frame, span<std::uint8_t> image, span<span<std::uint8_t>> audio,
                   DynamicMetadata& metadata) override
    {
        {
            std::lock_guard lock(mMutex);
            mFrames.push_back(frame);
        }
        ClipSourceDecorator::readFrame(frame, image, audio, metadata);
    }
    std::vector<std::uint64_t> takeFrames()
    {
        std::lock_guard lock(mMutex);
        return std::exchange(mFrames, {});
    }

private:
    std::mutex mMutex; // readFrame runs on the reader thread
    std::vector<std::uint64_t> mFrames;
};

// The writer's ULVOCORE clips say temporal processing was applied in camera; this one asks the core
// decoder for it, so that frames need their precharge.
class TemporalCoreClip : public Input::ClipSourceDecorator {
public:
    using ClipSourceDecorator::ClipSourceDecorator;

    StaticMetadata getStaticMetadata() override
    {
        StaticMetadata m = ClipSourceDecorator::getStaticMetadata();
        m.texture.temporalProcessingApplied = false;
        return m;
    }
};

// The clip without its lens data.
class WithoutLens : public Input::ClipSourceDecorator {
public:
    using ClipSourceDecorator::ClipSourceDecorator;

    StaticMetadata getStaticMetadata() override
    {
        StaticMetadata m = ClipSourceDecorator::getStaticMetadata();
        m.descriptiveMetadataSets.lensDevice.reset();
        return m;
    }
};

// A folder of this process's own (ctest runs each test in a process of its own, several at a time),
// removed at exit.
const std::filesystem::path& scratch()
{
    struct Folder {
        Folder()
        {
            const char* base = std::getenv("TEST_TMPDIR");
            path = std::filesystem::path(base ? base : "/tmp") /
                   ("cliplib_render_clips_" + std::to_string(static_cast<long>(getpid())));
            std::filesystem::create_directories(path);
        }
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
        std::filesystem::path path;
    };
    static const Folder folder;
    return folder.path;
}

// One clip per kind and frame count, written once per test program.
std::string clipPath(DalvTools::SynthPicture picture, std::uint32_t frames)
{
    static std::mutex mutex;
    static std::map<std::pair<int, std::uint32_t>, std::string> written;
    std::lock_guard lock(mutex);
    const auto key = std::make_pair(static_cast<int>(picture), frames);
    if (auto it = written.find(key); it != written.end()) {
        return it->second;
    }
    const std::string path =
        (scratch() / (std::string(DalvTools::pictureName(picture)) + "_" + std::to_string(frames) + ".mxf")).string();
    DalvTools::SynthOptions options = Testing::smallClip(picture, 1, 3, frames);
    Testing::writeMxfClip(path, options);
    written[key] = path;
    return path;
}

std::shared_ptr<Input::IClipSource> open(DalvTools::SynthPicture picture, std::uint32_t frames)
{
    return Input::ClipSourceFactory::instance().create(clipPath(picture, frames));
}

struct ClipRig {
    ClipRig(std::shared_ptr<Input::IClipSource> clip, std::uint8_t platform = 1)
        : source(std::make_shared<ReadRecorder>(std::move(clip)))
    {
        renderer.setAsyncErrorHandler(errors);
        renderer.setClipSource(source);
        renderer.setOutput(sink, nullptr);
        renderer.setProcessingDevice(platform, 0, nullptr);
    }

    std::vector<std::vector<std::uint8_t>> images()
    {
        std::vector<std::vector<std::uint8_t>> out;
        for (auto& p : sink->pushes()) {
            out.push_back(std::move(p.image));
        }
        return out;
    }

    std::shared_ptr<ErrorRecorder> errors = std::make_shared<ErrorRecorder>();
    std::shared_ptr<ReadRecorder> source;
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    ImageSdkRenderer renderer;
};

std::vector<std::uint64_t> frames(std::initializer_list<std::uint64_t> list)
{
    return list;
}

TEST(RenderClips, EveryFrameInOrderEqualsTheTransformsRunDirectly)
{
    for (DalvTools::SynthPicture picture :
         {DalvTools::SynthPicture::UlvoRaw, DalvTools::SynthPicture::Vrx, DalvTools::SynthPicture::ProRes,
          DalvTools::SynthPicture::UlvoCore, DalvTools::SynthPicture::UlvoCoreVbe}) {
        SCOPED_TRACE(DalvTools::pictureName(picture));
        ClipRig rig(open(picture, 5));
        rig.renderer.pushRequest(0, 5, 1);
        rig.renderer.wait();
        ASSERT_TRUE(rig.errors->entries().empty()) << rig.errors->text();
        EXPECT_EQ(rig.source->takeFrames(), frames({0, 1, 2, 3, 4}));
        const auto images = rig.images();
        ASSERT_EQ(images.size(), 5u);
        auto direct = open(picture, 5);
        Testing::DirectChain chain(*direct, PixelFormat::RgbaUShortInterleaved);
        for (std::uint64_t f = 0; f < 5; ++f) {
            EXPECT_TRUE(images[f] == chain.render(f)) << "frame " << f;
        }
        EXPECT_EQ(images[0].size(), 64u * 32u * 8u);
        EXPECT_FALSE(images[0] == images[1]);
    }
}

#ifndef DALV_NO_INTEROP_TESTS
// What ffmpeg makes of the clip's pictures as 16-bit RGBA, or empty when it cannot run.
std::vector<std::uint8_t> ffmpegRgba64(const std::string& path)
{
    const std::string command = "ffmpeg -v error -i '" + path +
                                "' -vf scale=in_color_matrix=bt709 -pix_fmt rgba64le -f rawvideo - 2>/dev/null";
    std::vector<std::uint8_t> bytes;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return bytes;
    }
    std::uint8_t buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    if (pclose(pipe) != 0) {
        bytes.clear();
    }
    return bytes;
}

TEST(RenderClips, AProResClipWithoutItsLookMatchesFfmpeg)
{
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "ffmpeg not installed";
    }
    const std::string path = clipPath(DalvTools::SynthPicture::ProRes, 5);
    const std::vector<std::uint8_t> expected = ffmpegRgba64(path);
    ASSERT_EQ(expected.size(), 5u * 64u * 32u * 8u);
    ClipRig rig(Input::ClipSourceFactory::instance().create(path));
    rig.renderer.clearLookDescriptor();
    rig.renderer.pushRequest(0, 5, 1);
    rig.renderer.wait();
    ASSERT_TRUE(rig.errors->entries().empty()) << rig.errors->text();
    const auto images = rig.images();
    ASSERT_EQ(images.size(), 5u);
    // The two upsample 4:2:2 chroma differently: sharp colour edges differ most, so the mean
    // difference and the share of samples more than 1 % off are bounded rather than the worst.
    double total = 0;
    std::size_t samples = 0;
    std::size_t off = 0;
    for (std::size_t f = 0; f < images.size(); ++f) {
        ASSERT_EQ(images[f].size(), 64u * 32u * 8u);
        for (std::size_t i = 0; i + 1 < images[f].size(); i += 2) {
            const int ours = images[f][i] | (images[f][i + 1] << 8);
            const std::size_t j = f * images[f].size() + i;
            const int theirs = expected[j] | (expected[j + 1] << 8);
            const int difference = std::abs(ours - theirs);
            total += difference;
            off += difference > 655 ? 1 : 0; // 1 % of full scale
            ++samples;
        }
    }
    EXPECT_LT(total / static_cast<double>(samples), 1311.0); // 2 % of full scale
    EXPECT_LT(off * 10, samples);
}
#endif

TEST(RenderClips, VrxGivesEqualBytesOnCpuAndMetal)
{
    ClipRig metal(open(DalvTools::SynthPicture::Vrx, 5), 3);
    metal.renderer.pushRequest(0, 5, 1);
    metal.renderer.wait();
    ASSERT_TRUE(metal.errors->entries().empty()) << metal.errors->text();
    const auto images = metal.images();
    ASSERT_EQ(images.size(), 5u);
    auto direct = open(DalvTools::SynthPicture::Vrx, 5);
    Testing::DirectChain cpu(*direct, PixelFormat::RgbaUShortInterleaved);
    for (std::uint64_t f = 0; f < 5; ++f) {
        EXPECT_TRUE(images[f] == cpu.render(f)) << "frame " << f;
    }
}

// The chain recycles its working blocks: a second pass over the clip, on blocks that earlier frames
// wrote, gives the pictures a fresh chain gives on fresh blocks.
TEST(RenderClips, RecycledWorkingBlocksGiveThePicturesOfFreshOnes)
{
    for (DalvTools::SynthPicture picture :
         {DalvTools::SynthPicture::UlvoRaw, DalvTools::SynthPicture::Vrx, DalvTools::SynthPicture::ProRes}) {
        for (std::uint8_t platform : {std::uint8_t{1}, std::uint8_t{3}}) {
            SCOPED_TRACE(std::string(DalvTools::pictureName(picture)) + " on platform " + std::to_string(platform));
            ClipRig rig(open(picture, 5), platform);
            for (int pass = 0; pass < 2; ++pass) {
                rig.renderer.pushRequest(0, 5, 1);
                rig.renderer.wait();
            }
            ASSERT_TRUE(rig.errors->entries().empty()) << rig.errors->text();
            const auto images = rig.images();
            ASSERT_EQ(images.size(), 10u);
            for (std::uint64_t f = 0; f < 5; ++f) {
                auto direct = open(picture, 5);
                const auto fresh = Testing::DirectChain(*direct, PixelFormat::RgbaUShortInterleaved, platform).render(f);
                EXPECT_TRUE(images[f] == fresh) << "frame " << f;
                EXPECT_TRUE(images[f + 5] == fresh) << "frame " << f << ", second pass";
            }
        }
    }
}

TEST(RenderClips, PrechargeOrdersOfATemporalDecoder)
{
    auto direct = open(DalvTools::SynthPicture::Vrx, 60);
    const std::vector<std::uint8_t> frame50 =
        Testing::DirectChain(*direct, PixelFormat::RgbaUShortInterleaved).render(50);
    const Testing::HookedVrxInstance::Registration temporal(1, nullptr, 60);
    ClipRig rig(open(DalvTools::SynthPicture::Vrx, 60));
    rig.renderer.pushRequest(0, 10, 1);
    rig.renderer.wait();
    EXPECT_EQ(rig.source->takeFrames(), frames({4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    rig.renderer.pushRequest(50, 1, 1);
    rig.renderer.wait();
    EXPECT_EQ(rig.source->takeFrames(), frames({46, 47, 48, 49, 50}));
    rig.renderer.pushRequest(40, 3, -1);
    rig.renderer.wait();
    EXPECT_EQ(rig.source->takeFrames(), frames({44, 43, 42, 41, 40, 39, 38}));
    rig.renderer.pushRequest(59, 1, 1);
    rig.renderer.wait();
    EXPECT_EQ(rig.source->takeFrames(), frames({55, 56, 57, 58, 59}));
    EXPECT_TRUE(rig.errors->entries().empty()) << rig.errors->text();
    EXPECT_EQ(rig.sink->pushCount(), 15u);
    // Only the requested frames reach the sink, each as the decoder gives it.
    EXPECT_TRUE(rig.images()[10] == frame50);
}

TEST(RenderClips, AOneFrameClipRendersWithATemporalDecoder)
{
    const Testing::HookedVrxInstance::Registration temporal(1, nullptr, 1);
    ClipRig rig(open(DalvTools::SynthPicture::Vrx, 1));
    rig.renderer.pushRequest(0, 1, 1);
    rig.renderer.wait();
    rig.renderer.pushRequest(0, 1, 1);
    rig.renderer.wait();
    EXPECT_TRUE(rig.errors->entries().empty()) << rig.errors->text();
    EXPECT_EQ(rig.source->takeFrames(), frames({0, 0}));
    EXPECT_EQ(rig.sink->pushCount(), 2u);
}

TEST(RenderClips, UlvoCoreFrameAfterAJumpEqualsThePlayedFrame)
{
    ClipRig rig(std::make_shared<TemporalCoreClip>(open(DalvTools::SynthPicture::UlvoCore, 60)));
    rig.renderer.pushRequest(0, 52, 1);
    rig.renderer.wait();
    ASSERT_TRUE(rig.errors->entries().empty()) << rig.errors->text();
    const auto played = rig.source->takeFrames();
    ASSERT_GE(played.size(), 52u);
    // The stand-in's core decoder is temporal for these clips: frame 0 comes after its precharge.
    EXPECT_EQ(std::vector<std::uint64_t>(played.begin(), played.begin() + 5), frames({4, 3, 2, 1, 0}));
    rig.renderer.pushRequest(10, 1, 1);
    rig.renderer.pushRequest(50, 1, 1);
    rig.renderer.wait();
    ASSERT_TRUE(rig.errors->entries().empty()) << rig.errors->text();
    // Backward to 10 (its precharge comes from above), then forward to 50.
    EXPECT_EQ(rig.source->takeFrames(), frames({14, 13, 12, 11, 10, 46, 47, 48, 49, 50}));
    const auto images = rig.images();
    ASSERT_EQ(images.size(), 54u);
    EXPECT_TRUE(images[53] == images[50]);
}

UlvoImageSdk::Platform::Metal::IQueueProvider* metalQueue(UlvoImageSdk::Platform::ICommandQueue* queue)
{
    if (!queue || !(queue->interfaceId() == UlvoImageSdk::Platform::Metal::queueProviderInterfaceId())) {
        return nullptr;
    }
    return static_cast<UlvoImageSdk::Platform::Metal::IQueueProvider*>(queue);
}

TEST(RenderClips, AFailedMetalCommandBufferReachesTheHandlerAndItsFrameIsNotDelivered)
{
    const Testing::HookedVrxInstance::Registration failing(
        3, [](std::uint64_t frame, UlvoImageSdk::Platform::ICommandQueue* queue) {
            if (frame == 1) {
                if (auto* metal = metalQueue(queue)) {
                    // The delay keeps the failed decode running until the frame's marker command
                    // buffer is committed behind it, so that the marker fails with it.
                    metal->commandQueue()->setCompletionDelay(std::chrono::milliseconds(100));
                    metal->commandQueue()->failNextCommandBuffer("device lost");
                }
            }
        });
    ClipRig rig(open(DalvTools::SynthPicture::Vrx, 5), 3);
    rig.renderer.pushRequest(0, 1, 1);
    rig.renderer.wait();
    rig.renderer.pushRequest(1, 1, 1);
    rig.renderer.wait();
    rig.renderer.pushRequest(2, 1, 1);
    rig.renderer.wait();
    const auto errors = rig.errors->entries();
    ASSERT_EQ(errors.size(), 1u) << rig.errors->text();
    EXPECT_NE(errors[0].message.find("device lost"), std::string::npos) << rig.errors->text();
    auto direct = open(DalvTools::SynthPicture::Vrx, 5);
    Testing::DirectChain cpu(*direct, PixelFormat::RgbaUShortInterleaved);
    const auto images = rig.images();
    ASSERT_EQ(images.size(), 2u);
    EXPECT_TRUE(images[0] == cpu.render(0));
    EXPECT_TRUE(images[1] == cpu.render(2));
}

TEST(RenderClips, AFlushDuringDelayedGpuWorkLeavesDeliveredFramesIntact)
{
    const Testing::HookedVrxInstance::Registration slow(
        3, [](std::uint64_t, UlvoImageSdk::Platform::ICommandQueue* queue) {
            if (auto* metal = metalQueue(queue)) {
                metal->commandQueue()->setCompletionDelay(std::chrono::milliseconds(30));
            }
        });
    ClipRig rig(open(DalvTools::SynthPicture::Vrx, 12), 3);
    rig.sink->setKeepBlocks(true);
    rig.renderer.pushRequest(0, 12, 1);
    ASSERT_TRUE(rig.sink->waitForPushes(1));
    rig.renderer.flush();
    rig.renderer.wait();
    // More frames through the same caches.
    rig.renderer.pushRequest(0, 12, 1);
    rig.renderer.wait();
    ASSERT_TRUE(rig.errors->entries().empty()) << rig.errors->text();
    const auto pushes = rig.sink->pushes();
    ASSERT_GE(pushes.size(), 13u);
    EXPECT_LT(pushes.size(), 24u);
    for (const auto& p : pushes) {
        const auto bytes = p.block->constData();
        EXPECT_TRUE(std::vector<std::uint8_t>(bytes.ptr, bytes.ptr + bytes.size) == p.image) << "push " << p.number;
    }
}

// The same scene as raw frame files of a data type (1 12-bit, 0x42 12-bit reverse, 0x44 13-bit) and as
// Vrx frame files, as a camera's description makes them.
std::string frameFileClip(bool vrx, std::uint32_t dataType = 1)
{
    DalvTools::QrvFrameDescription d = DalvTools::descriptionFromJson(json::parse(
        R"({"width":96,"height":48,"clipName":"B002C003_261216_QRV1","reelName":"B002","scene":"12","take":"3",)"
        R"("startFrame":100,"exposureIndex":800,"colorTemperature":5600,"withLookLut":true,"lookFileName":"show.cube"})"));
    d.vrx = vrx;
    d.dataType = dataType;
    const std::filesystem::path folder = scratch() / (vrx ? std::string("qrx") : "qrv_" + std::to_string(dataType));
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (!std::filesystem::exists(folder)) {
        DalvTools::writeClip(folder.string(), d, 3);
    }
    return folder.string();
}

// Vrx is lossless: both kinds give the same bytes through the whole chain, embedded look included.
TEST(RenderClips, RawFrameFilesAndTheirVrxFramesRenderTheSamePicture)
{
    auto qrv = Input::ClipSourceFactory::instance().create(frameFileClip(false));
    auto qrx = Input::ClipSourceFactory::instance().create(frameFileClip(true));
    ASSERT_EQ(qrv->getCodecFamily(), CodecFamily::UlvorawUncompressed);
    ASSERT_EQ(qrx->getCodecFamily(), CodecFamily::UlvorawVrx);
    Testing::DirectChain raw(*qrv, PixelFormat::RgbaUShortInterleaved);
    Testing::DirectChain vrx(*qrx, PixelFormat::RgbaUShortInterleaved);
    for (std::uint64_t f = 0; f < 3; ++f) {
        const std::vector<std::uint8_t> picture = raw.render(f);
        ASSERT_EQ(picture.size(), 96u * 48u * 8u) << "frame " << f;
        EXPECT_TRUE(picture == vrx.render(f)) << "frame " << f;
    }
}

// Decoded at the recorded exposure index and white balance, without a look, every grey patch of the
// chart comes back as the scene's own light, and the chart's patches keep their spread.
TEST(RenderClips, RawFrameFilesDecodeToTheLightOfTheirScene)
{
    namespace C = UlvoImageSdk::Colour;
    const SdkKit::Scene chart = SdkKit::Scene::chart(96, 48);
    struct Kind {
        const char* name;
        bool vrx;
        std::uint32_t dataType;
    };
    for (const Kind& kind : {Kind{"qrv 12-bit", false, 1}, Kind{"qrv 12-bit reverse", false, 0x42},
                             Kind{"qrv 13-bit", false, 0x44}, Kind{"qrx", true, 1}}) {
        SCOPED_TRACE(kind.name);
        ClipRig rig(Input::ClipSourceFactory::instance().create(frameFileClip(kind.vrx, kind.dataType)));
        rig.renderer.clearLookDescriptor();
        rig.renderer.pushRequest(0, 1, 1);
        rig.renderer.wait();
        ASSERT_TRUE(rig.errors->entries().empty()) << rig.errors->text();
        const auto images = rig.images();
        ASSERT_EQ(images.size(), 1u);
        ASSERT_EQ(images[0].size(), 96u * 48u * 8u);
        const auto light = [&](std::uint32_t x, std::uint32_t y, int channel) {
            const std::size_t at = (std::size_t{y} * 96 + x) * 8 + std::size_t(channel) * 2;
            const int code = images[0][at] | (images[0][at + 1] << 8);
            return C::logDecode(C::kTonra3, code / 65535.0);
        };
        double darkest = 1e9, brightest = 0;
        for (const SdkKit::Patch& patch : chart.patches()) {
            if (!patch.grey || patch.rgb[0] < 0.1f) {
                continue; // the darkest greys lie a few codes above black
            }
            const std::uint32_t x = patch.x + patch.width / 2, y = patch.y + patch.height / 2;
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(light(x, y, c), patch.rgb[0], 0.03 * patch.rgb[0])
                    << "grey " << patch.rgb[0] << " channel " << c;
            }
            darkest = std::min(darkest, light(x, y, 1));
            brightest = std::max(brightest, light(x, y, 1));
        }
        EXPECT_GT(brightest, 4 * darkest);
    }
}

TEST(RenderClips, DecoderParametersOfAClipWithoutLensData)
{
    ClipRig rig(std::make_shared<WithoutLens>(open(DalvTools::SynthPicture::Vrx, 2)));
    const std::unique_ptr<DecoderParameters> current = rig.renderer.decoderParameters();
    ASSERT_TRUE(current->lensSqueezeOverride);
    EXPECT_FLOAT_EQ(*current->lensSqueezeOverride, 1.0f);
    EXPECT_EQ(current->fitAspectMode, FitAspectMode::None);
}

TEST(RenderClips, DecoderParametersOfARawClip)
{
    ClipRig rig(open(DalvTools::SynthPicture::UlvoRaw, 2));
    const std::unique_ptr<DecoderParameters> current = rig.renderer.decoderParameters();
    ASSERT_TRUE(current->asUlvoRaw());
    ASSERT_TRUE(current->lensSqueezeOverride);
    EXPECT_EQ(current->fitAspectMode, FitAspectMode::None);

    UlvoRawDecoderConstraints constraints;
    std::unique_ptr<DecoderParameters> candidate = current->clone();
    candidate->asUlvoRaw()->debayer.reset();
    // The decoder's own defaults lie outside the SDK's texture range: repaired, then acceptable.
    const std::unique_ptr<DecoderParameters> passed = candidate->clone();
    const bool asPassed = rig.renderer.validateDecoderParameters(*candidate, constraints);
    if (!asPassed) {
        EXPECT_FALSE(*candidate->asUlvoRaw() == *passed->asUlvoRaw());
    }
    const std::unique_ptr<DecoderParameters> repaired = candidate->clone();
    UlvoRawDecoderConstraints again;
    EXPECT_TRUE(rig.renderer.validateDecoderParameters(*candidate, again));
    EXPECT_TRUE(*candidate->asUlvoRaw() == *repaired->asUlvoRaw());
    EXPECT_FLOAT_EQ(constraints.lensSqueezeOverride.minValue, 0.5f);
    EXPECT_FLOAT_EQ(constraints.lensSqueezeOverride.maxValue, 2.0f);
    EXPECT_EQ(constraints.fitAspectMode.entries.size(), 3u);

    // Boxed into a wider target: the chain renders the fitted size inside the box.
    UlvoRawDecoderParameters boxed;
    boxed.fitAspectMode = FitAspectMode::Boxed;
    boxed.outputScaling = OutputScaling{96, 32};
    rig.renderer.setDecoderParameters(boxed);
    rig.renderer.pushRequest(0, 1, 1);
    rig.renderer.wait();
    ASSERT_TRUE(rig.errors->entries().empty()) << rig.errors->text();
    const auto pushes = rig.sink->pushes();
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].clipMetadata.imageSize.storedSize.width, 96);
    EXPECT_EQ(pushes[0].clipMetadata.imageSize.storedSize.height, 32);
    EXPECT_EQ(pushes[0].image.size(), 96u * 32u * 8u);

    // Parameters the configuration refuses leave the letterbox of the ones it took.
    UlvoCoreDecoderParameters wrongKind;
    wrongKind.fitAspectMode = FitAspectMode::Boxed;
    wrongKind.outputScaling = OutputScaling{200, 32};
    EXPECT_THROW(rig.renderer.setDecoderParameters(wrongKind), ErrorValue);
    // A look change rebuilds the chain: still the accepted parameters' box.
    rig.renderer.setLookDescriptor(rig.renderer.clipLookDescriptor());
    rig.renderer.pushRequest(1, 1, 1);
    rig.renderer.wait();
    ASSERT_TRUE(rig.errors->entries().empty()) << rig.errors->text();
    const auto after = rig.sink->pushes();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].clipMetadata.imageSize.storedSize.width, 96);
    EXPECT_EQ(after[1].image.size(), 96u * 32u * 8u);
}

// The tool's camera clips show a neutral scene: rendered with the clip's own look, as the viewer shows
// them, the grey ramp stays grey over the whole clip, first frame and last.
TEST(RenderClips, TheToolsCameraClipsShowTheirGreyRampGreyWithTheirLook)
{
    for (const auto picture :
        {DalvTools::SynthPicture::UlvoRaw, DalvTools::SynthPicture::Vrx, DalvTools::SynthPicture::UlvoCore}) {
        SCOPED_TRACE(DalvTools::pictureName(picture));
        ClipRig rig(open(picture, 60));
        StaticMetadata sm;
        rig.renderer.staticMetadata(sm);
        LookDescriptor look;
        ASSERT_TRUE(ImageSdkRenderer::clipLookFromMetadata(sm, look));
        rig.renderer.setLookDescriptor(look);
        rig.renderer.pushRequest(0, 2, 59);
        rig.renderer.wait();
        ASSERT_TRUE(rig.errors->entries().empty()) << rig.errors->text();
        const auto images = rig.images();
        ASSERT_EQ(images.size(), 2u);
        for (const auto& image : images) {
            constexpr std::size_t kWidth = 64;
            const std::size_t height = image.size() / 8 / kWidth;
            ASSERT_EQ(height, 32u);
            // The ramp fills the lower third; its darkest steps lie a few codes above black.
            for (std::size_t x = 8; x < kWidth; x += 8) {
                const std::size_t at = ((height - 2) * kWidth + x) * 8;
                double code[3];
                for (int c = 0; c < 3; ++c)
                    code[c] = image[at + 2 * std::size_t(c)] | (image[at + 2 * std::size_t(c) + 1] << 8);
                const double mean = (code[0] + code[1] + code[2]) / 3;
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(code[c], mean, 0.02 * mean) << "x " << x << " channel " << c;
            }
        }
    }
}

} // namespace
} // namespace DalvLib::Sdk
