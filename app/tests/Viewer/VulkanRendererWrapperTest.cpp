#include "BoundaryLayer/ViewerSink.h"
#include "Presentation/Viewer/GpuDevice.h"
#include "Presentation/Viewer/VulkanRendererWrapper.h"
#include "DalvLib/Transform/LogSignalTap.h"
#include "FenceStall.h"
#include "RendererProbe.h"
#include "ScriptedTarget.h"
#include "ViewerTestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using UlvoVulkanLib::Renderer::FenceStall;
using UlvoVulkanLib::Renderer::OffscreenFrame;
using UlvoVulkanLib::Renderer::RendererProbe;
using UlvoVulkanLib::Renderer::ScriptedTarget;
using namespace ViewerTest;

namespace {

constexpr int kView = 16;

void expectNear(const std::array<int, 4>& actual, const std::array<int, 4>& expected, const std::string& where)
{
    for (int k = 0; k < 3; ++k) {
        EXPECT_LE(std::abs(actual[k] - expected[k]), 1) << where << " channel " << k;
    }
}

// The wrapper's shared renderer draws into a 16 x 16 offscreen target on lavapipe.
class VulkanRendererWrapperTest : public ViewerLavapipeTest {
protected:
    void SetUp() override
    {
        ViewerLavapipeTest::SetUp();
        mWrapper = std::make_unique<VulkanRendererWrapper>();
        RendererProbe::attachOffscreen(mWrapper->currentRenderer());
        select(GpuDevice::cpu());
        mWrapper->setActive(true);
    }

    void TearDown() override
    {
        mWrapper.reset();
        ViewerLavapipeTest::TearDown();
    }

    void select(const GpuDevice& device)
    {
        mWrapper->setGpuDevice(device);
        mWrapper->resize(kView, kView);
    }

    bool render(Frame& frame, DalvLib::Platform platform = DalvLib::Platform::CPU)
    {
        std::shared_ptr<DalvLib::IMemBlock> block = frame.block(platform);
        return mWrapper->render(block, frame.dynamicMetadata(), frame.staticMetadata());
    }

    // render(frame) on a thread of its own, as the output thread draws: drawn is its result, failure what it
    // threw. The caller joins it.
    std::thread renderOnAThread(Frame& frame, bool& drawn, std::string& failure)
    {
        return std::thread([this, &frame, &drawn, &failure] {
            try {
                drawn = render(frame);
            } catch (const std::exception& error) {
                failure = error.what();
            }
        });
    }

    UlvoVulkanLib::Renderer::VulkanRendererBase& renderer() { return mWrapper->currentRenderer(); }
    std::uint64_t presents() { return RendererProbe::presents(renderer()); }
    std::uint64_t imagesCached() { return RendererProbe::imagesCached(renderer()); }

    std::unique_ptr<VulkanRendererWrapper> mWrapper;
};

TEST_F(VulkanRendererWrapperTest, AFrameIsUploadedAndDrawnOnce)
{
    Frame frame = uniform(kView, kView, unorm(0.1), unorm(0.2), unorm(0.3));
    const std::uint64_t before = presents();
    EXPECT_TRUE(render(frame));
    EXPECT_EQ(presents(), before + 1);
    EXPECT_EQ(mWrapper->frameSize(), QSize(kView, kView));
    expectNear(RendererProbe::frame(renderer()).pixel(8, 8), {eight(unorm(0.1)), eight(unorm(0.2)), eight(unorm(0.3)), 255},
        "centre");
}

// The GUI thread's calls do not wait for a frame being drawn on another thread: with the frame's draw held
// (a queue that does not finish), resize, clear, zoom and the frame size return, and what they asked for is
// drawn after the frame once its draw ends.
TEST_F(VulkanRendererWrapperTest, TheGuiCallsDoNotWaitForAFrameBeingDrawn)
{
    Frame first = uniform(kView, kView, unorm(0.1), unorm(0.2), unorm(0.3));
    ASSERT_TRUE(render(first));
    // Long enough that the draw is still held when the calls below return.
    RendererProbe::setFrameWait(renderer(), 10'000'000'000ull);
    FenceStall stall;
    stall.install(renderer());
    stall.arm();
    Frame second = uniform(kView, kView, unorm(0.6), unorm(0.6), unorm(0.6));
    bool drawn = false;
    std::string failure;
    std::thread output = renderOnAThread(second, drawn, failure);
    stall.waitUntilHeld();

    mWrapper->setTransform(QSize(kView, kView), QPoint(0, 0), 1.0f, 1.0f);
    mWrapper->clearTo(0, 255, 0);
    mWrapper->resize(kView + 8, kView + 8);
    EXPECT_EQ(mWrapper->frameSize(), QSize(kView, kView));
    EXPECT_FALSE(mWrapper->transformPending());
    EXPECT_TRUE(stall.held()) << "a call waited for the held draw";

    stall.release();
    output.join();
    RendererProbe::setFenceWait(renderer(), {});
    EXPECT_TRUE(drawn) << failure;
    // Cleared after the frame, at the new size.
    const OffscreenFrame shown = RendererProbe::frame(renderer());
    EXPECT_EQ(shown.width, static_cast<std::uint32_t>(kView + 8));
    expectNear(shown.pixel(12, 12), {0, 255, 0, 255}, "centre");
}

// Holds a drawing thread where it found no changes after its frame, before it lets the draw go.
class UnlockGate {
public:
    explicit UnlockGate(VulkanRendererWrapper& wrapper)
    {
        wrapper.setNoChangesHook([this] { hold(); });
    }

    void arm()
    {
        std::lock_guard lock(mMutex);
        mArmed = true;
    }

    void waitUntilHeld()
    {
        std::unique_lock lock(mMutex);
        mChanged.wait(lock, [this] { return mHeld; });
    }

    void release()
    {
        {
            std::lock_guard lock(mMutex);
            mArmed = false;
        }
        mChanged.notify_all();
    }

private:
    void hold()
    {
        std::unique_lock lock(mMutex);
        if (!mArmed)
            return;
        mHeld = true;
        mChanged.notify_all();
        mChanged.wait(lock, [this] { return !mArmed; });
        mHeld = false;
    }

    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mArmed = false;
    bool mHeld = false;
};

// The GUI thread records its changes while a frame's draw on another thread is between its last look for
// changes and letting the draw go.
class ChangesAtTheDrawsEndTest : public VulkanRendererWrapperTest {
protected:
    void drawHeldAtItsEnd(Frame& frame, const std::function<void()>& record)
    {
        UnlockGate gate(*mWrapper);
        gate.arm();
        bool drawn = false;
        std::string failure;
        std::thread output = renderOnAThread(frame, drawn, failure);
        gate.waitUntilHeld();
        record();
        gate.release();
        output.join();
        mWrapper->setNoChangesHook({});
        EXPECT_TRUE(drawn) << failure;
    }
};

TEST_F(ChangesAtTheDrawsEndTest, AResizeZoomAndClearAreDrawnAndTheNextClipsFrameStays)
{
    Frame first = uniform(kView, kView, unorm(0.1), unorm(0.2), unorm(0.3));
    ASSERT_TRUE(render(first));
    drawHeldAtItsEnd(first, [&] {
        mWrapper->resize(kView + 8, kView + 8);
        mWrapper->setTransform(QSize(kView, kView), QPoint(-1, -1), 2.0f, 1.0f);
        mWrapper->clearTo(0, 255, 0);
    });
    // Drawn once the frame's draw let go, with nothing else asking for a draw.
    const OffscreenFrame cleared = RendererProbe::frame(renderer());
    EXPECT_EQ(cleared.width, static_cast<std::uint32_t>(kView + 8)) << "the resize waits";
    expectNear(cleared.pixel(12, 12), {0, 255, 0, 255}, "cleared view");
    EXPECT_FLOAT_EQ(renderer().zoom(), 2.0f) << "the zoom waits";

    // The next clip's first frame is not wiped by a clear meant for the clip before.
    Frame next = uniform(kView, kView, unorm(0.9), unorm(0.5), unorm(0.1));
    ASSERT_TRUE(render(next));
    expectNear(RendererProbe::frame(renderer()).pixel(12, 12),
        {eight(unorm(0.9)), eight(unorm(0.5)), eight(unorm(0.1)), 255}, "next clip's frame");
}

TEST_F(ChangesAtTheDrawsEndTest, AZoomForTheClipBeforeGivesWayToTheNextClipsTransform)
{
    Frame first = gradient(kView, kView);
    ASSERT_TRUE(render(first));
    drawHeldAtItsEnd(first, [&] {
        mWrapper->setTransform(QSize(kView, kView), QPoint(-1, -1), 4.0f, 1.0f);
        // The next clip is 8 x 8.
        mWrapper->setTransform(QSize(8, 8), QPoint(-1, -1), 3.0f, 1.0f);
    });
    EXPECT_TRUE(mWrapper->transformPending());
    Frame next = gradient(8, 8);
    ASSERT_TRUE(render(next));
    EXPECT_FALSE(mWrapper->transformPending());
    EXPECT_FLOAT_EQ(renderer().zoom(), 3.0f);
}

TEST_F(ChangesAtTheDrawsEndTest, APanAfterAWaitingZoomMovesTheZoomedView)
{
    Frame first = gradient(kView, kView);
    ASSERT_TRUE(render(first));
    constexpr float kZoom = 4.0f;
    constexpr float kDx = 8.0f;
    drawHeldAtItsEnd(first, [&] {
        mWrapper->setTransform(QSize(kView, kView), QPoint(-1, -1), kZoom, 1.0f);
        mWrapper->pan(kDx, 0.0f);
    });
    // Image and view 16 x 16: fit scale 1, so r = 4; the pan moves by 2 dx / view width / r in device
    // coordinates, well inside the limit (r - 1) / r.
    const auto state = RendererProbe::viewState(renderer());
    EXPECT_FLOAT_EQ(state.zoom, kZoom);
    EXPECT_FLOAT_EQ(state.panX, -(2.0f * kDx / kView) / kZoom);
    EXPECT_FALSE(state.fitted);
}

// The wrapper goes while false colour works on frames: the worker hands its picture over and is joined, the
// wrapper's destruction ends (it used to wait for the worker while holding the lock the worker's picture needs).
// A watchdog fails the test rather than let it hang.
TEST_F(VulkanRendererWrapperTest, GoesWhileFalseColourWorksOnAFrame)
{
    constexpr std::uint32_t kSide = 1024;
    const float grey = static_cast<float>(0.055996 * std::log2(0.18 + 0.0045) + 0.51654);
    auto log = std::make_shared<std::vector<float>>(std::size_t(kSide) * kSide, grey);
    auto frame = std::make_shared<DalvLib::Sdk::LogSignalFrame>();
    frame->frameNumber = 1;
    frame->width = frame->height = kSide;
    frame->channels = 1;
    frame->pitch = std::uint64_t(kSide) * 4;
    frame->data = reinterpret_cast<const std::uint8_t*>(log->data());
    frame->byteSize = log->size() * 4;
    frame->colorSpace = DalvLib::Sdk::ColorSpace::gamvo4Tonra4();
    frame->memory = log;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto tap = std::make_shared<DalvLib::Sdk::LogSignalTap>();
        mWrapper->setLogSignalTap(tap);
        mWrapper->setFalseColourEnabled(true);
        ASSERT_TRUE(tap->hasListeners());
        // Frames keep coming, so the worker is busy with one when the wrapper goes.
        std::atomic<bool> gone{false};
        std::thread publisher([&] {
            while (!gone.load())
                tap->publish(frame);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::thread watchdog([&gone] {
            for (int i = 0; i < 300 && !gone.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!gone.load()) {
                std::fprintf(stderr, "the wrapper's destruction did not end in 30 s\n");
                std::_Exit(1);
            }
        });
        mWrapper.reset();
        gone = true;
        watchdog.join();
        publisher.join();
        mWrapper = std::make_unique<VulkanRendererWrapper>();
        RendererProbe::attachOffscreen(mWrapper->currentRenderer());
        select(GpuDevice::cpu());
        mWrapper->setActive(true);
    }
}

TEST_F(VulkanRendererWrapperTest, AMonoFrameShowsGrey)
{
    Frame frame = mono(kView, kView, unorm(0.25));
    ASSERT_TRUE(render(frame));
    expectNear(RendererProbe::frame(renderer()).pixel(3, 12), {64, 64, 64, 255}, "pixel");
}

struct RefusedCase {
    const char* name;
    bool active;
    GpuEnums::Platform selected;
    DalvLib::Platform block;
};

class RefusedFrameTest : public VulkanRendererWrapperTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedFrameTest, ReturnsFalseAndUploadsNothing)
{
    const RefusedCase& c = GetParam();
    select(c.selected == GpuEnums::Platform::METAL ? GpuDevice::metal() : GpuDevice::cpu());
    mWrapper->setActive(c.active);
    Frame frame = gradient(kView, kView);
    const std::uint64_t presentsBefore = presents();
    const std::uint64_t cachedBefore = imagesCached();
    std::shared_ptr<DalvLib::IMemBlock> block = frame.block(c.block);
    const DalvLib::IMemBlock* held = block.get();
    EXPECT_FALSE(mWrapper->render(block, frame.dynamicMetadata(), frame.staticMetadata()));
    EXPECT_EQ(block.get(), held) << "the caller keeps its block";
    EXPECT_EQ(presents(), presentsBefore);
    EXPECT_EQ(imagesCached(), cachedBefore);
    EXPECT_EQ(mWrapper->frameSize(), QSize(-1, -1));
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedFrameTest,
    ::testing::Values(RefusedCase{"Inactive", false, GpuEnums::Platform::CPU, DalvLib::Platform::CPU},
        RefusedCase{"HostBlockWhileMetalIsSelected", true, GpuEnums::Platform::METAL, DalvLib::Platform::CPU},
        RefusedCase{"MetalBlockWhileCpuIsSelected", true, GpuEnums::Platform::CPU, DalvLib::Platform::Metal},
        RefusedCase{"OpenClBlock", true, GpuEnums::Platform::CPU, DalvLib::Platform::OpenCL}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VulkanRendererWrapperTest, AFrameItsBlockCannotHoldIsRefused)
{
    Frame frame = gradient(kView, kView);
    const std::uint64_t before = presents();
    for (int pitchFactor : {2, 0}) {
        DalvLib::DynamicMetadata dm = frame.dynamicMetadata();
        dm.pitch = std::uint64_t{frame.pitch()} * pitchFactor;
        std::shared_ptr<DalvLib::IMemBlock> block = frame.hostBlock();
        if (pitchFactor == 0) {
            // A pitch beyond 32 bits.
            dm.pitch = std::uint64_t{1} << 33;
        }
        EXPECT_FALSE(mWrapper->render(block, dm, frame.staticMetadata())) << "pitch " << dm.pitch;
    }
    DalvLib::StaticMetadata sm = frame.staticMetadata();
    sm.imageSize.storedSize.height = 0;
    std::shared_ptr<DalvLib::IMemBlock> block = frame.hostBlock();
    EXPECT_FALSE(mWrapper->render(block, frame.dynamicMetadata(), sm));
    EXPECT_EQ(presents(), before);
}

TEST_F(VulkanRendererWrapperTest, BothDevicesShowTheSamePicture)
{
    Frame frame = gradient(kView, kView);
    ASSERT_TRUE(render(frame));
    const OffscreenFrame cpu = RendererProbe::frame(renderer());

    select(GpuDevice::metal());
    MetalFrame metal(frame);
    std::shared_ptr<DalvLib::IMemBlock> block = metal.block();
    ASSERT_TRUE(mWrapper->render(block, frame.dynamicMetadata(), frame.staticMetadata()));
    const OffscreenFrame shown = RendererProbe::frame(renderer());
    ASSERT_EQ(shown.rgba.size(), cpu.rgba.size());
    EXPECT_EQ(shown.rgba, cpu.rgba);
}

TEST_F(VulkanRendererWrapperTest, APendingTransformWaitsForAFrameOfItsSize)
{
    Frame small = gradient(8, 8);
    Frame large = gradient(kView, kView);
    ASSERT_TRUE(render(small));
    const float fitted = renderer().zoom();

    mWrapper->setTransform(QSize(kView, kView), QPoint(-1, -1), 4.0f, 1.0f);
    mWrapper->setTransform(QSize(kView, kView), QPoint(-1, -1), 2.0f, 1.0f);
    EXPECT_TRUE(mWrapper->transformPending());
    ASSERT_TRUE(render(small));
    EXPECT_FLOAT_EQ(renderer().zoom(), fitted) << "a frame of another size leaves the transform waiting";
    EXPECT_TRUE(mWrapper->transformPending());

    ASSERT_TRUE(render(large));
    EXPECT_FALSE(mWrapper->transformPending());
    EXPECT_FLOAT_EQ(renderer().zoom(), 2.0f) << "only the second transform is applied";
}

TEST_F(VulkanRendererWrapperTest, TheFrameThatTakesAWaitingTransformIsShownWithIt)
{
    Frame small = gradient(8, 8);
    Frame large = gradient(kView, kView);
    ASSERT_TRUE(render(small));
    mWrapper->setTransform(QSize(8, 8), QPoint(-1, -1), 3.0f, 1.0f);
    mWrapper->setTransform(QSize(kView, kView), QPoint(-1, -1), 1.0f, 1.0f);
    ASSERT_TRUE(render(large));
    ASSERT_FLOAT_EQ(renderer().zoom(), 1.0f);

    // A later redraw changes nothing: the picture already has the new transform.
    const OffscreenFrame shown = RendererProbe::frame(renderer());
    mWrapper->resize(kView, kView);
    EXPECT_EQ(RendererProbe::frame(renderer()).rgba, shown.rgba);
}

TEST_F(VulkanRendererWrapperTest, ATransformForTheShownSizeAppliesAtOnce)
{
    Frame frame = gradient(kView, kView);
    ASSERT_TRUE(render(frame));
    mWrapper->setTransform(QSize(8, 8), QPoint(-1, -1), 4.0f, 1.0f);
    mWrapper->setTransform(QSize(kView, kView), QPoint(-1, -1), 3.0f, 1.0f);
    EXPECT_FALSE(mWrapper->transformPending()) << "the earlier pending transform is dropped";
    EXPECT_FLOAT_EQ(renderer().zoom(), 3.0f);
}

// The frame road without the GUI thread: the viewer sink draws within push, on the chain's output thread.
class OutputThreadDrawTest : public VulkanRendererWrapperTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        VulkanRendererWrapperTest::SetUp();
        if (GetParam())
            select(GpuDevice::metal());
        mSink = std::make_unique<DalvQt::ViewerSink>(mWrapper.get());
    }

    // The frame in host memory, or in a Metal buffer kept by the fixture.
    std::shared_ptr<DalvLib::IMemBlock> blockOf(Frame& frame)
    {
        if (!GetParam())
            return frame.hostBlock();
        mMetal.push_back(std::make_unique<MetalFrame>(frame));
        return mMetal.back()->block();
    }

    // On the GUI thread, as render is called without the sink.
    bool renderHere(Frame& frame)
    {
        std::shared_ptr<DalvLib::IMemBlock> block = blockOf(frame);
        return mWrapper->render(block, frame.dynamicMetadata(), frame.staticMetadata());
    }

    // Pushes the frame on a thread of its own and waits for the push to return; no event is processed.
    void push(Frame& frame, std::uint64_t frameNo)
    {
        std::shared_ptr<DalvLib::IMemBlock> block = blockOf(frame);
        DalvLib::DynamicMetadata dm = frame.dynamicMetadata();
        dm.frameNo = frameNo;
        const DalvLib::StaticMetadata sm = frame.staticMetadata();
        std::thread output([&] { sink().push(frameNo, block, {}, dm, sm); });
        output.join();
    }

    // As push, while the GUI thread processes events (an inactive wrapper's frames are drawn there).
    void pushProcessingEvents(Frame& frame, std::uint64_t frameNo)
    {
        std::shared_ptr<DalvLib::IMemBlock> block = blockOf(frame);
        DalvLib::DynamicMetadata dm = frame.dynamicMetadata();
        dm.frameNo = frameNo;
        const DalvLib::StaticMetadata sm = frame.staticMetadata();
        std::atomic<bool> returned{false};
        std::thread output([&] {
            sink().push(frameNo, block, {}, dm, sm);
            returned = true;
        });
        while (!returned.load())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        output.join();
    }

    std::vector<std::unique_ptr<MetalFrame>> mMetal;
    std::unique_ptr<DalvQt::ViewerSink> mSink;
    DalvQt::ViewerSink& sink() { return *mSink; }

    void TearDown() override
    {
        mSink.reset();
        mMetal.clear();
        VulkanRendererWrapperTest::TearDown();
    }
};

TEST_P(OutputThreadDrawTest, AFrameDrawnOnTheOutputThreadShowsExactlyItsPixels)
{
    Frame frame = gradient(kView, kView);
    ASSERT_TRUE(renderHere(frame)); // the GUI thread's picture of the same frame, for comparison
    const OffscreenFrame expected = RendererProbe::frame(renderer());
    Frame other = uniform(kView, kView, unorm(0.9), unorm(0.1), unorm(0.4));
    ASSERT_TRUE(renderHere(other));
    ASSERT_NE(RendererProbe::frame(renderer()).rgba, expected.rgba);

    const std::uint64_t before = presents();
    push(frame, 3);
    EXPECT_EQ(presents(), before + 1) << "drawn once, within push";
    EXPECT_EQ(RendererProbe::frame(renderer()).rgba, expected.rgba);
    // A redraw on the GUI thread shows the same picture.
    mWrapper->resize(kView, kView);
    EXPECT_EQ(RendererProbe::frame(renderer()).rgba, expected.rgba);
}

TEST_P(OutputThreadDrawTest, RedrawsWhileFramesArriveShowOneWholeFrameEachTime)
{
    Frame dark = uniform(kView, kView, unorm(0.1), unorm(0.2), unorm(0.3));
    Frame light = uniform(kView, kView, unorm(0.8), unorm(0.7), unorm(0.6));
    const std::vector<std::shared_ptr<DalvLib::IMemBlock>> blocks{blockOf(dark), blockOf(light)};
    push(dark, 0);
    DalvQt::ViewerSink& viewerSink = sink();
    const DalvLib::StaticMetadata sm = dark.staticMetadata();
    constexpr int kFrames = 40;
    std::atomic<bool> done{false};
    std::thread output([&] {
        for (int i = 1; i < kFrames; ++i) {
            DalvLib::DynamicMetadata dm = dark.dynamicMetadata();
            dm.frameNo = static_cast<std::uint64_t>(i);
            viewerSink.push(dm.frameNo, blocks[static_cast<std::size_t>(i % 2)], {}, dm, sm);
        }
        done = true;
    });
    const std::array<int, 4> darkPixel{eight(unorm(0.1)), eight(unorm(0.2)), eight(unorm(0.3)), 255};
    const std::array<int, 4> lightPixel{eight(unorm(0.8)), eight(unorm(0.7)), eight(unorm(0.6)), 255};
    int redraws = 0;
    int mixed = 0;
    while (!done.load()) {
        mWrapper->resize(kView, kView);
        ++redraws;
        const OffscreenFrame shown = RendererProbe::frame(renderer());
        if (shown.rgba.empty())
            continue;
        // Every pixel of one picture comes from the same frame.
        const std::array<int, 4> first = shown.pixel(0, 0);
        for (std::uint32_t y = 0; y < shown.height; ++y) {
            for (std::uint32_t x = 0; x < shown.width; ++x) {
                mixed += shown.pixel(x, y) != first ? 1 : 0;
            }
        }
        const auto near = [&](const std::array<int, 4>& a) {
            for (int k = 0; k < 3; ++k)
                if (std::abs(first[k] - a[k]) > 1)
                    return false;
            return true;
        };
        EXPECT_TRUE(near(darkPixel) || near(lightPixel)) << "a picture of neither frame";
    }
    output.join();
    EXPECT_EQ(mixed, 0);
    EXPECT_GT(redraws, 0);
    // The last frame pushed stays on screen through a redraw.
    mWrapper->resize(kView, kView);
    const std::array<int, 4> last = RendererProbe::frame(renderer()).pixel(5, 5);
    expectNear(last, (kFrames - 1) % 2 == 0 ? darkPixel : lightPixel, "last frame");
}

TEST_P(OutputThreadDrawTest, AFramePushedAfterTheClipWentLeavesTheViewCleared)
{
    Frame frame = gradient(kView, kView);
    push(frame, 1);
    mWrapper->setActive(false);
    mWrapper->clearTo(16, 16, 16);
    const std::uint64_t before = presents();
    pushProcessingEvents(frame, 2);
    EXPECT_EQ(presents(), before);
    expectNear(RendererProbe::frame(renderer()).pixel(8, 8), {16, 16, 16, 255}, "cleared view");
}

INSTANTIATE_TEST_SUITE_P(Devices, OutputThreadDrawTest, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "Metal" : "Cpu"); });

// Frames pushed through the sink while the device answers its fence waits with a failure: a frame that was
// not drawn is not reported displayed; a timeout or one loss leave the next frame to draw; a device lost again
// once made again is reported as one the viewer cannot draw with.
struct FailedDrawCase {
    const char* name;
    VkResult answer;
    int waits; // negative: every wait
    std::vector<std::uint64_t> displayed;
    std::vector<std::uint64_t> failed;
};

class FailedDrawTest : public VulkanRendererWrapperTest, public ::testing::WithParamInterface<FailedDrawCase> {
protected:
    void push(Frame& frame, std::uint64_t frameNo)
    {
        std::shared_ptr<DalvLib::IMemBlock> block = frame.hostBlock();
        DalvLib::DynamicMetadata dm = frame.dynamicMetadata();
        dm.frameNo = frameNo;
        const DalvLib::StaticMetadata sm = frame.staticMetadata();
        std::thread output([&] { mSink->push(frameNo, block, {}, dm, sm); });
        output.join();
    }

    void TearDown() override
    {
        mStall.release();
        mSink.reset();
        VulkanRendererWrapperTest::TearDown();
    }

    FenceStall mStall;
    std::unique_ptr<DalvQt::ViewerSink> mSink;
};

TEST_P(FailedDrawTest, OnlyFramesShownAreReportedDisplayed)
{
    const FailedDrawCase& c = GetParam();
    mSink = std::make_unique<DalvQt::ViewerSink>(mWrapper.get());
    std::mutex reports;
    std::vector<std::uint64_t> displayed;
    std::vector<std::uint64_t> failed;
    QObject::connect(mSink.get(), &DalvQt::ViewerSink::frameDisplayed, mSink.get(),
        [&](std::uint64_t n, DalvLib::StaticMetadata) {
            std::lock_guard lock(reports);
            displayed.push_back(n);
        },
        Qt::DirectConnection);
    QObject::connect(mSink.get(), &DalvQt::ViewerSink::displayFailed, mSink.get(),
        [&](std::uint64_t n, DalvLib::StaticMetadata) {
            std::lock_guard lock(reports);
            failed.push_back(n);
        },
        Qt::DirectConnection);
    Frame before = uniform(kView, kView, unorm(0.1), unorm(0.2), unorm(0.3));
    push(before, 0);
    mStall.install(renderer());
    mStall.answer(c.answer, c.waits);

    Frame first = uniform(kView, kView, unorm(0.9), unorm(0.9), unorm(0.9));
    push(first, 1);
    Frame second = uniform(kView, kView, unorm(0.6), unorm(0.3), unorm(0.1));
    push(second, 2);
    // The library's error lines of the failed frames.
    takeLog();
    {
        std::lock_guard lock(reports);
        std::vector<std::uint64_t> expected{0};
        expected.insert(expected.end(), c.displayed.begin(), c.displayed.end());
        EXPECT_EQ(displayed, expected);
        EXPECT_EQ(failed, c.failed);
    }
    if (!c.displayed.empty()) {
        expectNear(RendererProbe::frame(renderer()).pixel(8, 8),
            {eight(unorm(0.6)), eight(unorm(0.3)), eight(unorm(0.1)), 255}, "the frame after the failure");
    }
    EXPECT_EQ(mWrapper->drawingUnavailable(), !c.failed.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedDrawTest,
    ::testing::Values(FailedDrawCase{"OneTimeout", VK_TIMEOUT, 1, {2}, {}},
        FailedDrawCase{"OneLoss", VK_ERROR_DEVICE_LOST, 1, {2}, {}},
        FailedDrawCase{"StaysLost", VK_ERROR_DEVICE_LOST, -1, {}, {2}}),
    [](const auto& info) { return std::string(info.param.name); });

// Frames pushed through the sink into a target whose acquires and device are scripted.
class ScriptedDrawTest : public VulkanRendererWrapperTest {
protected:
    void SetUp() override
    {
        VulkanRendererWrapperTest::SetUp();
        renderer().cleanup();
        auto scripted = std::make_unique<ScriptedTarget>();
        mTarget = scripted.get();
        RendererProbe::attachTarget(renderer(), std::move(scripted));
        select(GpuDevice::cpu());
        mSink = std::make_unique<DalvQt::ViewerSink>(mWrapper.get());
        QObject::connect(mSink.get(), &DalvQt::ViewerSink::frameDisplayed, mSink.get(),
            [this](std::uint64_t n, DalvLib::StaticMetadata) { record(mDisplayed, n); }, Qt::DirectConnection);
        QObject::connect(mSink.get(), &DalvQt::ViewerSink::displayFailed, mSink.get(),
            [this](std::uint64_t n, DalvLib::StaticMetadata) { record(mFailed, n); }, Qt::DirectConnection);
    }

    void TearDown() override
    {
        mStall.release();
        mSink.reset();
        VulkanRendererWrapperTest::TearDown();
    }

    void push(Frame& frame, std::uint64_t frameNo) { push(frame, frame.hostBlock(), frameNo); }

    void push(const Frame& frame, std::shared_ptr<DalvLib::IMemBlock> block, std::uint64_t frameNo)
    {
        DalvLib::DynamicMetadata dm = frame.dynamicMetadata();
        dm.frameNo = frameNo;
        const DalvLib::StaticMetadata sm = frame.staticMetadata();
        std::thread output([&] { mSink->push(frameNo, block, {}, dm, sm); });
        output.join();
    }

    void record(std::vector<std::uint64_t>& list, std::uint64_t n)
    {
        std::lock_guard lock(mReports);
        list.push_back(n);
    }

    std::vector<std::uint64_t> displayed()
    {
        std::lock_guard lock(mReports);
        return mDisplayed;
    }

    std::vector<std::uint64_t> failed()
    {
        std::lock_guard lock(mReports);
        return mFailed;
    }

    ScriptedTarget* mTarget = nullptr;
    FenceStall mStall;
    std::unique_ptr<DalvQt::ViewerSink> mSink;
    std::mutex mReports;
    std::vector<std::uint64_t> mDisplayed;
    std::vector<std::uint64_t> mFailed;
};

// A device lost and then not made again is told once; the device the user chooses next starts clean: its
// first frame, a slow one, is only not shown, and the frame after it is.
TEST_F(ScriptedDrawTest, ADeviceChosenAfterOneThatCouldNotBeMadeAgainStartsWithNoFailure)
{
    Frame before = uniform(kView, kView, unorm(0.1), unorm(0.2), unorm(0.3));
    push(before, 0);
    mStall.install(renderer());
    mStall.answer(VK_ERROR_DEVICE_LOST, 1);
    push(before, 1);
    mTarget->failAttach = true;
    push(before, 2);
    EXPECT_EQ(displayed(), (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(failed(), (std::vector<std::uint64_t>{2}));
    ASSERT_TRUE(mWrapper->drawingUnavailable());
    takeLog();

    // The first frame on the new device is the slow one.
    mTarget->failAttach = false;
    mWrapper->setGpuDevice(GpuDevice::metal());
    EXPECT_FALSE(mWrapper->drawingUnavailable());
    Frame after = uniform(kView, kView, unorm(0.6), unorm(0.3), unorm(0.1));
    mStall.answer(VK_TIMEOUT, 1);
    MetalFrame metal(after);
    push(after, metal.block(), 3);
    push(after, metal.block(), 4);
    takeLog();
    EXPECT_EQ(displayed(), (std::vector<std::uint64_t>{0, 4}));
    EXPECT_EQ(failed(), (std::vector<std::uint64_t>{2})) << "a slow frame on the new device told as a lost one";
    expectNear(RendererProbe::frame(renderer()).pixel(8, 8),
        {eight(unorm(0.6)), eight(unorm(0.3)), eight(unorm(0.1)), 255}, "the new device's frame");
}

// A frame whose acquire finds the target out of date is drawn on the target made anew and reported
// displayed; when the new one is out of date too, it is not reported displayed.
TEST_F(ScriptedDrawTest, OnlyAFramePresentedAfterAnOutOfDateAcquireIsReportedDisplayed)
{
    Frame first = uniform(kView, kView, unorm(0.1), unorm(0.2), unorm(0.3));
    push(first, 0);
    mTarget->nextAcquire = VK_ERROR_OUT_OF_DATE_KHR;
    Frame second = uniform(kView, kView, unorm(0.6), unorm(0.3), unorm(0.1));
    push(second, 1);
    expectNear(RendererProbe::frame(renderer()).pixel(8, 8),
        {eight(unorm(0.6)), eight(unorm(0.3)), eight(unorm(0.1)), 255}, "the frame drawn on the new target");

    const std::uint64_t shown = presents();
    mTarget->nextAcquire = VK_ERROR_OUT_OF_DATE_KHR;
    mTarget->thenAcquire = VK_ERROR_OUT_OF_DATE_KHR;
    push(first, 2);
    takeLog();
    EXPECT_EQ(presents(), shown);
    EXPECT_EQ(displayed(), (std::vector<std::uint64_t>{0, 1}));
    EXPECT_TRUE(failed().empty());
}

TEST_F(VulkanRendererWrapperTest, OtherPlatformsHaveNoRenderer)
{
    const GpuDevice cuda(GpuEnums::Platform::CUDA, QStringLiteral("Card"), 1, nullptr);
    mWrapper->setGpuDevice(cuda);
    for (const auto& call : std::initializer_list<std::function<void()>>{
             [&] { mWrapper->currentRenderer(); }, [&] { mWrapper->resize(kView, kView); }}) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "error");
        }
    }
    // A CUDA frame is taken as far as its size, then refused.
    Frame frame = gradient(8, 8);
    EXPECT_THROW(render(frame, DalvLib::Platform::CUDA), std::runtime_error);
    EXPECT_EQ(mWrapper->frameSize(), QSize(8, 8));
    // A transform for another size only waits.
    mWrapper->setTransform(QSize(4, 4), QPoint(0, 0), 1.0f, 1.0f);
    EXPECT_TRUE(mWrapper->transformPending());
}

TEST_F(VulkanRendererWrapperTest, ANewDeviceStartsFromAReleasedRenderer)
{
    Frame frame = gradient(kView, kView);
    ASSERT_TRUE(render(frame));
    EXPECT_EQ(renderer().currentImageInfo().width, std::uint64_t{kView});
    select(GpuDevice::metal());
    EXPECT_TRUE(renderer().isInitialised());
    EXPECT_EQ(renderer().currentImageInfo().width, 0u) << "the image went with cleanup";
}

} // namespace
