/*
 * Runs the Vulkan viewer window and its render wrapper against an offscreen target, whose pixels
 * and count of presents can be read back. Frames go in through the wrapper while clears, zooms,
 * pans and snapshots go in through the view, and both end at the wrapper's one renderer. The
 * present count therefore tells how many redraws an action cost. Redraws after a resize or a later
 * expose come from the event loop, so the cases that count them wait until none is pending. The
 * last cases take away the surface, the renderer or the wrapper and check how the failure is
 * reported.
 */
#include "DalvLib/HostMemBlock.h"
#include "FenceStall.h"
#include "Presentation/Viewer/GpuDevice.h"
#include "Presentation/Viewer/VulkanMainViewerView.h"
#include "Presentation/Viewer/VulkanRendererWrapper.h"
#include "RendererProbe.h"
#include "TestHome.h"
#include "UlvoVulkanLib/Config/ErrorValue.h"
#include "ViewerTestSupport.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using UlvoVulkanLib::Renderer::FenceStall;
using UlvoVulkanLib::Renderer::OffscreenFrame;
using UlvoVulkanLib::Renderer::RendererProbe;
using namespace ViewerTest;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
// The dark grey a cleared view shows. The comparison in expectWhole leaves out the fourth value,
// alpha.
const std::array<int, 4> kBackground = {16, 16, 16, 255};

// On the offscreen platform: the view has no surface, so the test gives the wrapper's renderer an offscreen
// target of the window's size.
class VulkanMainViewerViewTest : public ViewerLavapipeTest {
protected:
    // The offscreen target is attached before a device is chosen, and the wrapper is made active
    // last, when it has its view, device and size.
    void SetUp() override
    {
        ViewerLavapipeTest::SetUp();
        mWrapper = std::make_unique<VulkanRendererWrapper>();
        RendererProbe::attachOffscreen(mWrapper->currentRenderer());
        {
            // Scoped to the construction, so the stored warnings are those of the view's
            // constructor alone.
            QtMessageCapture capture;
            mView = std::make_unique<VulkanMainViewerView>(mWrapper.get(), &mParent);
            mWarnings = capture.warnings();
        }
        mView->resize(kWidth, kHeight);
        mWrapper->setGpuDevice(GpuDevice::cpu());
        mWrapper->resize(kWidth, kHeight);
        mWrapper->setActive(true);
    }

    // The view goes before the wrapper it was built on, and both go before the base fixture is
    // torn down. Cases that already released one of them pass through here without harm, as
    // resetting an empty pointer does nothing.
    void TearDown() override
    {
        mView.reset();
        mWrapper.reset();
        ViewerLavapipeTest::TearDown();
    }

    UlvoVulkanLib::Renderer::VulkanRendererBase& renderer() { return mWrapper->currentRenderer(); }
    std::uint64_t presents() { return RendererProbe::presents(renderer()); }

    // The block points into the caller's frame, hence the reference. A failed assertion leaves
    // this helper but not the calling test.
    void render(Frame& frame)
    {
        std::shared_ptr<DalvLib::IMemBlock> block = frame.hostBlock();
        ASSERT_TRUE(mWrapper->render(block, frame.dynamicMetadata(), frame.staticMetadata()));
    }

    // Checks every seventh pixel both ways, which for 64 x 48 is 10 columns by 7 rows, including
    // column 0 and column 63. A difference of 1 per channel is allowed for rounding.
    void expectWhole(const std::array<int, 4>& expected, const std::string& what)
    {
        const OffscreenFrame frame = RendererProbe::frame(renderer());
        ASSERT_EQ(frame.width, std::uint32_t{kWidth}) << what;
        ASSERT_EQ(frame.height, std::uint32_t{kHeight}) << what;
        for (std::uint32_t y = 0; y < frame.height; y += 7) {
            for (std::uint32_t x = 0; x < frame.width; x += 7) {
                const auto pixel = frame.pixel(x, y);
                for (int k = 0; k < 3; ++k) {
                    ASSERT_LE(std::abs(pixel[k] - expected[k]), 1) << what << " at " << x << "," << y;
                }
            }
        }
    }

    // Declared first and so destroyed last, after the view that has it as its parent.
    QWidget mParent;
    std::unique_ptr<VulkanRendererWrapper> mWrapper;
    std::unique_ptr<VulkanMainViewerView> mView;
    QStringList mWarnings;
};

TEST_F(VulkanMainViewerViewTest, WithoutX11ItWarnsOnceAndHasNoSurface)
{
    EXPECT_FALSE(mView->hasSurface());
    ASSERT_EQ(mWarnings.size(), 1) << mWarnings.join('\n').toStdString();
    EXPECT_TRUE(mWarnings.at(0).contains(QStringLiteral("no X11 surface"))) << mWarnings.at(0).toStdString();
    EXPECT_TRUE(mView->flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(mView->surfaceType(), QSurface::VulkanSurface);
}

TEST_F(VulkanMainViewerViewTest, TheContainerIsMadeOnceUnderTheParent)
{
    QWidget* container = mView->widget();
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->parentWidget(), &mParent);
    EXPECT_EQ(mView->widget(), container);
    EXPECT_EQ(mView->window(), mView.get());
    // The container owns the window from now on.
    mView.release();
    // Deleting the container deletes the window too, so the smart pointer had to let go first or
    // the teardown would delete the window a second time.
    delete container;
}

TEST_F(VulkanMainViewerViewTest, KeepsWhatItIsGivenAndStartsWithNoClip)
{
    // A size of -1 by -1 goes with the "no clip" text, so an unset size cannot be mistaken for a
    // real one.
    EXPECT_EQ(mView->info(), (ViewerInfo{QStringLiteral("no clip selected"), QSize(-1, -1)}));
    EXPECT_FALSE(mView->showInfoOverlay());
    EXPECT_FALSE(mView->showFramelines());
    mView->setInfoText({QStringLiteral("A001C002.mxf"), QSize(4096, 2160)});
    mView->setShowInfoOverlay(true);
    // The crop sits in the middle of the picture's height: (2160 - 1714) / 2 = 223.
    mView->setFrameLines({CropModel{QStringLiteral("2.39"), QSize(4096, 1714), QPoint(0, 223)}});
    mView->setShowFramelines(true);
    EXPECT_EQ(mView->info().text, QStringLiteral("A001C002.mxf"));
    EXPECT_TRUE(mView->showInfoOverlay());
    EXPECT_TRUE(mView->showFramelines());
    EXPECT_EQ(mView->frameLines().size(), 1);
}

struct ZoomCase {
    int percent;
    float factor;
};

class ViewZoomTest : public VulkanMainViewerViewTest, public ::testing::WithParamInterface<ZoomCase> {};

TEST_P(ViewZoomTest, ThePercentBecomesAFactorWithinItsLimits)
{
    Frame frame = gradient(16, 12);
    render(frame);
    const std::uint64_t before = presents();
    mView->setTransform(QSize(16, 12), GetParam().percent, QPoint(-1, -1));
    EXPECT_FLOAT_EQ(renderer().zoom(), GetParam().factor);
    EXPECT_EQ(presents(), before + 1) << "one redraw";
}

INSTANTIATE_TEST_SUITE_P(Cases, ViewZoomTest,
    ::testing::Values(ZoomCase{5, 0.1f}, ZoomCase{100, 1.0f}, ZoomCase{1000, 9.0f}, ZoomCase{250, 2.5f},
        ZoomCase{-30, 0.1f}),
    [](const auto& info) {
        // Test names may not contain a minus sign, so -30 becomes "Minus30Percent".
        return (info.param.percent < 0 ? "Minus" + std::to_string(-info.param.percent) : std::to_string(info.param.percent))
            + "Percent";
    });

// The counter climbs from 1 to 5 without a draw; the sixth call redraws and sets it back to 0.
TEST_F(VulkanMainViewerViewTest, EverySixthPanRedraws)
{
    Frame frame = gradient(16, 12);
    render(frame);
    mView->setTransform(QSize(16, 12), 800, QPoint(-1, -1));
    const std::uint64_t before = presents();
    for (int call = 1; call <= 5; ++call) {
        mView->pan(1.0, 1.0);
        EXPECT_EQ(mView->panCount(), call);
    }
    EXPECT_EQ(presents(), before) << "five pans draw nothing";
    // Read after five pans, so the difference in the end can only come from the sixth call.
    const auto panBefore = RendererProbe::viewState(renderer());
    mView->pan(1.0, 1.0);
    EXPECT_EQ(presents(), before + 1);
    EXPECT_EQ(mView->panCount(), 0);
    const auto panAfter = RendererProbe::viewState(renderer());
    EXPECT_NE(panAfter.panX, panBefore.panX) << "the pans moved the image";
}

TEST_F(VulkanMainViewerViewTest, OnlyTheFirstExposeClears)
{
    Frame frame = uniform(16, 12, unorm(1.0), 0, 0);
    // With blue as the renderer's clear colour, a dark grey target shows that the first expose
    // painted the view's own background.
    renderer().setClearColor(0, 0, 255);
    mWrapper->resize(kWidth, kHeight);
    EXPECT_TRUE(mView->clearsOnExpose());
    mView->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mView.get()));
    EXPECT_FALSE(mView->clearsOnExpose());
    expectWhole(kBackground, "first expose");

    render(frame);
    mView->hide();
    mView->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mView.get()));
    const OffscreenFrame shown = RendererProbe::frame(renderer());
    EXPECT_EQ(shown.pixel(kWidth / 2, kHeight / 2)[0], 255) << "the frame stays after a later expose";
}

// Nothing keeps the window's pixels while it is covered: every later expose draws the frame again, and a
// cleared view its background.
TEST_F(VulkanMainViewerViewTest, ALaterExposeDrawsTheLastFrameAgain)
{
    // The first expose clears the view, so it is got out of the way before the frame is drawn.
    mView->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mView.get()));
    Frame frame = uniform(16, 12, unorm(1.0), 0, 0);
    render(frame);
    // A redraw still pending from the first show would otherwise be counted as part of the first
    // re-expose.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mView->redrawPending(); }));
    // Hidden and shown again: the view is redrawn once, when its burst of exposes has ended.
    const auto reexpose = [this](const std::string& what) {
        const std::uint64_t before = presents();
        mView->hide();
        mView->show();
        // Waits for a present and for nothing pending; the exact count that follows then also
        // catches a second redraw from the same burst.
        EXPECT_TRUE(QTest::qWaitFor([&] { return presents() > before && !mView->redrawPending(); }, 5000)) << what;
        EXPECT_EQ(presents(), before + 1) << what;
    };
    for (const std::string what : {"first re-expose", "second re-expose"}) {
        reexpose(what);
        const OffscreenFrame shown = RendererProbe::frame(renderer());
        EXPECT_EQ(shown.pixel(kWidth / 2, kHeight / 2)[0], 255) << what;
    }
    // The lambda takes its starting count afterwards, so a draw made by the clear itself is not
    // counted.
    mView->clearToBackground();
    reexpose("cleared");
    expectWhole(kBackground, "cleared, then exposed");
}

TEST_F(VulkanMainViewerViewTest, ClearForgetsTheClipAndKeepsTheBackgroundUntilTheNextFrame)
{
    Frame frame = gradient(16, 12);
    render(frame);
    mView->setInfoText({QStringLiteral("clip"), QSize(16, 12)});
    mView->setFrameLines({CropModel{QStringLiteral("full"), QSize(16, 12), QPoint()}});
    mView->clear();
    EXPECT_EQ(mView->info(), (ViewerInfo{QStringLiteral("no clip selected"), QSize(-1, -1)}));
    EXPECT_TRUE(mView->frameLines().isEmpty());
    expectWhole(kBackground, "cleared");

    // Neither a resize nor a pan may bring the old gradient back.
    mWrapper->resize(kWidth, kHeight);
    mView->pan(5, 5);
    expectWhole(kBackground, "redrawn while cleared");

    Frame grey = uniform(16, 12, unorm(0.5), unorm(0.5), unorm(0.5));
    render(grey);
    // Half intensity is sample 32768, which an 8-bit target stores as 128.
    expectWhole({128, 128, 128, 255}, "next frame");
}

TEST_F(VulkanMainViewerViewTest, AResizeBurstRedrawsOnce)
{
    Frame frame = gradient(16, 12);
    render(frame);
    mView->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mView.get()));
    // Redraws left over from showing the window must be done before the count is taken.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mView->redrawPending(); }));
    const std::uint64_t before = presents();
    // The window's resize events come from the event loop; a burst is over once its redraw was made.
    const auto burstRedrawn = [this](int redrawsBefore) {
        // The pending flag alone is not enough: just after resize() the event may not have
        // arrived, so nothing is pending yet and the wait would end too early. The counter has to
        // move as well.
        return QTest::qWaitFor([&] { return mView->resizeRedraws() > redrawsBefore && !mView->redrawPending(); });
    };
    int redraws = mView->resizeRedraws();
    // The sizes run 68 x 50, 72 x 52, 76 x 54 and 80 x 56. Only the last one may be drawn, which
    // is the 16 and 8 added below.
    for (int step = 1; step <= 4; ++step) {
        mView->resize(kWidth + 4 * step, kHeight + 2 * step);
    }
    ASSERT_TRUE(burstRedrawn(redraws));
    EXPECT_EQ(presents(), before + 1);
    const OffscreenFrame shown = RendererProbe::frame(renderer());
    EXPECT_EQ(shown.width, std::uint32_t{kWidth + 16});
    EXPECT_EQ(shown.height, std::uint32_t{kHeight + 8});

    // The next burst starts a new timer.
    redraws = mView->resizeRedraws();
    mView->resize(kWidth, kHeight);
    ASSERT_TRUE(burstRedrawn(redraws));
    EXPECT_EQ(presents(), before + 2);
}

// The size is that of a 1920 x 1080 frame: 8 bytes a pixel with four channels make 16,588,800, and
// 2 bytes with one channel make 4,147,200.
struct SnapshotCase {
    const char* name;
    bool mono;
    std::uint64_t bytes;
};

class ViewSnapshotTest : public VulkanMainViewerViewTest, public ::testing::WithParamInterface<SnapshotCase> {};

TEST_P(ViewSnapshotTest, HoldsTheUploadedPixels)
{
    Frame frame = GetParam().mono ? mono(1920, 1080, 0) : gradient(1920, 1080);
    for (std::size_t i = 0; i < frame.samples.size(); ++i) {
        // Spreads varied values over the samples, such as 0 for sample 0 and 28403 for sample 1,
        // so shifted rows or swapped channels would fail the byte comparison. Alpha is overwritten
        // too, so it must come back unchanged as well.
        frame.samples[i] = static_cast<std::uint16_t>(i * 2654435761u >> 7);
    }
    render(frame);
    std::shared_ptr<const DalvLib::HostMemBlock> shot = mView->snapshot();
    ASSERT_NE(shot, nullptr);
    ASSERT_EQ(shot->constData().size, GetParam().bytes);
    EXPECT_EQ(shot->platform(), DalvLib::Platform::CPU);
    EXPECT_EQ(std::memcmp(shot->constData().ptr, frame.samples.data(), GetParam().bytes), 0);

    // The buffer is reused: a second snapshot points at the same bytes.
    const std::uint8_t* first = shot->constData().ptr;
    // The first snapshot is still held here, so the two share their memory; whoever needs to keep
    // the pixels must copy them before the next snapshot.
    EXPECT_EQ(mView->snapshot()->constData().ptr, first);
}

INSTANTIATE_TEST_SUITE_P(Cases, ViewSnapshotTest,
    ::testing::Values(SnapshotCase{"FourChannels", false, 16'588'800}, SnapshotCase{"OneChannel", true, 4'147'200}),
    [](const auto& info) { return std::string(info.param.name); });

// A snapshot while the device does not finish its work fails after one bounded wait (the snapshot box then
// says it failed); its read-back holds one buffer, also over retries, until the device is done with it.
TEST_F(VulkanMainViewerViewTest, ASnapshotDuringAStallFailsAfterOneWaitAndHoldsOneReadBack)
{
    Frame frame = gradient(kWidth, kHeight);
    render(frame);
    FenceStall stall;
    stall.install(renderer());
    RendererProbe::setFrameWait(renderer(), 200'000'000);
    stall.arm();
    // Used as a scope guard: if an assertion leaves the test early, the stall is still released
    // before the teardown runs. Being declared after the stall, it is destroyed before it.
    const std::unique_ptr<FenceStall, void (*)(FenceStall*)> releaseOnExit(
        &stall, [](FenceStall* held) { held->release(); });
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_THROW(mView->snapshot(), UlvoVulkanLib::ErrorValue) << "attempt " << attempt;
    }
    // Three attempts but one wait: the second and third must fail without waiting again, or each
    // retry would freeze the window anew.
    EXPECT_EQ(stall.heldWaits(), 1) << "the GUI thread waited for the device more than once";
    // One frame is 64 x 48 x 8 = 24,576 bytes; a read-back for each attempt would hold three times
    // that.
    EXPECT_EQ(RendererProbe::readbackBytesHeld(renderer()), std::uint64_t{kWidth} * kHeight * 8);
    // The fixture fails a test on an error line, so the lines logged during the stall are taken
    // out here.
    takeLog();

    stall.release();
    // Once the device has finished, drawing the next frame gives the held read-back free, and
    // snapshots work again.
    render(frame);
    EXPECT_EQ(RendererProbe::readbackBytesHeld(renderer()), 0u);
    std::shared_ptr<const DalvLib::HostMemBlock> shot = mView->snapshot();
    ASSERT_EQ(shot->constData().size, frame.bytes());
    EXPECT_EQ(std::memcmp(shot->constData().ptr, frame.samples.data(), frame.bytes()), 0);
}

TEST_F(VulkanMainViewerViewTest, ASnapshotWithoutAnImageIsEmpty)
{
    // The result is a block of size zero, not a null pointer, so callers have to check the size.
    EXPECT_EQ(mView->snapshot()->constData().size, 0u);
}

TEST_F(VulkanMainViewerViewTest, TheSurfaceGoingReleasesTheRenderer)
{
    Frame frame = gradient(16, 12);
    render(frame);
    // Destroying the window's platform surface shuts the renderer down, but the wrapper still
    // hands out the renderer object, so its state can be asked for below.
    mView->destroy();
    EXPECT_FALSE(renderer().isInitialised());
    const std::uint64_t before = presents();
    std::shared_ptr<DalvLib::IMemBlock> block = frame.hostBlock();
    EXPECT_FALSE(mWrapper->render(block, frame.dynamicMetadata(), frame.staticMetadata()))
        << "a frame that was not shown is not reported drawn";
    EXPECT_EQ(presents(), before) << "nothing is drawn until a device is selected again";
}

// Each operation that draws, with the warning its failure leaves.
struct FailingOperation {
    // The start of the message only; the reason is appended to it when the two are compared.
    const char* warning;
    std::function<void(VulkanMainViewerView&)> call;
};

const std::vector<FailingOperation>& failingOperations()
{
    static const std::vector<FailingOperation> operations = {
        {"Viewer clear failed: ", [](VulkanMainViewerView& view) { view.clear(); }},
        {"Viewer clear failed: ", [](VulkanMainViewerView& view) { view.clearToBackground(); }},
        {"Viewer transform failed: ", [](VulkanMainViewerView& view) { view.setTransform(QSize(1, 1), 100, QPoint()); }},
        {"Viewer pan failed: ",
            [](VulkanMainViewerView& view) {
                // A pan fails only on the call that draws. A full round holds exactly one such
                // call, wherever the counter stood before.
                for (int i = 0; i < VulkanMainViewerView::kPanCallsPerRedraw; ++i)
                    view.pan(1, 1);
            }},
    };
    return operations;
}

// Every operation logs its failure and tells the draw-failed handler; none throws. A snapshot throws, to
// its caller, which says the snapshot failed, and tells the handler first.
void expectFailuresLoggedAndTold(VulkanMainViewerView& view, const char* reason)
{
    int told = 0;
    view.setDrawFailedHandler([&] { ++told; });
    for (const FailingOperation& operation : failingOperations()) {
        SCOPED_TRACE(operation.warning);
        QtMessageCapture capture;
        const int before = told;
        EXPECT_NO_THROW(operation.call(view));
        const QStringList warnings = capture.warnings();
        ASSERT_FALSE(warnings.isEmpty());
        EXPECT_EQ(warnings.at(0).toStdString(), std::string(operation.warning) + reason);
        // The handler has to be called once for each logged warning, neither more nor less.
        EXPECT_EQ(told - before, static_cast<int>(warnings.size()));
    }
    const int before = told;
    // A snapshot has a caller waiting for its result, so unlike the drawing calls it passes the
    // failure on.
    EXPECT_THROW(view.snapshot(), std::runtime_error);
    EXPECT_EQ(told - before, 1);
    // The handler refers to the local counter, so it must not stay in the view once that counter
    // is gone.
    view.setDrawFailedHandler({});
}

TEST_F(VulkanMainViewerViewTest, WithoutARendererEventsAndOperationsLogAndTellTheirFailure)
{
    // This choice leaves the wrapper without a renderer that can draw, so the expose and the
    // resize below fail inside the event loop, where the view has to catch the failure itself.
    mWrapper->setGpuDevice(GpuDevice(GpuEnums::Platform::OPENCL, QStringLiteral("Card"), 0, nullptr));
    int told = 0;
    mView->setDrawFailedHandler([&] { ++told; });
    QtMessageCapture capture;
    mView->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mView.get()));
    mView->resize(kWidth + 8, kHeight);
    // The redraw of the resize fails with a warning.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !mView->redrawPending() && !capture.warnings().isEmpty(); }));
    EXPECT_FALSE(capture.warnings().isEmpty());
    // Only a lower limit, since the number of failed draws depends on how the window's events
    // arrive.
    EXPECT_GE(told, 1);
    expectFailuresLoggedAndTold(*mView, "error");
}

TEST_F(VulkanMainViewerViewTest, AViewThatOutlivesItsWrapperLogsAndIsDestroyedQuietly)
{
    // The composition root goes before the main window that owns the view.
    mWrapper.reset();
    // With the wrapper gone, each operation must notice it and give this reason instead of using
    // the old pointer.
    expectFailuresLoggedAndTold(*mView, "the viewer's render wrapper is gone");
    QtMessageCapture capture;
    // Destroying the surface and then the view needs no wrapper, so unlike the operations above it
    // must log nothing.
    mView->destroy();
    mView.reset();
    EXPECT_TRUE(capture.warnings().isEmpty());
}

} // namespace

namespace {

// What a main-window test without a device does: a view whose renderer was never initialised, in a layout.
class VulkanMainViewerViewHostTest : public ViewerLavapipeTest {};

TEST_F(VulkanMainViewerViewHostTest, AViewWithoutADeviceCanBeHostedShownResizedAndDestroyed)
{
    VulkanRendererWrapper wrapper;
    auto host = std::make_unique<QWidget>();
    // Made with plain new because the container takes the window over and the host widget in turn
    // owns the container.
    auto* view = new VulkanMainViewerView(&wrapper, host.get());
    QWidget* container = view->widget();
    container->setParent(host.get());
    host->resize(320, 200);
    container->resize(320, 200);
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    view->resize(300, 180);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->redrawPending(); }));
    EXPECT_FALSE(view->clearsOnExpose());
    EXPECT_FALSE(wrapper.currentRenderer().isInitialised());
    // Without a device a snapshot is empty and does not throw, as there is no image to read back.
    EXPECT_EQ(view->snapshot()->constData().size, 0u);
    Frame frame = gradient(8, 8);
    std::shared_ptr<DalvLib::IMemBlock> block = frame.hostBlock();
    EXPECT_FALSE(wrapper.render(block, frame.dynamicMetadata(), frame.staticMetadata())) << "inactive";
    // Deletes the container and the view with it while the wrapper, a local declared earlier, is
    // still alive.
    host.reset();
}

} // namespace
