#include "DalvLib/ErrorValue.h"
#include "DalvLib/MetadataUtils.h"
#include "DalvLib/Transform/ImageSdkRenderer.h"
#include "Render/RecordingSink.h"
#include "Render/RenderTestClips.h"
#include "ThreadStartRefusal.h"
#include "Transform/ImageSdkRenderChain.h"

#include <DalvCpus/WorkerPriority.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <new>
#include <thread>

namespace DalvLib::Sdk {
namespace {

using Testing::ErrorRecorder;
using Testing::MemoryClipSource;
using Testing::RecordingSink;

// A renderer over a clip and a sink on the CPU, with its errors recorded.
struct Rig {
    explicit Rig(std::shared_ptr<MemoryClipSource> clip, std::shared_ptr<RecordingSink> out = nullptr)
        : source(std::move(clip)), sink(out ? std::move(out) : std::make_shared<RecordingSink>())
    {
        renderer.setAsyncErrorHandler(errors);
        renderer.setClipSource(source);
        renderer.setOutput(sink, nullptr);
        renderer.setProcessingDevice(1, 0, nullptr);
    }

    std::shared_ptr<ErrorRecorder> errors = std::make_shared<ErrorRecorder>();
    std::shared_ptr<MemoryClipSource> source;
    std::shared_ptr<RecordingSink> sink;
    ImageSdkRenderer renderer;
};

template <typename F>
void expectError(F&& call, ResultCode code, const std::string& message)
{
    try {
        call();
        FAIL() << "no error, expected " << message;
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), code) << e.message();
        EXPECT_EQ(std::string(e.message()), message);
    }
}

TEST(RenderPipeline, RequestRanges)
{
    Rig rig(Testing::pixelClip(20));
    struct Case {
        std::uint64_t first;
        std::uint64_t count;
        std::int64_t step;
    };
    // The last frame would be -2, 20, far beyond the clip, or the multiplication overflows.
    for (const Case& c : {Case{10, 5, -3}, Case{20, 1, 1}, Case{19, 2, 1}, Case{0, 3, INT64_MAX},
                          Case{1, UINT64_MAX, 1}, Case{5, 3, INT64_MIN}, Case{UINT64_MAX, 1, 1}}) {
        expectError([&] { rig.renderer.pushRequest(c.first, c.count, c.step); }, ResultCode::INDEX_OUT_OF_BOUNDS,
                    "push request out of range");
    }
    expectError([&] { rig.renderer.pushRequest(0, 0, 1); }, ResultCode::INVALID_ARGUMENT,
                "push Request zero frameCount");

    rig.renderer.pushRequest(10, 4, -3);
    rig.renderer.wait();
    EXPECT_EQ(rig.source->readFrames(), (std::vector<std::uint64_t>{10, 7, 4, 1})) << rig.errors->text();
    const auto pushes = rig.sink->pushes();
    ASSERT_EQ(pushes.size(), 4u);
    for (std::size_t i = 0; i < pushes.size(); ++i) {
        EXPECT_EQ(pushes[i].number, i);
        // rgba/ushort of 8 x 16 pixels.
        EXPECT_EQ(pushes[i].image.size(), 8u * 16u * 8u);
    }
    EXPECT_TRUE(rig.errors->entries().empty()) << rig.errors->text();
}

TEST(RenderPipeline, IncompleteChainsAreRefused)
{
    ImageSdkRenderer renderer;
    expectError([&] { renderer.pushRequest(0, 1, 1); }, ResultCode::INVALID_STATE, "RenderChain incomplete");
    renderer.setClipSource(Testing::pixelClip(2));
    renderer.setProcessingDevice(1, 0, nullptr);
    expectError([&] { renderer.pushRequest(0, 1, 1); }, ResultCode::INVALID_STATE, "RenderChain incomplete");
    StaticMetadata out;
    expectError([&] { renderer.lastRenderedMetadata(out); }, ResultCode::INVALID_STATE, "No image rendered yet");
    // wait with nothing queued comes back once the marker has passed the three threads.
    renderer.wait();
}

TEST(RenderPipeline, SinkNumbersCountAcrossRequestsSinksAndClips)
{
    Rig rig(Testing::pixelClip(10));
    rig.renderer.pushRequest(0, 3, 1);
    rig.renderer.pushRequest(8, 2, -4);
    rig.renderer.wait();
    auto second = std::make_shared<RecordingSink>();
    rig.renderer.setOutput(second, nullptr);
    rig.renderer.pushRequest(5, 2, 1);
    rig.renderer.wait();
    rig.renderer.setClipSource(Testing::pixelClip(3));
    rig.renderer.pushRequest(2, 1, 1);
    rig.renderer.wait();
    std::vector<std::uint64_t> first;
    for (const auto& p : rig.sink->pushes()) {
        first.push_back(p.number);
    }
    std::vector<std::uint64_t> later;
    for (const auto& p : second->pushes()) {
        later.push_back(p.number);
    }
    EXPECT_EQ(first, (std::vector<std::uint64_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(later, (std::vector<std::uint64_t>{5, 6, 7}));
    EXPECT_TRUE(rig.errors->entries().empty()) << rig.errors->text();
}

TEST(RenderPipeline, AChangeReopensTheSinkWithTheFramesStart)
{
    Rig rig(Testing::pixelClip(10));
    rig.renderer.pushRequest(0, 2, 1);
    rig.renderer.wait();
    StaticMetadata rendered;
    rig.renderer.lastRenderedMetadata(rendered);
    rig.renderer.setLookDescriptor(rig.renderer.clipLookDescriptor());
    expectError([&] { rig.renderer.lastRenderedMetadata(rendered); }, ResultCode::INVALID_STATE,
                "No image rendered yet");
    rig.renderer.pushRequest(7, 2, 1);
    rig.renderer.wait();
    const auto opens = rig.sink->opens();
    ASSERT_EQ(opens.size(), 2u) << rig.errors->text();
    const std::int64_t start = rig.source->mStatic.clipInfo.clipStartFrameNumber;
    EXPECT_EQ(opens[0].clipInfo.clipStartFrameNumber, start);
    EXPECT_EQ(opens[1].clipInfo.clipStartFrameNumber, start + 7);
    // Closed before each open.
    EXPECT_EQ(rig.sink->closes(), 2);
    rig.renderer.lastRenderedMetadata(rendered);
    EXPECT_EQ(rendered.clipInfo.clipStartFrameNumber, start + 7);
    EXPECT_TRUE(opens[1].color.lookApplied);
    EXPECT_TRUE(opens[1].whiteBalance.whiteBalanceApplied);
    // 8 x 16 pixels with the sample clip's 2/1 lens squeeze.
    EXPECT_EQ(opens[1].imageSize.displayRect.aspectRatio, "1/1");
}

// The sink holds the first frame until the test lets it go.
struct Gate {
    void pass()
    {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    }
    void waitEntered()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
};

TEST(RenderPipeline, OneWaitAtATime)
{
    Rig rig(Testing::pixelClip(4));
    Gate gate;
    rig.sink->setOnPush([&](std::uint64_t) { gate.pass(); });
    rig.renderer.pushRequest(0, 1, 1);
    auto first = std::async(std::launch::async, [&] { rig.renderer.wait(); });
    gate.waitEntered();
    // Time for the first wait to queue its marker behind the held frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto second = std::async(std::launch::async, [&] {
        try {
            rig.renderer.wait();
            return std::string("returned");
        } catch (const ErrorValue& e) {
            return std::string(e.message());
        }
    });
    second.wait_for(std::chrono::seconds(10));
    gate.release();
    EXPECT_EQ(second.get(), "only one wait allowed at any given time");
    first.get();
    EXPECT_EQ(rig.sink->pushCount(), 1u);
}

TEST(RenderPipeline, FlushDropsQueuedRequests)
{
    Rig rig(Testing::pixelClip(20));
    Gate gate;
    rig.sink->setOnPush([&](std::uint64_t number) {
        if (number == 0) {
            gate.pass();
        }
    });
    rig.renderer.pushRequest(0, 10, 1);
    rig.renderer.pushRequest(10, 10, 1);
    gate.waitEntered();
    rig.renderer.flush();
    gate.release();
    rig.renderer.wait();
    // The frame in the sink and at most the two the SDK and output threads had taken.
    const std::size_t delivered = rig.sink->pushCount();
    EXPECT_GE(delivered, 1u);
    EXPECT_LE(delivered, 3u);
    EXPECT_LE(rig.source->reads().size(), 4u);
    rig.source->clearReads();
    rig.renderer.pushRequest(3, 2, 1);
    rig.renderer.wait();
    EXPECT_EQ(rig.sink->pushCount(), delivered + 2);
    EXPECT_EQ(rig.source->readFrames(), (std::vector<std::uint64_t>{3, 4}));
    EXPECT_TRUE(rig.errors->entries().empty()) << rig.errors->text();
}

// The reader copies whole frames at the pixel workers' weight; the output, which hands frames to the
// display, keeps the caller's.
TEST(RenderPipeline, TheReaderRunsAtThePixelWorkersWeight)
{
    const auto niceOfThisThread = [] { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); };
    const int callerNice = niceOfThisThread();
    Rig rig(Testing::pixelClip(3));
    std::atomic<int> readerNice{-100};
    std::atomic<int> outputNice{-100};
    rig.source->setBeforeRead([&](std::uint64_t) { readerNice = niceOfThisThread(); });
    rig.sink->setOnPush([&](std::uint64_t) { outputNice = niceOfThisThread(); });
    rig.renderer.pushRequest(0, 3, 1);
    rig.renderer.wait();
    EXPECT_EQ(readerNice.load(), std::max(callerNice, DalvCpus::kPixelWorkerNice));
    EXPECT_EQ(outputNice.load(), callerNice);
    EXPECT_EQ(niceOfThisThread(), callerNice);
    EXPECT_TRUE(rig.errors->entries().empty()) << rig.errors->text();
}

TEST(RenderPipeline, SourceExceptionsReachTheHandlerAndRenderingGoesOn)
{
    Rig rig(Testing::pixelClip(6));
    rig.source->setBeforeRead([](std::uint64_t frame) {
        if (frame == 2) {
            throw std::bad_alloc();
        }
    });
    rig.renderer.pushRequest(0, 5, 1);
    rig.renderer.wait();
    const auto errors = rig.errors->entries();
    ASSERT_EQ(errors.size(), 1u) << rig.errors->text();
    EXPECT_EQ(errors[0].code, ResultCode::UNKNOWN_ERROR);
    EXPECT_EQ(errors[0].message, std::bad_alloc().what());
    // The error's flush ended that wait; frames already taken may still arrive. A wait now returns
    // behind them.
    rig.renderer.wait();
    const std::size_t before = rig.sink->pushCount();
    EXPECT_LE(before, 2u);

    rig.source->setBeforeRead([](std::uint64_t frame) {
        if (frame == 1) {
            DALV_THROW(FILE_IO_ERROR, "read failed at frame 1");
        }
    });
    rig.renderer.pushRequest(1, 1, 1);
    rig.renderer.wait();
    rig.renderer.wait();
    ASSERT_EQ(rig.errors->entries().size(), 2u);
    EXPECT_EQ(rig.errors->entries()[1].code, ResultCode::FILE_IO_ERROR);
    EXPECT_EQ(rig.sink->pushCount(), before);

    rig.source->setBeforeRead(nullptr);
    rig.renderer.pushRequest(3, 2, 1);
    rig.renderer.wait();
    EXPECT_EQ(rig.sink->pushCount(), before + 2);
    EXPECT_EQ(rig.errors->entries().size(), 2u);
}

// A frame whose sound the source cannot read is shown with no sound (the sink is handed no channels) and
// no error; the frames around it keep theirs. A frame whose picture cannot be read fails as before, once.
TEST(RenderPipeline, AFrameWhoseSoundCannotBeReadIsShownWithoutItAndNoError)
{
    const auto withSound = [] {
        auto clip = Testing::pixelClip(6);
        for (std::size_t f = 0; f < clip->mFrames.size(); ++f) {
            clip->mFrames[f].audio = {std::vector<std::uint8_t>(64, static_cast<std::uint8_t>(10 + f)),
                                      std::vector<std::uint8_t>(64, static_cast<std::uint8_t>(100 + f))};
        }
        return clip;
    };
    // The pictures as rendered from a clip without faults.
    Rig reference(withSound());
    reference.renderer.pushRequest(0, 6, 1);
    reference.renderer.wait();
    ASSERT_TRUE(reference.sink->waitForPushes(6));
    const auto expected = reference.sink->pushes();

    struct Case {
        const char* name;
        bool soundOnly; // the read fails only while sound is asked for
    };
    for (const Case c : {Case{"sound unreadable", true}, Case{"picture unreadable", false}}) {
        SCOPED_TRACE(c.name);
        Rig rig(withSound());
        const std::weak_ptr<MemoryClipSource> weak = rig.source;
        rig.source->setBeforeRead([weak, c](std::uint64_t frame) {
            const auto source = weak.lock();
            if (frame == 3 && source && (!c.soundOnly || source->reads().back().audioChannels > 0)) {
                DALV_THROW(MXF_ERROR, "the sound of frame 3 is damaged");
            }
        });
        rig.renderer.pushRequest(0, 6, 1);
        rig.renderer.wait();
        rig.renderer.wait();
        if (c.soundOnly) {
            ASSERT_TRUE(rig.sink->waitForPushes(6));
        }
        // The picture's error flushes the queues: frames queued before it (not yet in a worker's hands) and
        // behind it may not come, so a push's number (the sink's count) need not be its frame. The frames are
        // known by their sound then (frame f's first channel is 10 + f); without an error every frame comes,
        // in order.
        EXPECT_EQ(rig.errors->entries().size(), c.soundOnly ? 0u : 1u) << rig.errors->text();
        const auto pushes = rig.sink->pushes();
        if (c.soundOnly) {
            ASSERT_EQ(pushes.size(), 6u);
        }
        std::optional<std::uint64_t> previous;
        for (const auto& p : pushes) {
            std::uint64_t frame = p.number;
            if (!c.soundOnly) {
                ASSERT_FALSE(p.audio.empty()) << "push " << p.number;
                ASSERT_GE(p.audio[0], 10u);
                frame = p.audio[0] - 10u;
            }
            ASSERT_LT(frame, expected.size());
            EXPECT_TRUE(!previous || frame > *previous) << "frame " << frame << " after " << *previous;
            previous = frame;
            const auto& want = expected[frame];
            EXPECT_EQ(p.image, want.image) << "frame " << frame;
            if (frame == 3) {
                EXPECT_TRUE(c.soundOnly) << "a frame whose picture could not be read was shown";
                EXPECT_EQ(p.audioChannels, 0u);
                EXPECT_TRUE(p.audio.empty());
            } else {
                EXPECT_EQ(p.audioChannels, 2u) << "frame " << frame;
                EXPECT_EQ(p.audio, want.audio) << "frame " << frame;
            }
        }
        if (c.soundOnly) {
            EXPECT_EQ(pushes[3].number, 3u);
        } else {
            EXPECT_EQ(rig.errors->entries()[0].message, std::string("the sound of frame 3 is damaged"));
        }
    }
}

// A failed read names its source, also when the clip was changed while the frame was being read; a
// sink's error names none.
TEST(RenderPipeline, ReadErrorsNameTheirSource)
{
    Rig rig(Testing::pixelClip(4));
    const auto first = rig.source;
    std::mutex gate;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    first->setBeforeRead([&](std::uint64_t frame) {
        if (frame != 1) {
            return;
        }
        std::unique_lock lock(gate);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        DALV_THROW(FILE_IO_ERROR, "the file went");
    });
    rig.renderer.pushRequest(1, 1, 1);
    {
        std::unique_lock lock(gate);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
    }
    const auto second = Testing::pixelClip(4);
    rig.renderer.setClipSource(second);
    {
        const std::lock_guard lock(gate);
        released = true;
        changed.notify_all();
    }
    rig.renderer.wait();
    rig.renderer.wait();
    auto errors = rig.errors->entries();
    ASSERT_EQ(errors.size(), 1u) << rig.errors->text();
    EXPECT_EQ(errors[0].code, ResultCode::FILE_IO_ERROR);
    EXPECT_EQ(errors[0].source, first.get());

    rig.sink->setOnPush([](std::uint64_t) { DALV_THROW(FILE_IO_ERROR, "disk full"); });
    rig.renderer.pushRequest(0, 1, 1);
    rig.renderer.wait();
    rig.renderer.wait();
    errors = rig.errors->entries();
    ASSERT_EQ(errors.size(), 2u) << rig.errors->text();
    EXPECT_EQ(errors[1].message, "disk full");
    EXPECT_EQ(errors[1].source, nullptr);
}

TEST(RenderPipeline, SinkErrorsReachTheHandler)
{
    Rig rig(Testing::pixelClip(4));
    rig.sink->setOnPush([](std::uint64_t number) {
        if (number == 0) {
            DALV_THROW(FILE_IO_ERROR, "disk full");
        }
    });
    rig.renderer.pushRequest(0, 1, 1);
    rig.renderer.wait();
    ASSERT_EQ(rig.errors->entries().size(), 1u);
    EXPECT_EQ(rig.errors->entries()[0].message, "disk full");
    rig.renderer.pushRequest(1, 1, 1);
    rig.renderer.wait();
    EXPECT_EQ(rig.sink->pushCount(), 1u);
}

TEST(RenderPipeline, TheUnfittingSink)
{
    const std::string message = "Couldn't find pixelFormat fitting both SDK output and TargetSink Input";
    auto bayer = std::make_shared<RecordingSink>(std::vector<PixelFormat>{PixelFormat::BayerRggbUShort});
    {
        Rig rig(Testing::pixelClip(4));
        expectError([&] { rig.renderer.setOutput(bayer, nullptr); }, ResultCode::INVALID_FORMAT, message);
        // The old sink stays.
        rig.renderer.pushRequest(0, 1, 1);
        rig.renderer.wait();
        EXPECT_EQ(rig.sink->pushCount(), 1u);
    }
    ImageSdkRenderer renderer;
    auto errors = std::make_shared<ErrorRecorder>();
    renderer.setAsyncErrorHandler(errors);
    renderer.setOutput(bayer, nullptr);
    renderer.setProcessingDevice(1, 0, nullptr);
    renderer.setClipSource(Testing::pixelClip(4));
    renderer.pushRequest(0, 2, 1);
    renderer.wait();
    ASSERT_EQ(errors->entries().size(), 1u) << errors->text();
    EXPECT_EQ(errors->entries()[0].code, ResultCode::INVALID_FORMAT);
    EXPECT_EQ(errors->entries()[0].message, message);
    EXPECT_EQ(bayer->pushCount(), 0u);
}

TEST(RenderPipeline, InconsistentOutputPlatform)
{
    class MetalAllocator : public IMemAllocator {
    public:
        Platform platform() const override { return Platform::Metal; }
        std::unique_ptr<IMemBlock> alloc(std::size_t) override { return nullptr; }
        std::unique_ptr<IMemBlock> allocPitched(std::size_t, std::size_t, std::size_t&) override { return nullptr; }
    };
    ImageSdkRenderer renderer;
    expectError([&] { renderer.setOutput(std::make_shared<RecordingSink>(), std::make_shared<MetalAllocator>()); },
                ResultCode::INVALID_ARGUMENT, "inconsistent output platform");
}

TEST(RenderPipeline, ARefusedClipLeavesNoClip)
{
    Rig rig(Testing::pixelClip(4));
    auto refused = Testing::pixelClip(4);
    refused->mStatic.application.pixelFormat.reset();
    refused->mStatic.clipInfo.ulvoRawPictureEssenceCoding.reset();
    refused->mStatic.clipInfo.videoCodec = Metadata::VideoCodec::UlvorawUncompressed;
    EXPECT_THROW(rig.renderer.setClipSource(refused), ErrorValue);
    EXPECT_FALSE(rig.renderer.isConfigured());
    expectError([&] { rig.renderer.decoderParameters(); }, ResultCode::INVALID_STATE, "No ClipSource set, yet.");
    expectError([&] { rig.renderer.pushRequest(0, 1, 1); }, ResultCode::INVALID_STATE, "RenderChain incomplete");
    StaticMetadata out;
    rig.renderer.staticMetadata(out);
    EXPECT_TRUE(out == StaticMetadata{});
    UlvoRawDecoderParameters boxed;
    boxed.fitAspectMode = FitAspectMode::Boxed;
    boxed.outputScaling = OutputScaling{100, 100};
    expectError([&] { rig.renderer.setDecoderParameters(boxed); }, ResultCode::INVALID_STATE,
                "No ClipSource set, yet.");
    UlvoRawDecoderConstraints constraints;
    UlvoRawDecoderParameters plain;
    expectError([&] { rig.renderer.validateDecoderParameters(plain, constraints); }, ResultCode::INVALID_STATE,
                "No ClipSource set, yet.");
    // A good clip afterwards renders.
    rig.renderer.setClipSource(rig.source);
    rig.renderer.pushRequest(0, 1, 1);
    rig.renderer.wait();
    EXPECT_EQ(rig.sink->pushCount(), 1u) << rig.errors->text();
}

TEST(RenderPipeline, InputBlockSizes)
{
    struct Case {
        std::optional<std::uint64_t> stored;
        std::uint64_t size;
        std::uint64_t block;
        std::optional<std::uint64_t> after;
    };
    for (const Case& c : {Case{std::nullopt, 3000000, 3000000, std::nullopt}, Case{0, 3000000, 4194304, 4194304},
                          Case{4194304, 100, 4194304, 4194304}, Case{4194304, 4194305, 6291456, 6291456},
                          Case{0, 0, 0, 0}, Case{0, 1, 1048576, 1048576}}) {
        std::optional<std::uint64_t> stored = c.stored;
        EXPECT_EQ(ImageSdkRenderChain::inputBlockSize(stored, c.size), c.block) << c.size;
        EXPECT_EQ(stored, c.after) << c.size;
    }
    std::optional<std::uint64_t> stored = 0;
    EXPECT_THROW(ImageSdkRenderChain::inputBlockSize(stored, UINT64_MAX - 10), ErrorValue);
}

TEST(RenderPipeline, FramesAreReadIntoBlocksOfTheirSizeAndHugeFramesAreRefused)
{
    Rig rig(Testing::pixelClip(3));
    rig.renderer.pushRequest(0, 3, 1);
    rig.renderer.wait();
    for (const auto& read : rig.source->reads()) {
        EXPECT_EQ(read.bufferSize, 8u * 16u * 8u);
    }
    rig.source->setImageSizeOverride(std::size_t{3} << 30);
    rig.renderer.pushRequest(1, 1, 1);
    rig.renderer.wait();
    ASSERT_EQ(rig.errors->entries().size(), 1u);
    EXPECT_EQ(rig.errors->entries()[0].code, ResultCode::INVALID_FORMAT);
    EXPECT_NE(rig.errors->entries()[0].message.find("Frame 1: "), std::string::npos) << rig.errors->text();
}

double channelMean(const std::vector<std::uint8_t>& image, int channel)
{
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = static_cast<std::size_t>(channel) * 2; i + 1 < image.size(); i += 8) {
        sum += image[i] | (image[i + 1] << 8);
        ++n;
    }
    return sum / static_cast<double>(n);
}

TEST(RenderPipeline, ARedOnlyCdlRendersRedder)
{
    Rig rig(Testing::pixelClip(2));
    rig.renderer.pushRequest(0, 1, 1);
    rig.renderer.wait();
    LookDescriptor look = rig.renderer.clipLookDescriptor();
    look.operators.push_front(Cdl{{1.5f, 1.0f, 1.0f}, {0, 0, 0}, {1, 1, 1}, 1.0f});
    look.description = "warmer";
    rig.renderer.setLookDescriptor(look);
    rig.renderer.pushRequest(0, 1, 1);
    rig.renderer.wait();
    const auto pushes = rig.sink->pushes();
    ASSERT_EQ(pushes.size(), 2u) << rig.errors->text();
    // The look's gamut conversion after the CDL spreads a little into the other channels.
    const double before = channelMean(pushes[0].image, 0) / channelMean(pushes[0].image, 2);
    const double after = channelMean(pushes[1].image, 0) / channelMean(pushes[1].image, 2);
    EXPECT_GT(after, before * 1.1);
    EXPECT_GT(channelMean(pushes[1].image, 0), channelMean(pushes[0].image, 0));
    const Metadata::Cdl& cdl = pushes[1].clipMetadata.color.cdl;
    EXPECT_DOUBLE_EQ(cdl.cdlSlope.r, 1.5);
    EXPECT_DOUBLE_EQ(cdl.cdlSlope.b, 1.0);
    EXPECT_EQ(pushes[1].clipMetadata.color.lookInfo.lookNote, "warmer");
}

// The clip's own rgba/ushort pixels are its Tonra4 log signal: the tap must hand them on as float RGB.
TEST(LogSignalTap, EachFrameShownIsPublishedBeforeItsPushWithTheClipsLogValues)
{
    constexpr std::uint32_t kWidth = 8;
    constexpr std::uint32_t kHeight = 16;
    Rig rig(Testing::pixelClip(6, kWidth, kHeight));
    const std::shared_ptr<LogSignalTap> tap = rig.renderer.logSignalTap();
    ASSERT_TRUE(tap);
    EXPECT_FALSE(tap->hasListeners());

    std::mutex mutex;
    std::vector<std::string> order; // guarded by mutex
    std::vector<std::shared_ptr<const LogSignalFrame>> frames; // guarded by mutex
    rig.sink->setOnPush([&](std::uint64_t) {
        std::lock_guard lock(mutex);
        order.push_back("push");
    });
    const std::uint64_t id = tap->subscribe([&](const std::shared_ptr<const LogSignalFrame>& frame) {
        std::lock_guard lock(mutex);
        order.push_back("tap " + std::to_string(frame->frameNumber));
        frames.push_back(frame);
    });
    EXPECT_TRUE(tap->hasListeners());
    rig.renderer.pushRequest(1, 3, 2); // frames 1, 3, 5
    rig.renderer.wait();
    tap->unsubscribe(id);
    EXPECT_FALSE(tap->hasListeners());

    const auto source = Testing::pixelClip(6, kWidth, kHeight);
    std::lock_guard lock(mutex);
    ASSERT_EQ(order, (std::vector<std::string>{"tap 1", "push", "tap 3", "push", "tap 5", "push"})) << rig.errors->text();
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const LogSignalFrame& f = *frames[k];
        SCOPED_TRACE(testing::Message() << "frame " << f.frameNumber);
        ASSERT_EQ(f.width, kWidth);
        ASSERT_EQ(f.height, kHeight);
        ASSERT_EQ(f.channels, 3u);
        EXPECT_EQ(f.colorSpace.transferCurve, TransferCurve::Tonra4);
        EXPECT_EQ(f.colorSpace.colorPrimaries, Primaries::Gamvo4);
        ASSERT_GE(f.pitch, kWidth * 12u);
        ASSERT_GE(f.byteSize, f.pitch * (kHeight - 1) + kWidth * 12u);
        // The source's pixel (x, y) channel c: 0x6000 + 64 f + (i % 7) 16 with i its rgba sample index.
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            const float* row = reinterpret_cast<const float*>(f.data + y * f.pitch);
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                for (std::uint32_t c = 0; c < 3; ++c) {
                    const std::size_t i = (std::size_t(y) * kWidth + x) * 4 + c;
                    const double expected = (0x6000 + 64.0 * double(f.frameNumber) + double(i % 7) * 16.0) / 65535.0;
                    ASSERT_NEAR(row[x * 3 + c], expected, 1e-6) << x << "," << y << " channel " << c;
                }
            }
        }
    }
}

TEST(LogSignalTap, WithoutListenersNothingIsKeptAndAFailingListenerStopsNoFrame)
{
    Rig rig(Testing::pixelClip(4));
    const std::shared_ptr<LogSignalTap> tap = rig.renderer.logSignalTap();
    std::atomic<int> calls{0};
    const std::uint64_t failing = tap->subscribe([&](const std::shared_ptr<const LogSignalFrame>&) {
        ++calls;
        throw std::runtime_error("listener fault");
    });
    std::weak_ptr<const LogSignalFrame> kept;
    const std::uint64_t keeping = tap->subscribe([&](const std::shared_ptr<const LogSignalFrame>& frame) { kept = frame; });
    rig.renderer.pushRequest(0, 2, 1);
    rig.renderer.wait();
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(rig.sink->pushCount(), 2u) << rig.errors->text();
    // Nobody holds the last frame: the chain let it go with the frame.
    EXPECT_TRUE(kept.expired());
    tap->unsubscribe(failing);
    tap->unsubscribe(keeping);

    rig.renderer.pushRequest(2, 2, 1);
    rig.renderer.wait();
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(rig.sink->pushes().size(), 4u) << rig.errors->text();
}

// A listener that asks for the clip plane gets it on the next frame to enter the chain only; the others say it was
// left out. A listener that always wants it gets it on every frame.
TEST(LogSignalTap, AnAskedClipPlaneComesWithTheNextFrameOnly)
{
    Rig rig(Testing::pixelClip(8));
    const std::shared_ptr<LogSignalTap> tap = rig.renderer.logSignalTap();
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, bool>> seen; // frame, left out; guarded by mutex
    const auto listener = [&](const std::shared_ptr<const LogSignalFrame>& frame) {
        std::lock_guard lock(mutex);
        seen.emplace_back(frame->frameNumber, frame->clipPlaneLeftOut);
    };
    const std::uint64_t id = tap->subscribe(listener);
    tap->askClipPlane();
    rig.renderer.pushRequest(0, 3, 1);
    rig.renderer.wait();
    tap->askClipPlane();
    rig.renderer.pushRequest(5, 2, 1);
    rig.renderer.wait();
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, bool>>{
                            {0, false}, {1, true}, {2, true}, {5, false}, {6, true}}))
            << rig.errors->text();
        seen.clear();
    }
    tap->unsubscribe(id);
    const std::uint64_t always = tap->subscribe(listener, true);
    rig.renderer.pushRequest(3, 2, 1);
    rig.renderer.wait();
    tap->unsubscribe(always);
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, bool>>{{3, false}, {4, false}})) << rig.errors->text();
}

// The clip plane's step goes with the ask to the frame that takes it: asks at two steps, or a listener of every
// frame's whole plane, give every pixel; an ask lost with its frame keeps its step; the signal alone leaves it.
TEST(LogSignalTap, TheClipPlanesStepGoesWithItsAsk)
{
    struct Case {
        const char* name;
        std::vector<std::uint32_t> asks; // 0: the signal alone
        bool lostFirst;                  // the asks taken by a frame never published, then asked again
        std::vector<std::uint32_t> more; // asked after the loss, before the frame that takes them
        bool always;                     // a listener of every frame's plane
        std::uint32_t step;
    };
    const Case cases[] = {
        {"one", {2}, false, {}, false, 2},
        {"default", {1}, false, {}, false, 1},
        {"same twice", {4, 4}, false, {}, false, 4},
        {"two steps", {2, 3}, false, {}, false, 1},
        {"signal too", {4, 0}, false, {}, false, 4},
        {"lost", {2}, true, {}, false, 2},
        {"lost then another", {2}, true, {3}, false, 1},
        {"lost then the same", {2}, true, {2}, false, 2},
        {"whole plane listened", {4}, false, {}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogSignalTap tap;
        const auto frame = std::make_shared<LogSignalFrame>();
        const std::uint64_t id = tap.subscribe([](const std::shared_ptr<const LogSignalFrame>&) {}, c.always);
        for (const std::uint32_t step : c.asks) {
            if (step == 0)
                tap.askSignal();
            else
                tap.askClipPlane(step);
        }
        if (c.lostFirst) {
            const LogSignalTap::Admission lost = tap.admit();
            EXPECT_TRUE(lost.clipPlane);
            EXPECT_EQ(lost.clipPlaneStep, c.asks.front());
            const LogSignalTap::Admission later = tap.admit();
            for (const std::uint32_t step : c.more)
                tap.askClipPlane(step);
            tap.publish(frame, later.number);
        }
        const LogSignalTap::Admission taken = tap.admit();
        EXPECT_TRUE(taken.clipPlane);
        EXPECT_EQ(taken.clipPlaneStep, c.step);
        tap.publish(frame, taken.number);
        const LogSignalTap::Admission after = tap.admit();
        EXPECT_EQ(after.clipPlane, c.always);
        EXPECT_EQ(after.clipPlaneStep, 1u);
        tap.unsubscribe(id);
    }
}

// An ask taken by a frame that never comes out (dropped, failed) goes to the next frame to enter once a later frame
// is published; the frame that took it coming out ends it.
TEST(LogSignalTap, AnAskWhoseFrameIsLostIsAskedAgain)
{
    LogSignalTap tap;
    const std::uint64_t id = tap.subscribe([](const std::shared_ptr<const LogSignalFrame>&) {});
    const auto frame = std::make_shared<LogSignalFrame>();
    EXPECT_FALSE(tap.admit().clipPlane);
    tap.askClipPlane();
    const LogSignalTap::Admission lost = tap.admit();
    EXPECT_TRUE(lost.clipPlane);
    const LogSignalTap::Admission next = tap.admit();
    EXPECT_FALSE(next.clipPlane);
    EXPECT_GT(next.number, lost.number);
    // Published before the lost one would have been: nothing yet.
    tap.publish(frame, lost.number - 1);
    EXPECT_FALSE(tap.admit().clipPlane);
    tap.publish(frame, next.number);
    EXPECT_TRUE(tap.admit().clipPlane);
    EXPECT_FALSE(tap.admit().clipPlane);
    // Taken and published: done.
    tap.askClipPlane();
    const LogSignalTap::Admission taken = tap.admit();
    EXPECT_TRUE(taken.clipPlane);
    tap.publish(frame, taken.number);
    tap.publish(frame, taken.number + 5);
    EXPECT_FALSE(tap.admit().clipPlane);
    // A frame not admitted (published by hand) changes nothing.
    tap.askClipPlane();
    tap.publish(frame);
    EXPECT_TRUE(tap.admit().clipPlane);
    tap.unsubscribe(id);
}

// Two listeners asking at once (false colour its clip plane, the scopes their signal): an ask taken by a frame
// that never comes out is not lost when a later frame takes the other's ask. An asked-only listener gets no
// frame otherwise, so a lost ask would stop its updates for good.
TEST(LogSignalTap, OverlappingAsksOfALostFrameAreNotLost)
{
    struct Step {
        const char* name;
        bool firstOut; // the frame that took the first ask comes out
        bool passed;   // ... without its signal (not published)
    };
    for (const Step& s : {Step{"first lost", false, false}, Step{"first passed", true, true},
             Step{"first published", true, false}}) {
        SCOPED_TRACE(s.name);
        LogSignalTap tap;
        const std::uint64_t id = tap.subscribeAsked([](const std::shared_ptr<const LogSignalFrame>&) {});
        const auto frame = std::make_shared<LogSignalFrame>();
        tap.askClipPlane();
        const LogSignalTap::Admission first = tap.admit();
        EXPECT_TRUE(first.clipPlane);
        EXPECT_TRUE(first.signal);
        tap.askSignal();
        const LogSignalTap::Admission second = tap.admit();
        EXPECT_TRUE(second.signal);
        // The plane asked reaches a frame that comes out published: the first, the second or, if both are
        // lost, the next.
        bool planeOut = false;
        if (s.firstOut) {
            if (s.passed)
                tap.pass(first.number);
            else
                tap.publish(frame, first.number);
            planeOut = !s.passed;
        }
        tap.publish(frame, second.number);
        planeOut = planeOut || second.clipPlane;
        const LogSignalTap::Admission third = tap.admit();
        planeOut = planeOut || third.clipPlane;
        EXPECT_TRUE(planeOut) << "the clip plane's ask was lost";
        if (third.clipPlane)
            tap.publish(frame, third.number);
        // Answered: no ask is left over for later frames.
        EXPECT_FALSE(tap.admit().signal);
        tap.unsubscribe(id);
    }
}

// A listener that takes only the frames it asks for gets those and no other; the chain keeps no other frame's log
// signal for it. An ask of the clip plane brings the signal with it; an every-frame listener beside it shows it all.
TEST(LogSignalTap, AnAskedListenerGetsOnlyTheFramesItAsksFor)
{
    Rig rig(Testing::pixelClip(10));
    const std::shared_ptr<LogSignalTap> tap = rig.renderer.logSignalTap();
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, bool>> seen; // frame, clip plane left out; guarded by mutex
    std::vector<std::weak_ptr<const LogSignalFrame>> kept; // guarded by mutex
    const auto listener = [&](const std::shared_ptr<const LogSignalFrame>& frame) {
        std::lock_guard lock(mutex);
        seen.emplace_back(frame->frameNumber, frame->clipPlaneLeftOut);
        kept.push_back(frame);
    };
    const std::uint64_t id = tap->subscribeAsked(listener);
    EXPECT_TRUE(tap->hasListeners());
    rig.renderer.pushRequest(0, 2, 1);
    rig.renderer.wait();
    tap->askSignal();
    rig.renderer.pushRequest(2, 3, 1);
    rig.renderer.wait();
    tap->askClipPlane();
    rig.renderer.pushRequest(7, 2, 1);
    rig.renderer.wait();
    EXPECT_EQ(rig.sink->pushes().size(), 7u) << rig.errors->text();
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, bool>>{{2, true}, {7, false}})) << rig.errors->text();
        for (const auto& frame : kept)
            EXPECT_TRUE(frame.expired());
        seen.clear();
    }
    const std::uint64_t every = tap->subscribe([](const std::shared_ptr<const LogSignalFrame>&) {});
    rig.renderer.pushRequest(4, 2, 1);
    rig.renderer.wait();
    tap->unsubscribe(every);
    rig.renderer.pushRequest(6, 1, 1);
    rig.renderer.wait();
    tap->unsubscribe(id);
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, bool>>{{4, true}, {5, true}})) << rig.errors->text();
}

// Without an every-frame listener the frames that were not asked for take nothing and only come out; an ask taken
// by a frame that never came out is asked again once a later one does, with what it asked for.
TEST(LogSignalTap, AnAskedSignalWhoseFrameIsLostIsAskedAgain)
{
    LogSignalTap tap;
    const std::uint64_t id = tap.subscribeAsked([](const std::shared_ptr<const LogSignalFrame>&) {});
    struct Case {
        bool clipPlane;
    };
    for (const Case c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.clipPlane ? "clip plane" : "signal");
        const LogSignalTap::Admission idle = tap.admit();
        EXPECT_FALSE(idle.signal);
        EXPECT_FALSE(idle.clipPlane);
        if (c.clipPlane)
            tap.askClipPlane();
        else
            tap.askSignal();
        const LogSignalTap::Admission lost = tap.admit();
        EXPECT_TRUE(lost.signal);
        EXPECT_EQ(lost.clipPlane, c.clipPlane);
        const LogSignalTap::Admission next = tap.admit();
        EXPECT_FALSE(next.signal);
        tap.pass(lost.number - 1);
        EXPECT_FALSE(tap.admit().signal);
        tap.pass(next.number);
        const LogSignalTap::Admission again = tap.admit();
        EXPECT_TRUE(again.signal);
        EXPECT_EQ(again.clipPlane, c.clipPlane);
        tap.pass(again.number);
        EXPECT_FALSE(tap.admit().signal);
    }
    // Standing still it takes every frame for a while, then only the asked ones again.
    tap.setTakesEveryFrame(id, true);
    EXPECT_TRUE(tap.admit().signal);
    EXPECT_TRUE(tap.admit().signal);
    tap.setTakesEveryFrame(id, false);
    EXPECT_FALSE(tap.admit().signal);
    tap.unsubscribe(id);
    // An every-frame listener keeps every frame's signal.
    const std::uint64_t every = tap.subscribe([](const std::shared_ptr<const LogSignalFrame>&) {});
    EXPECT_TRUE(tap.admit().signal);
    tap.unsubscribe(every);
}

// Each thread start the system refuses (out of threads or memory) is an error of the renderer; the threads
// it had started end with it, and the next renderer starts as usual.
// A sink whose pictures follow a sound clock that starts with the run's first picture (held for the device a
// little) and runs on frame after frame at the clip's rate, whether the pictures come or not. Its pushes are
// paced as the viewer does: a picture more than a period late is given up (never the run's last, never more than
// five in a row), one early waits.
class SoundClockSink : public RecordingSink {
public:
    SoundClockSink(double period, std::uint64_t lastFrame, bool clock)
        : mPeriod(period), mLastFrame(lastFrame), mClock(clock)
    {
    }

    bool pictureDueAt(std::uint64_t frame, double& at) override
    {
        std::lock_guard lock(mMutex);
        if (!mClock || !mStart) {
            return false;
        }
        at = *mStart + static_cast<double>(frame) * mPeriod;
        return true;
    }
    void announceAudio(span<const span<const std::uint8_t>> audio, const DynamicMetadata&,
                       const StaticMetadata&) override
    {
        std::lock_guard lock(mMutex);
        // Each channel starts with the frame's number (see the clip below). A clip without sound is handed on
        // empty sounds: the clock runs all the same.
        if (!audio.empty()) {
            mSounds.push_back(audio[0].empty() ? -1 : audio[0][0]);
            mSoundTimes.push_back(seconds());
        }
    }
    // A decoder that takes this long for each picture, one after the other from its read on, the pictures read
    // after it waiting in flight; the sink gets a picture once it is decoded.
    void setDecodeSeconds(double seconds)
    {
        std::lock_guard lock(mMutex);
        mDecodeSeconds = seconds;
    }
    // The reader began to read the frame's picture.
    void pictureRead(std::uint64_t frame)
    {
        std::lock_guard lock(mMutex);
        mReadAt[frame] = seconds();
    }
    void push(std::uint64_t number, std::shared_ptr<IMemBlock> image, span<const span<const std::uint8_t>> audio,
              DynamicMetadata& frameMetadata, const StaticMetadata& clipMetadata) override
    {
        const std::uint64_t frame = frameMetadata.frameNo;
        double decoded = 0.0;
        {
            std::lock_guard lock(mMutex);
            if (mDecodeSeconds > 0.0) {
                const auto read = mReadAt.find(frame);
                decoded = std::max(read == mReadAt.end() ? 0.0 : read->second, mDecoderFreeAt) + mDecodeSeconds;
                mDecoderFreeAt = decoded;
            }
        }
        if (decoded > seconds()) {
            std::this_thread::sleep_for(std::chrono::duration<double>(decoded - seconds()));
        }
        {
            std::lock_guard lock(mMutex);
            if (mClock && !mStart) {
                mStart = seconds() + 0.02 - static_cast<double>(frame) * mPeriod;
            }
        }
        double due = 0.0;
        if (pictureDueAt(frame, due)) {
            const double late = seconds() - due;
            std::lock_guard lock(mMutex);
            if (late > mPeriod && frame != mLastFrame && mGivenUpInRow < 5) {
                ++mGivenUpInRow;
                ++mGivenUp;
                return;
            }
            mGivenUpInRow = 0;
        }
        if (due > seconds()) {
            std::this_thread::sleep_for(std::chrono::duration<double>(due - seconds()));
        }
        RecordingSink::push(number, std::move(image), audio, frameMetadata, clipMetadata);
    }

    void pictureLeftOut(std::uint64_t frame) override
    {
        std::lock_guard lock(mMutex);
        mLeftOut.push_back(static_cast<int>(frame));
    }

    std::vector<int> leftOut()
    {
        std::lock_guard lock(mMutex);
        return mLeftOut;
    }
    std::vector<int> sounds()
    {
        std::lock_guard lock(mMutex);
        return mSounds;
    }
    // The latest a sound was handed on after its frame was due (heard), as "frame: seconds"; negative when every
    // one came before; nothing before the clock started.
    std::pair<int, double> latestSound()
    {
        std::lock_guard lock(mMutex);
        std::pair<int, double> latest{-1, -1e9};
        for (std::size_t i = 0; mStart && i < mSounds.size(); ++i) {
            const double late = mSoundTimes[i] - (*mStart + mSounds[i] * mPeriod);
            if (late > latest.second) {
                latest = {mSounds[i], late};
            }
        }
        return latest;
    }
    std::size_t givenUp()
    {
        std::lock_guard lock(mMutex);
        return mGivenUp;
    }

private:
    static double seconds()
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    std::mutex mMutex; // guards what follows: the chain's reader, SDK and output threads call in
    const double mPeriod;
    const std::uint64_t mLastFrame;
    const bool mClock;
    std::optional<double> mStart;
    std::vector<int> mSounds;
    std::vector<double> mSoundTimes;
    std::vector<int> mLeftOut;
    double mDecodeSeconds = 0.0;
    double mDecoderFreeAt = 0.0;
    std::map<std::uint64_t, double> mReadAt;
    std::size_t mGivenUp = 0;
    int mGivenUpInRow = 0;
};

// A run whose pictures take longer to read than a period leaves out the frames that could not be on time
// and hands on their sound in order, so most pictures decoded are shown; without a sound clock, without
// sound or with a quick read, every frame is decoded and shown in order; a frame whose sound is not of the size
// the others had is decoded (its read checks the sound). A 12 fps clip, so that a loaded machine keeps the
// quick read well within a period.
TEST(RenderPipeline, ARunBehindItsSoundLeavesOutThePicturesThatCannotBeOnTime)
{
    constexpr std::size_t kFrames = 36;
    // Frames whose sound is three bytes short, in the odd-sound case.
    constexpr std::size_t kShortFrom = 12;
    constexpr std::size_t kShortTo = 24;
    struct Case {
        const char* name;
        int readMs; // every picture's read
        bool clock;
        bool sound;
        bool allDecoded;
        bool shortSounds;
    };
    const Case cases[] = {
        {"slow pictures against the sound", 150, true, true, false, false},
        {"slow pictures, no sound clock", 150, false, true, true, false},
        {"slow pictures of a clip without sound", 150, true, false, true, false},
        {"quick pictures against the sound", 2, true, true, true, false},
        {"slow pictures, some sounds short", 150, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto clip = Testing::pixelClip(kFrames);
        clip->mStatic.projectRate.timebase = "12/1";
        for (std::size_t f = 0; f < kFrames; ++f) {
            clip->mFrames[f].metadata.frameNo = f;
            const std::size_t bytes = c.shortSounds && f >= kShortFrom && f < kShortTo ? 93 : 96;
            if (c.sound) {
                clip->mFrames[f].audio = {std::vector<std::uint8_t>(bytes, static_cast<std::uint8_t>(f)),
                                          std::vector<std::uint8_t>(bytes, static_cast<std::uint8_t>(f))};
            }
        }
        const Rational rate = MetadataUtils::rationalFromString(clip->mStatic.projectRate.timebase);
        const double period = static_cast<double>(rate.denominator()) / rate.numerator();
        auto sink = std::make_shared<SoundClockSink>(period, kFrames - 1, c.clock);
        Rig rig(clip, sink);
        // A short sound fails a read with the picture, as a reader's check of the samples per frame does; a read of
        // the sound alone takes it as it is.
        const std::weak_ptr<MemoryClipSource> weak = rig.source;
        rig.source->setBeforeRead([ms = c.readMs, c, weak](std::uint64_t frame) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            const auto source = weak.lock();
            if (c.shortSounds && frame >= kShortFrom && frame < kShortTo && source &&
                source->reads().back().audioChannels > 0) {
                DALV_THROW(MXF_ERROR, "the sound of frame " << frame << " is short");
            }
        });
        rig.renderer.pushRequest(0, kFrames, 1);
        rig.renderer.wait();
        EXPECT_TRUE(rig.errors->entries().empty()) << rig.errors->text();

        const auto pushes = sink->pushes();
        // A picture read again without its short sound is one decode.
        std::vector<int> read;
        for (const auto& r : rig.source->reads()) {
            if (read.empty() || read.back() != static_cast<int>(r.frame)) {
                read.push_back(static_cast<int>(r.frame));
            }
        }
        const std::size_t decoded = read.size();
        ASSERT_GT(decoded, 0u);
        const std::size_t shown = pushes.size();
        if (c.allDecoded) {
            EXPECT_EQ(decoded, kFrames);
        } else if (c.shortSounds) {
            std::vector<int> leftOut = sink->leftOut();
            EXPECT_LT(decoded, kFrames);
            for (const int f : leftOut) {
                EXPECT_TRUE(f < static_cast<int>(kShortFrom) || f >= static_cast<int>(kShortTo))
                    << "frame " << f << " was left out with a sound of another size";
            }
        } else {
            EXPECT_LT(decoded, kFrames);
            EXPECT_GE(static_cast<double>(shown) / static_cast<double>(decoded), 0.8)
                << shown << " shown of " << decoded << " decoded, " << sink->givenUp() << " given up";
        }
        if (c.allDecoded && c.readMs < 10) {
            EXPECT_EQ(shown, kFrames) << sink->givenUp() << " given up";
        }
        // The pictures shown in order, the first and the last among them.
        ASSERT_FALSE(pushes.empty());
        EXPECT_EQ(pushes.front().frameMetadata.frameNo, 0u);
        EXPECT_EQ(pushes.back().frameMetadata.frameNo, kFrames - 1);
        for (std::size_t i = 1; i < pushes.size(); ++i) {
            EXPECT_LT(pushes[i - 1].frameMetadata.frameNo, pushes[i].frameMetadata.frameNo);
        }
        // The frames read are the frames not left out.
        std::vector<int> all = read;
        const std::vector<int> leftOut = sink->leftOut();
        all.insert(all.end(), leftOut.begin(), leftOut.end());
        std::sort(all.begin(), all.end());
        std::vector<int> everyFrame(kFrames);
        std::iota(everyFrame.begin(), everyFrame.end(), 0);
        EXPECT_EQ(all, everyFrame) << "a frame neither read nor left out, or both";
        // Every frame's sound handed on once, in order; a short one goes with its push, as silence.
        std::vector<int> expected;
        if (c.sound) {
            for (std::size_t f = 0; f < kFrames; ++f) {
                if (!c.shortSounds || f < kShortFrom || f >= kShortTo) {
                    expected.push_back(static_cast<int>(f));
                }
            }
        }
        EXPECT_EQ(sink->sounds(), expected);
    }
}

// A decoder far slower than the clip (each picture eight periods, one after the other, the frames read after it
// waiting in flight) never holds up the sound: each frame's sound reaches the sink once, in order, and before the
// moment it is heard, while the pictures that can be shown are, in order. A decoder that keeps up decodes and
// shows every frame, its sound on time as well.
TEST(RenderPipeline, ASlowDecoderNeverHoldsUpTheSound)
{
    constexpr std::size_t kFrames = 36;
    struct Case {
        const char* name;
        double decodePeriods;
        bool allShown;
    };
    for (const Case& c : {Case{"a decoder at an eighth of the clip's rate", 8.0, false},
                          Case{"a decoder that keeps up", 0.05, true}}) {
        SCOPED_TRACE(c.name);
        auto clip = Testing::pixelClip(kFrames);
        clip->mStatic.projectRate.timebase = "12/1";
        for (std::size_t f = 0; f < kFrames; ++f) {
            clip->mFrames[f].metadata.frameNo = f;
            clip->mFrames[f].audio = {std::vector<std::uint8_t>(96, static_cast<std::uint8_t>(f)),
                                      std::vector<std::uint8_t>(96, static_cast<std::uint8_t>(f))};
        }
        const double period = 1.0 / 12.0;
        auto sink = std::make_shared<SoundClockSink>(period, kFrames - 1, true);
        sink->setDecodeSeconds(c.decodePeriods * period);
        Rig rig(clip, sink);
        const std::weak_ptr<SoundClockSink> weak = sink;
        rig.source->setBeforeRead([weak](std::uint64_t frame) {
            if (const auto s = weak.lock()) {
                s->pictureRead(frame);
            }
        });
        rig.renderer.pushRequest(0, kFrames, 1);
        rig.renderer.wait();
        EXPECT_TRUE(rig.errors->entries().empty()) << rig.errors->text();

        std::vector<int> everyFrame(kFrames);
        std::iota(everyFrame.begin(), everyFrame.end(), 0);
        EXPECT_EQ(sink->sounds(), everyFrame) << "every frame's sound once, in order";
        // Heard at its due time, a sound handed on later leaves the device without samples.
        const auto [frame, late] = sink->latestSound();
        EXPECT_LT(late, 0.0) << "the sound of frame " << frame << " came " << late * 1e3 << " ms after it was due";

        const auto pushes = sink->pushes();
        ASSERT_FALSE(pushes.empty());
        EXPECT_EQ(pushes.front().frameMetadata.frameNo, 0u);
        EXPECT_EQ(pushes.back().frameMetadata.frameNo, kFrames - 1);
        for (std::size_t i = 1; i < pushes.size(); ++i) {
            EXPECT_LT(pushes[i - 1].frameMetadata.frameNo, pushes[i].frameMetadata.frameNo);
        }
        std::vector<int> all;
        for (const std::uint64_t f : rig.source->readFrames()) {
            all.push_back(static_cast<int>(f));
        }
        const std::vector<int> leftOut = sink->leftOut();
        all.insert(all.end(), leftOut.begin(), leftOut.end());
        std::sort(all.begin(), all.end());
        EXPECT_EQ(all, everyFrame) << "a frame neither read nor left out, or both";
        if (c.allShown) {
            EXPECT_EQ(pushes.size(), kFrames) << sink->givenUp() << " given up, " << leftOut.size() << " left out";
        }
    }
}

// A sink that, in each push, asks whether the chain's next frame is ready, waiting for a yes up to a bound.
class NextAskingSink : public RecordingSink {
public:
    void pushWithNext(std::uint64_t number, std::shared_ptr<IMemBlock> image, span<const span<const std::uint8_t>> audio,
                      DynamicMetadata& frameMetadata, const StaticMetadata& clipMetadata,
                      const std::function<bool()>& nextPictureReady) override
    {
        const bool atOnce = nextPictureReady();
        Answer answer{number, atOnce, atOnce};
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!answer.readyWithin && number != mLastPush && std::chrono::steady_clock::now() < bound) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            answer.readyWithin = nextPictureReady();
        }
        mAnswers.push_back(answer);
        RecordingSink::push(number, std::move(image), audio, frameMetadata, clipMetadata);
    }

    struct Answer {
        std::uint64_t push;
        bool readyAtOnce;
        bool readyWithin;
    };
    std::uint64_t mLastPush = 0;
    std::vector<Answer> mAnswers; // output thread until the chain's wait returned
};

// Within a push the chain says whether its next frame is made and waits to be pushed: yes once it is, for
// every frame of a run but the last, and no for the last, which nothing follows.
TEST(RenderPipeline, InAPushTheSinkLearnsWhetherTheNextFrameIsReady)
{
    auto sink = std::make_shared<NextAskingSink>();
    sink->mLastPush = 3;
    Rig rig(Testing::pixelClip(8), sink);
    rig.renderer.pushRequest(2, 4, 1);
    rig.renderer.wait();
    ASSERT_EQ(sink->mAnswers.size(), 4u) << rig.errors->text();
    for (std::size_t i = 0; i < sink->mAnswers.size(); ++i) {
        const NextAskingSink::Answer& a = sink->mAnswers[i];
        SCOPED_TRACE("push " + std::to_string(a.push));
        EXPECT_EQ(a.push, i);
        if (a.push == sink->mLastPush) {
            EXPECT_FALSE(a.readyAtOnce) << "nothing follows the run's last frame";
        } else {
            EXPECT_TRUE(a.readyWithin) << "the next frame never came ready";
        }
    }
    EXPECT_TRUE(rig.errors->entries().empty()) << rig.errors->text();
}

TEST(RenderPipeline, ARefusedThreadStartIsAnError)
{
    if (!ThreadStartRefusal::available()) {
        GTEST_SKIP() << "thread starts cannot be refused under the sanitizers";
    }
    int starts = 0;
    {
        const ThreadStartRefusal counting(0);
        ImageSdkRenderer renderer;
        starts = counting.starts();
    }
    ASSERT_GE(starts, 3);
    for (int nth = 1; nth <= starts; ++nth) {
        SCOPED_TRACE("start " + std::to_string(nth) + " of " + std::to_string(starts));
        {
            const ThreadStartRefusal refusal(nth);
            try {
                ImageSdkRenderer renderer;
                ADD_FAILURE() << "a renderer without all its threads";
            } catch (const ErrorValue& e) {
                EXPECT_EQ(e.code(), ResultCode::INVALID_STATE);
                EXPECT_EQ(std::string(e.message()).rfind("The render chain's threads could not be started: ", 0), 0u)
                    << e.message();
            }
            EXPECT_TRUE(refusal.refused());
        }
        Rig rig(Testing::pixelClip(2));
        rig.renderer.pushRequest(0, 2, 1);
        rig.renderer.wait();
        EXPECT_EQ(rig.sink->pushCount(), 2u);
        EXPECT_TRUE(rig.errors->entries().empty()) << rig.errors->text();
    }
}

} // namespace
} // namespace DalvLib::Sdk
