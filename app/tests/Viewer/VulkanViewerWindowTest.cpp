#include "DalvLib/HostMemBlock.h"
#include "DalvAnalysis/FalseColour.h"
#include "DalvAnalysis/Measurement.h"
#include "DalvLib/Transform/LogSignalTap.h"
#include "DalvAnalysis/ProbeStatistics.h"
#include "Presentation/Overlays/OverlayPainter.h"
#include "Presentation/Overlays/OverlaySettings.h"
#include "Presentation/Overlays/ProbePanel.h"
#include "Presentation/Overlays/ProbeReading.h"
#include "Presentation/Viewer/GpuDevice.h"
#include "Presentation/Viewer/VulkanMainViewerView.h"
#include "Presentation/Viewer/VulkanRendererWrapper.h"
#include "ViewerTestSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QResizeEvent>
#include <QPainter>
#include <QPixmap>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace ViewerTest;

namespace {

using Rgb = std::array<double, 3>;

constexpr int kWidth = 800;
constexpr int kHeight = 600;
const Rgb kBackground = {16, 16, 16};

// The viewer inside a widget layout on a real X server (xvfb-run), drawn by lavapipe; pixels come from the
// X server's copy of the screen.
class VulkanViewerWindowTest : public ViewerLavapipeTest {
protected:
    void SetUp() override
    {
        ViewerLavapipeTest::SetUp();
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
            GTEST_SKIP() << "needs an X display (runs under xvfb-run with QT_QPA_PLATFORM=xcb)";
        }
        mWrapper = std::make_unique<VulkanRendererWrapper>();
        mHost = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(mHost.get());
        layout->setContentsMargins(0, 0, 0, 0);
        mView = new VulkanMainViewerView(mWrapper.get(), mHost.get());
        layout->addWidget(mView->widget());
        mHost->setGeometry(100, 80, kWidth, kHeight);
        mHost->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(mHost.get()));
        ASSERT_TRUE(mView->hasSurface());
        ASSERT_TRUE(QTest::qWaitFor([this] { return mView->size() == QSize(kWidth, kHeight); }));
        mWrapper->setGpuDevice(GpuDevice::cpu());
        // The drawable size the library knows dates from before init; give it again.
        mWrapper->resize(mView->width(), mView->height());
        mWrapper->setActive(true);
        mView->clearToBackground();
    }

    void TearDown() override
    {
        mHost.reset(); // the container takes the window and its surface with it
        mWrapper.reset();
        ViewerLavapipeTest::TearDown();
    }

    void render(Frame& frame)
    {
        std::shared_ptr<DalvLib::IMemBlock> block = frame.hostBlock();
        ASSERT_TRUE(mWrapper->render(block, frame.dynamicMetadata(), frame.staticMetadata()));
    }

    Rgb screenPixel(const QImage& screen, int x, int y) const
    {
        const QPoint at = mView->mapToGlobal(QPoint(x, y));
        const QRgb rgb = screen.pixel(at);
        return {double(qRed(rgb)), double(qGreen(rgb)), double(qBlue(rgb))};
    }

    struct Expected {
        int x;
        int y;
        Rgb rgb;
    };

    // Presentation reaches the server asynchronously: polls the screen for up to two seconds.
    void expectScreen(const std::vector<Expected>& expected, double tolerance, const std::string& what)
    {
        QImage screen;
        const auto matches = [&] {
            screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            for (const Expected& e : expected) {
                const Rgb got = screenPixel(screen, e.x, e.y);
                for (int k = 0; k < 3; ++k) {
                    if (std::abs(got[k] - e.rgb[k]) > tolerance) {
                        return false;
                    }
                }
            }
            return true;
        };
        if (QTest::qWaitFor(matches, 2000)) {
            return;
        }
        for (const Expected& e : expected) {
            const Rgb got = screenPixel(screen, e.x, e.y);
            for (int k = 0; k < 3; ++k) {
                EXPECT_LE(std::abs(got[k] - e.rgb[k]), tolerance)
                    << what << ": pixel " << e.x << "," << e.y << " channel " << k << " is " << got[k]
                    << ", expected " << e.rgb[k];
            }
        }
    }

    std::unique_ptr<VulkanRendererWrapper> mWrapper;
    std::unique_ptr<QWidget> mHost;
    VulkanMainViewerView* mView = nullptr; // owned by its container
};

// Both devices keep frames in host memory; the Metal facade takes the software Metal's buffer.
class ViewerWindowDeviceTest : public VulkanViewerWindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ViewerWindowDeviceTest, AGradientIsFittedWithTheBackgroundAround)
{
    const bool metal = GetParam();
    // 640 x 360 in 800 x 600: scale 1.25, 800 x 450 from y = 75.
    constexpr int kFrameWidth = 640;
    constexpr int kFrameHeight = 360;
    constexpr double kScale = 1.25;
    constexpr int kTop = 75;
    Frame frame = gradient(kFrameWidth, kFrameHeight);
    std::unique_ptr<MetalFrame> metalFrame;
    if (metal) {
        mWrapper->setGpuDevice(GpuDevice::metal());
        mWrapper->resize(mView->width(), mView->height());
        metalFrame = std::make_unique<MetalFrame>(frame);
        std::shared_ptr<DalvLib::IMemBlock> block = metalFrame->block();
        ASSERT_TRUE(mWrapper->render(block, frame.dynamicMetadata(), frame.staticMetadata()));
    } else {
        render(frame);
    }

    // The UNORM swapchain stores the bilinear sample of the ramp, scaled to 8 bits.
    const auto at = [&](int x, int y) {
        const double u = (x + 0.5) / kScale - 0.5;
        const double v = (y - kTop + 0.5) / kScale - 0.5;
        return Expected{x, y, {255.0 * u / (kFrameWidth - 1), 255.0 * v / (kFrameHeight - 1), double(eight(unorm(0.5)))}};
    };
    std::vector<Expected> expected = {{400, 20, kBackground}, {10, 70, kBackground}, {400, 580, kBackground},
        {790, 530, kBackground}};
    for (int x : {40, 211, 400, 613, 760}) {
        for (int y : {120, 250, 300, 371, 480}) {
            expected.push_back(at(x, y));
        }
    }
    expectScreen(expected, 2.0, "fitted gradient");

    std::shared_ptr<const DalvLib::HostMemBlock> shot = mView->snapshot();
    ASSERT_EQ(shot->constData().size, frame.bytes());
    EXPECT_EQ(std::memcmp(shot->constData().ptr, frame.samples.data(), frame.bytes()), 0);
}

INSTANTIATE_TEST_SUITE_P(Devices, ViewerWindowDeviceTest, ::testing::Bool(),
    [](const auto& info) { return std::string(info.param ? "Metal" : "Cpu"); });

TEST_F(VulkanViewerWindowTest, AMonoFrameShowsGrey)
{
    Frame frame = mono(400, 300, unorm(0.25));
    render(frame);
    expectScreen({{400, 300, {64, 64, 64}}, {20, 20, {64, 64, 64}}, {780, 580, {64, 64, 64}}}, 1.0, "grey");
}

TEST_F(VulkanViewerWindowTest, AResizeIsRedrawnOnceAtItsLastSize)
{
    Frame frame = uniform(400, 300, unorm(1.0), 0, 0);
    render(frame);
    expectScreen({{400, 300, {255, 0, 0}}}, 1.0, "frame");

    // The X server's notifications of one burst may reach Qt in several batches: only the picture is checked.
    for (int width : {780, 760, 720, 680, 640}) {
        mView->resize(width, kHeight);
    }
    ASSERT_TRUE(QTest::qWaitFor([this] { return mView->size() == QSize(640, kHeight); }));
    // 4:3 in 640 x 600: 480 high from y = 60.
    expectScreen({{320, 300, {255, 0, 0}}, {320, 70, {255, 0, 0}}, {320, 30, kBackground}, {320, 570, kBackground}},
        1.0, "refitted");

    // Resize events that arrive together redraw once, when their burst has ended.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !mView->redrawPending(); }));
    const int before = mView->resizeRedraws();
    for (int i = 0; i < 5; ++i) {
        QResizeEvent event(QSize(640, kHeight), QSize(640, kHeight));
        QCoreApplication::sendEvent(mView, &event);
    }
    EXPECT_TRUE(mView->redrawPending());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !mView->redrawPending(); }));
    EXPECT_EQ(mView->resizeRedraws(), before + 1);
    expectScreen({{320, 300, {255, 0, 0}}, {320, 30, kBackground}}, 1.0, "redrawn");
}

TEST_F(VulkanViewerWindowTest, ClearShowsTheBackgroundUntilTheNextFrame)
{
    Frame frame = uniform(400, 300, 0, unorm(1.0), 0);
    render(frame);
    expectScreen({{400, 300, {0, 255, 0}}}, 1.0, "frame");
    mView->clear();
    expectScreen({{400, 300, kBackground}, {5, 5, kBackground}}, 1.0, "cleared");
    mView->setTransform(QSize(400, 300), 200, QPoint(-1, -1));
    expectScreen({{400, 300, kBackground}}, 1.0, "still cleared");
}

// Frame lines, masks and the info box over a 4096 x 2160 clip. Where they land is worked out here from the
// window size, zoom and pan alone; lines may fall one pixel either side of the exact edge.
class ViewerOverlayWindowTest : public VulkanViewerWindowTest {
protected:
    static constexpr int kClipWidth = 4096;
    static constexpr int kClipHeight = 2160;
    const Rgb kGrey = {64, 64, 64};
    const Rgb kLineA = {255, 214, 0};
    const Rgb kLineB = {0, 220, 255};

    void SetUp() override
    {
        VulkanViewerWindowTest::SetUp();
        if (IsSkipped())
            return;
        mFrame = mono(kClipWidth, kClipHeight, unorm(0.25));
        mView->setFrameLines({{QStringLiteral("A 3840x1600"), QSize(3840, 1600), QPoint(128, 280)},
            {QStringLiteral("B 4096x1716"), QSize(4096, 1716), QPoint(0, 222)}});
        render(mFrame);
    }

    // Image x (edge position in clip pixels) to a window column, for a view at scale s with offset o.
    static int column(double o, double s, double x, bool farEdge)
    {
        const double at = o + x * s;
        return farEdge ? static_cast<int>(std::ceil(at)) - 1 : static_cast<int>(std::floor(at));
    }

    QImage grab() const { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

    bool near(const Rgb& a, const Rgb& b, double tolerance = 2.0) const
    {
        for (int k = 0; k < 3; ++k)
            if (std::abs(a[k] - b[k]) > tolerance)
                return false;
        return true;
    }

    struct LineAt {
        int x;
        int y;
        bool vertical; // a vertical line: searched along x
        Rgb colour;
    };

    // Every line shows within a pixel of its place, and the picture shows grey three pixels on either side.
    bool linesShow(const QImage& screen, const std::vector<LineAt>& lines, std::string* why) const
    {
        for (const LineAt& line : lines) {
            bool found = false;
            for (int d = -1; d <= 1 && !found; ++d) {
                const int x = line.vertical ? line.x + d : line.x;
                const int y = line.vertical ? line.y : line.y + d;
                found = near(screenPixel(screen, x, y), line.colour);
            }
            const int ax = line.vertical ? line.x - 4 : line.x;
            const int ay = line.vertical ? line.y : line.y - 4;
            const int bx = line.vertical ? line.x + 4 : line.x;
            const int by = line.vertical ? line.y : line.y + 4;
            const bool around = near(screenPixel(screen, ax, ay), kGrey) || near(screenPixel(screen, bx, by), kGrey);
            if (!found || !around) {
                if (why)
                    *why = "line at " + std::to_string(line.x) + "," + std::to_string(line.y)
                        + (found ? " has no picture beside it" : " not drawn");
                return false;
            }
        }
        return true;
    }

    void expectLines(const std::vector<LineAt>& lines, const std::string& what)
    {
        std::string why;
        QImage screen;
        const bool shown = QTest::qWaitFor(
            [&] {
                screen = grab();
                return linesShow(screen, lines, &why);
            },
            3000);
        EXPECT_TRUE(shown) << what << ": " << why;
    }

    void expectNoLines(const std::vector<LineAt>& lines, const std::string& what)
    {
        const auto clean = [&] {
            const QImage screen = grab();
            for (const LineAt& line : lines)
                for (int d = -1; d <= 1; ++d) {
                    const int x = line.vertical ? line.x + d : line.x;
                    const int y = line.vertical ? line.y : line.y + d;
                    if (!near(screenPixel(screen, x, y), kGrey))
                        return false;
                }
            return true;
        };
        EXPECT_TRUE(QTest::qWaitFor(clean, 3000)) << what;
    }

    Frame mFrame;
};

TEST_F(ViewerOverlayWindowTest, FrameLinesStayOnTheirClipPixelsThroughFitZoomAndPan)
{
    // Fitted: 4096 x 2160 in 800 x 600 at 800 / 4096, letterboxed from y = (600 - 2160 s) / 2.
    const double s = 800.0 / kClipWidth;
    const double top = (kHeight - kClipHeight * s) / 2.0;
    const std::vector<LineAt> fitted = {
        {column(0, s, 128, false), 300, true, kLineA},
        {column(0, s, 128 + 3840, true), 300, true, kLineA},
        {400, column(top, s, 280, false), false, kLineA},
        {400, column(top, s, 280 + 1600, true), false, kLineA},
        {400, column(top, s, 222, false), false, kLineB},
        {400, column(top, s, 222 + 1716, true), false, kLineB},
    };
    expectNoLines(fitted, "frame lines before they are switched on");
    mView->setShowFramelines(true);
    expectLines(fitted, "fitted");

    // 100 % about the centre, then a pan of (-1600, -600) drawable pixels moves the image by (+1600, +600).
    mView->setTransform(QSize(kClipWidth, kClipHeight), 100, QPoint(kWidth / 2, kHeight / 2));
    for (int i = 0; i < VulkanMainViewerView::kPanCallsPerRedraw; ++i)
        mView->pan(-1600.0 / VulkanMainViewerView::kPanCallsPerRedraw, -600.0 / VulkanMainViewerView::kPanCallsPerRedraw);
    double ox = kWidth / 2.0 - kClipWidth / 2.0 + 1600;
    double oy = kHeight / 2.0 - kClipHeight / 2.0 + 600;
    expectLines({{column(ox, 1, 128, false), 300, true, kLineA}, {400, column(oy, 1, 280, false), false, kLineA},
                    {400, column(oy, 1, 222, false), false, kLineB}},
        "100 % panned");

    // 200 % about the centre keeps the image point there; a pan of (-300, -200) then.
    const double cx = kWidth / 2.0 - ox;
    const double cy = kHeight / 2.0 - oy;
    mView->setTransform(QSize(kClipWidth, kClipHeight), 200, QPoint(kWidth / 2, kHeight / 2));
    for (int i = 0; i < VulkanMainViewerView::kPanCallsPerRedraw; ++i)
        mView->pan(-300.0 / VulkanMainViewerView::kPanCallsPerRedraw, -200.0 / VulkanMainViewerView::kPanCallsPerRedraw);
    ox = kWidth / 2.0 - 2 * cx + 300;
    oy = kHeight / 2.0 - 2 * cy + 200;
    const std::vector<LineAt> zoomed = {
        {column(ox, 2, 128, false), 300, true, kLineA}, {400, column(oy, 2, 280, false), false, kLineA}};
    expectLines(zoomed, "200 % panned");

    // The snapshot is the frame without overlays.
    std::shared_ptr<const DalvLib::HostMemBlock> shot = mView->snapshot();
    ASSERT_EQ(shot->constData().size, mFrame.bytes());
    EXPECT_EQ(std::memcmp(shot->constData().ptr, mFrame.samples.data(), mFrame.bytes()), 0);

    // "Include overlays": the lines at their clip pixels in the snapshot's own resolution, the rest untouched.
    std::shared_ptr<const DalvLib::HostMemBlock> withLines = mView->withOverlays(shot);
    ASSERT_EQ(withLines->constData().size, mFrame.bytes());
    const auto* samples = reinterpret_cast<const std::uint16_t*>(withLines->constData().ptr);
    const auto at = [&](int x, int y) { return samples[std::size_t(y) * kClipWidth + x]; };
    EXPECT_EQ(at(128, 1000), 65535) << "line A's left edge";
    EXPECT_EQ(at(128 + 3840 - 1, 1000), 65535) << "line A's right edge";
    EXPECT_EQ(at(2000, 280), 65535) << "line A's top edge";
    EXPECT_EQ(at(2000, 222 + 1716 - 1), 0) << "line B's bottom edge (red 0)";
    EXPECT_EQ(at(131, 1000), unorm(0.25));
    EXPECT_EQ(at(2000, 1000), unorm(0.25));

    mView->setShowFramelines(false);
    expectNoLines(zoomed, "frame lines switched off");
    EXPECT_EQ(mView->withOverlays(shot), shot) << "nothing to draw: the snapshot as it was";
}

// A crop of the clip scaled to the picture shown, fitted in windows of three sizes (as a window is resized or
// goes full screen): a frame line lands where its clip rectangle maps through the crop, the scale and the fit.
TEST_F(ViewerOverlayWindowTest, FrameLinesFollowACropAndAResize)
{
    // Clip pixels 256..3839 across, all rows, shown at half size: 1792 x 1080.
    const QPoint cropOffset(256, 0);
    const QSize cropSize(3584, 2160);
    const QSize shown(1792, 1080);
    Frame frame = mono(std::uint32_t(shown.width()), std::uint32_t(shown.height()), unorm(0.25));
    mView->setFrameLines({{QStringLiteral("A 2048x1080"), QSize(2048, 1080), QPoint(1024, 540)}});
    mView->setClipGeometry(cropOffset, cropSize, shown);
    mView->setShowFramelines(true);
    render(frame);
    // The rectangle in the picture shown, before the fit.
    const double k = double(shown.width()) / cropSize.width();
    const double left = (1024 - cropOffset.x()) * k;
    const double top = (540 - cropOffset.y()) * k;
    const double right = left + 2048 * k;
    const double bottom = top + 1080 * k;
    const QSize sizes[] = {{kWidth, kHeight}, {1200, 700}, {640, 600}};
    for (const QSize& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        mHost->resize(size);
        ASSERT_TRUE(QTest::qWaitFor([&] { return mView->size() == size; }));
        const double s = std::min(double(size.width()) / shown.width(), double(size.height()) / shown.height());
        const double ox = (size.width() - shown.width() * s) / 2.0;
        const double oy = (size.height() - shown.height() * s) / 2.0;
        const int midX = static_cast<int>(ox + (left + right) / 2 * s);
        const int midY = static_cast<int>(oy + (top + bottom) / 2 * s);
        expectLines({{column(ox, s, left, false), midY, true, kLineA}, {column(ox, s, right, true), midY, true, kLineA},
                        {midX, column(oy, s, top, false), false, kLineA},
                        {midX, column(oy, s, bottom, true), false, kLineA}},
            "cropped and fitted");
    }
    mHost->resize(kWidth, kHeight);
}

TEST_F(ViewerOverlayWindowTest, AspectMasksDarkenOutsideTheirOpening)
{
    const double s = 800.0 / kClipWidth;
    const double top = (kHeight - kClipHeight * s) / 2.0;
    OverlaySettings settings;
    settings.aspectMask = QStringLiteral("2.39");
    settings.maskOpacity = 0.5;
    mView->setOverlaySettings(settings);
    // 2.39:1 leaves 4096 / 2.39 rows open, centred; half of grey 64 shows above and below.
    const double open = kClipWidth / 2.39;
    const int openTop = static_cast<int>(top + (kClipHeight - open) / 2.0 * s);
    const int openBottom = static_cast<int>(top + (kClipHeight + open) / 2.0 * s);
    const Rgb shaded = {32, 32, 32};
    expectScreen({{400, openTop - 3, shaded}, {400, openTop + 3, kGrey}, {400, openBottom + 3, shaded},
                     {400, openBottom - 3, kGrey}, {400, 20, kBackground}},
        2.0, "2.39 mask");
    // 1:1 on a wider picture: pillars.
    settings.aspectMask = QStringLiteral("1:1");
    mView->setOverlaySettings(settings);
    const int openLeft = static_cast<int>((kClipWidth - kClipHeight) / 2.0 * s);
    expectScreen({{openLeft - 3, 300, shaded}, {openLeft + 3, 300, kGrey}, {kWidth - openLeft + 3, 300, shaded},
                     {400, openTop - 3, kGrey}},
        2.0, "1:1 mask");
    settings.aspectMask.clear();
    mView->setOverlaySettings(settings);
    expectScreen({{openLeft - 3, 300, kGrey}, {400, openTop - 3, kGrey}}, 2.0, "no mask");
}

TEST_F(ViewerOverlayWindowTest, TheInfoBoxFollowsEachFrame)
{
    // The box's corner, over the letterbox: its dark shade over the background while shown.
    const double shade = 16.0 * (1.0 - 160.0 / 255.0);
    const Rgb shaded = {shade, shade, shade};
    expectScreen({{10, 10, kBackground}}, 2.0, "no box");
    mView->setInfoText({QStringLiteral("A001C001"), QSize(kClipWidth, kClipHeight)});
    mView->setShowInfoOverlay(true);
    expectScreen({{10, 10, shaded}}, 2.0, "box shown");

    const auto boxPixels = [&] {
        const QImage screen = grab();
        const QPoint origin = mView->mapToGlobal(QPoint(0, 0));
        return screen.copy(origin.x(), origin.y(), 200, 90);
    };
    QImage previous = boxPixels();
    for (std::uint32_t tc : {0x01020304u, 0x01020305u}) {
        DalvLib::DynamicMetadata dm = mFrame.dynamicMetadata();
        dm.timecode = DalvLib::Timecode{tc};
        dm.frameNo = tc & 0xFF;
        std::shared_ptr<DalvLib::IMemBlock> block = mFrame.hostBlock();
        ASSERT_TRUE(mWrapper->render(block, dm, mFrame.staticMetadata()));
        QImage now;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                now = boxPixels();
                return now != previous;
            },
            3000))
            << "the box did not change with the frame's timecode " << std::hex << tc;
        previous = now;
    }
    mView->setShowInfoOverlay(false);
    expectScreen({{10, 10, kBackground}}, 2.0, "box hidden");
}

// A frame drawn again with the same timecode and number keeps the box as it is (not painted or uploaded again),
// and the screen still shows it; the next frame's box is painted once.
TEST_F(ViewerOverlayWindowTest, TheInfoBoxIsPaintedAgainOnlyWhenItsTextChanges)
{
    mView->setInfoText({QStringLiteral("A001C001"), QSize(kClipWidth, kClipHeight)});
    mView->setShowInfoOverlay(true);
    const auto boxPixels = [&] {
        const QImage screen = grab();
        const QPoint origin = mView->mapToGlobal(QPoint(0, 0));
        return screen.copy(origin.x(), origin.y(), 200, 90);
    };
    const auto show = [&](std::uint32_t tc) {
        DalvLib::DynamicMetadata dm = mFrame.dynamicMetadata();
        dm.timecode = DalvLib::Timecode{tc};
        dm.frameNo = tc & 0xFF;
        std::shared_ptr<DalvLib::IMemBlock> block = mFrame.hostBlock();
        return mWrapper->render(block, dm, mFrame.staticMetadata());
    };
    const QImage before = boxPixels();
    ASSERT_TRUE(show(0x01020304u));
    QImage first;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            first = boxPixels();
            return first != before;
        },
        3000))
        << "the frame's box did not show";
    const std::uint64_t painted = mWrapper->overlays().infoPaints();
    for (int again = 0; again < 3; ++again)
        ASSERT_TRUE(show(0x01020304u));
    EXPECT_EQ(mWrapper->overlays().infoPaints(), painted) << "the same box was painted again";
    QTest::qWait(100);
    EXPECT_EQ(boxPixels(), first) << "the box drawn again differs from the box of the same frame";
    ASSERT_TRUE(show(0x01020305u));
    EXPECT_EQ(mWrapper->overlays().infoPaints(), painted + 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return boxPixels() != first; }, 3000)) << "the next frame's box did not show";
    mView->setShowInfoOverlay(false);
}

// A snapshot with its overlays carries the info box of the frame it holds, timecode and number: its corner equals
// the plain snapshot with a box of the expected lines painted in, and differs from one without them.
TEST_F(ViewerOverlayWindowTest, ASnapshotWithOverlaysCarriesItsFramesTimecodeAndNumber)
{
    const QString name = QStringLiteral("A001C001");
    mView->setInfoText({name, QSize(kClipWidth, kClipHeight)});
    mView->setShowInfoOverlay(true);
    const QString size = QStringLiteral("4096 \u00D7 2160");
    // The picture is 2160 rows: text and margin twice their 1080-row size.
    constexpr double kTextScale = 2.0;
    constexpr int kMargin = 16;
    const auto corner = [&](const std::vector<std::uint8_t>& mono16) {
        QImage image(kClipWidth, kClipHeight, QImage::Format_Grayscale16);
        for (int y = 0; y < kClipHeight; ++y)
            std::memcpy(image.scanLine(y), mono16.data() + std::size_t(y) * kClipWidth * 2, std::size_t(kClipWidth) * 2);
        return image.copy(0, 0, 600, 300);
    };
    const auto painted = [&](const std::vector<std::uint8_t>& plain, const QStringList& lines) {
        QImage image(kClipWidth, kClipHeight, QImage::Format_RGBA64);
        const auto* samples = reinterpret_cast<const std::uint16_t*>(plain.data());
        for (int y = 0; y < kClipHeight; ++y) {
            auto* row = reinterpret_cast<std::uint16_t*>(image.scanLine(y));
            for (int x = 0; x < kClipWidth; ++x) {
                const std::uint16_t v = samples[std::size_t(y) * kClipWidth + x];
                row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = v;
                row[4 * x + 3] = 65535;
            }
        }
        {
            QPainter painter(&image);
            painter.drawImage(QPoint(kMargin, kMargin), OverlayPainter::paintInfo(lines, kTextScale));
        }
        std::vector<std::uint8_t> out(plain.size());
        auto* mono = reinterpret_cast<std::uint16_t*>(out.data());
        for (int y = 0; y < kClipHeight; ++y) {
            const auto* row = reinterpret_cast<const std::uint16_t*>(image.constScanLine(y));
            for (int x = 0; x < kClipWidth; ++x)
                mono[std::size_t(y) * kClipWidth + x] = row[4 * x];
        }
        return corner(out);
    };
    const struct {
        std::uint32_t timecode;
        std::uint64_t frame;
        const char* tc;
    } frames[] = {{0x01020304u, 4, "TC 01:02:03:04"}, {0x170B3B17u, 123456, "TC 23:11:59:23"}};
    for (const auto& f : frames) {
        SCOPED_TRACE(f.tc);
        DalvLib::DynamicMetadata dm = mFrame.dynamicMetadata();
        dm.timecode = DalvLib::Timecode{f.timecode};
        dm.frameNo = f.frame;
        std::shared_ptr<DalvLib::IMemBlock> block = mFrame.hostBlock();
        ASSERT_TRUE(mWrapper->render(block, dm, mFrame.staticMetadata()));
        std::shared_ptr<const DalvLib::HostMemBlock> shot = mView->snapshot();
        ASSERT_TRUE(shot);
        ASSERT_EQ(shot->constData().size, std::size_t(kClipWidth) * kClipHeight * 2);
        const std::vector<std::uint8_t> plain(shot->constData().ptr, shot->constData().ptr + shot->constData().size);
        std::shared_ptr<const DalvLib::HostMemBlock> withBox = mView->withOverlays(shot);
        ASSERT_TRUE(withBox);
        ASSERT_EQ(withBox->constData().size, plain.size());
        const QImage got = corner(std::vector<std::uint8_t>(
            withBox->constData().ptr, withBox->constData().ptr + withBox->constData().size));
        const QStringList full{name, size, QString::fromLatin1(f.tc), QStringLiteral("Frame %1").arg(f.frame)};
        EXPECT_NE(got, corner(plain)) << "no box was painted";
        EXPECT_EQ(got, painted(plain, full)) << "the box does not read " << full.join(QLatin1String(" / ")).toStdString();
        EXPECT_NE(got, painted(plain, {name, size})) << "the box lacks the timecode and number";
    }
    mView->setShowInfoOverlay(false);
}

// The snapshot's pixels in an area as ffmpeg crops them from the raw 16-bit RGBA picture; empty when ffmpeg
// is missing or fails.
std::vector<std::uint16_t> ffmpegCrop(const std::vector<std::uint8_t>& rgba64, int width, int height, const QRect& area)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        return {};
    const QString folder = qEnvironmentVariable("TEST_TMPDIR", QDir::tempPath());
    QDir().mkpath(folder);
    QTemporaryFile raw(QDir(folder).filePath(QStringLiteral("probeXXXXXX.raw")));
    if (!raw.open() || raw.write(reinterpret_cast<const char*>(rgba64.data()), qint64(rgba64.size())) != qint64(rgba64.size()))
        return {};
    raw.flush();
    QProcess process;
    process.start(ffmpeg,
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
            QStringLiteral("-pix_fmt"), QStringLiteral("rgba64le"), QStringLiteral("-s"),
            QStringLiteral("%1x%2").arg(width).arg(height), QStringLiteral("-i"), raw.fileName(), QStringLiteral("-vf"),
            QStringLiteral("crop=%1:%2:%3:%4").arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y()),
            QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("rgba64le"),
            QStringLiteral("-")});
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    const QByteArray out = process.readAllStandardOutput();
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(out.size()) / 2);
    std::memcpy(samples.data(), out.constData(), samples.size() * 2);
    return samples;
}

class ViewerProbeWindowTest : public VulkanViewerWindowTest {
protected:
    void SetUp() override
    {
        VulkanViewerWindowTest::SetUp();
        if (IsSkipped())
            return;
        mView->setProbeListener([this](const ProbeReading& reading) { mReadings.push_back(reading); });
    }

    // The next reading for the area, waited for.
    std::optional<ProbeReading> readingFor(const QRect& area)
    {
        std::optional<ProbeReading> found;
        (void)QTest::qWaitFor(
            [&] {
                for (const ProbeReading& r : mReadings)
                    if (r.request.imageArea == area)
                        found = r;
                return found.has_value();
            },
            5000);
        mReadings.clear();
        return found;
    }

    std::vector<ProbeReading> mReadings;
};

// A gradient of 640 x 360 fitted in 800 x 600: scale 1.25, from y = 75. The probe's values at five pixels and over
// an area equal the snapshot's, as ffmpeg crops them from it.
TEST_F(ViewerProbeWindowTest, ProbeValuesEqualTheSnapshotsPixelsThere)
{
    constexpr int kFrameWidth = 640;
    constexpr int kFrameHeight = 360;
    Frame frame = gradient(kFrameWidth, kFrameHeight);
    render(frame);
    expectScreen({{400, 20, kBackground}}, 2.0, "fitted");
    std::shared_ptr<const DalvLib::HostMemBlock> shot = mView->snapshot();
    const std::vector<std::uint8_t> snapshot(shot->constData().ptr, shot->constData().ptr + shot->constData().size);
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "needs ffmpeg (scripts/install-deps.sh installs it)";
    ASSERT_EQ(ffmpegCrop(snapshot, kFrameWidth, kFrameHeight, QRect(0, 0, 1, 1)).size(), 4u) << "ffmpeg failed";

    const QPointF points[] = {{0.6, 75.6}, {100.4, 200.3}, {399.0, 299.0}, {640.2, 444.9}, {799.4, 524.4}};
    for (const QPointF& p : points) {
        const QRect pixel(static_cast<int>(std::floor(p.x() / 1.25)), static_cast<int>(std::floor((p.y() - 75) / 1.25)), 1, 1);
        SCOPED_TRACE("pixel " + std::to_string(pixel.x()) + "," + std::to_string(pixel.y()));
        mView->probe(p, p, IMainViewerView::ProbeAction::Pin);
        const std::optional<ProbeReading> reading = readingFor(pixel);
        ASSERT_TRUE(reading.has_value()) << "no reading for the pixel under the pointer";
        ASSERT_TRUE(reading->valid);
        const std::vector<std::uint16_t> expected = ffmpegCrop(snapshot, kFrameWidth, kFrameHeight, pixel);
        ASSERT_EQ(expected.size(), 4u);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(std::lround(reading->shown.mean[c] * 65535.0), expected[c]) << "channel " << c;
            EXPECT_EQ(DalvAnalysis::eightBitCode(reading->shown.mean[c]), std::lround(expected[c] * 255.0 / 65535.0));
            EXPECT_EQ(DalvAnalysis::codeOf(reading->shown.mean[c]), std::lround(expected[c] * 1023.0 / 65535.0));
        }
    }

    // A drag from (100, 200) to (300, 400) measures image pixels (80, 100) to (240, 260).
    const QRect area(QPoint(80, 100), QPoint(240, 260));
    mView->probe(QPointF(100.0, 200.0), QPointF(300.0, 400.0), IMainViewerView::ProbeAction::Measure);
    const std::optional<ProbeReading> measured = readingFor(area);
    ASSERT_TRUE(measured.has_value());
    const std::vector<std::uint16_t> inside = ffmpegCrop(snapshot, kFrameWidth, kFrameHeight, area);
    ASSERT_EQ(inside.size(), std::size_t(area.width()) * area.height() * 4);
    for (int c = 0; c < 3; ++c) {
        double sum = 0;
        std::uint16_t low = 65535;
        std::uint16_t high = 0;
        for (std::size_t i = c; i < inside.size(); i += 4) {
            sum += inside[i];
            low = std::min(low, inside[i]);
            high = std::max(high, inside[i]);
        }
        EXPECT_NEAR(measured->shown.mean[c] * 65535.0, sum / (inside.size() / 4), 1e-6) << "channel " << c;
        EXPECT_EQ(std::lround(measured->shown.min[c] * 65535.0), low);
        EXPECT_EQ(std::lround(measured->shown.max[c] * 65535.0), high);
    }

    // Pinned, the area is read again with each frame.
    Frame flat = uniform(kFrameWidth, kFrameHeight, unorm(0.25), unorm(0.5), unorm(0.75));
    render(flat);
    std::optional<ProbeReading> again;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const ProbeReading& r : mReadings)
                if (r.request.imageArea == area && std::lround(r.shown.max[0] * 65535.0) == unorm(0.25))
                    again = r;
            return again.has_value();
        },
        5000))
        << "the pinned area was not read again with the next frame";
    EXPECT_EQ(std::lround(again->shown.min[2] * 65535.0), unorm(0.75));
    mView->probe({}, {}, IMainViewerView::ProbeAction::Clear);
}

// The camera maker's published Tonra3 curve, written out here: code = a log2(linear + b) + c.
constexpr double kTonra3A = 0.072505, kTonra3B = 0.0100, kTonra3C = 0.57371;
double tonra3Linear(double code)
{
    return std::exp2((code - kTonra3C) / kTonra3A) - kTonra3B;
}

// A log signal frame over samples the caller keeps alive.
std::shared_ptr<const DalvLib::Sdk::LogSignalFrame> logFrame(std::shared_ptr<std::vector<float>> samples,
    std::uint32_t width, std::uint32_t height, std::uint64_t number, const DalvLib::Sdk::ColorSpace& space)
{
    auto f = std::make_shared<DalvLib::Sdk::LogSignalFrame>();
    f->frameNumber = number;
    f->width = width;
    f->height = height;
    f->channels = 3;
    f->pitch = std::uint64_t(width) * 12;
    f->data = reinterpret_cast<const std::uint8_t*>(samples->data());
    f->byteSize = samples->size() * 4;
    f->colorSpace = space;
    f->memory = samples;
    return f;
}

// The probe on a clip with a Tonra3 log signal, with the shown picture at the clip's size and at half of it: the
// log code, scene-linear values and stops at a pinned pixel and over a dragged area equal the published formula's
// decoding of the log samples there, summed here; a frame that brings no log signal reads none.
TEST_F(ViewerProbeWindowTest, TheLogSignalIsReadOutInCodesLinearAndStops)
{
    struct Case {
        const char* name;
        int shownWidth;
        int clipWidth; // the log signal's, and the clip's
    };
    const Case cases[] = {{"shown at the clip's size", 640, 640}, {"shown at half the clip's size", 640, 1280}};
    auto tap = std::make_shared<DalvLib::Sdk::LogSignalTap>();
    mView->setLogSignalTap(tap);
    mView->setProbeListening(true);
    ASSERT_TRUE(tap->hasListeners());
    std::uint64_t number = 40;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const int shownHeight = test.shownWidth * 9 / 16;
        const int clipHeight = test.clipWidth * 9 / 16;
        const double clipScale = double(test.clipWidth) / test.shownWidth;
        mView->setInfoText({QStringLiteral("A001"), QSize(test.clipWidth, clipHeight)});
        mView->setClipGeometry(QPoint(0, 0), QSize(test.clipWidth, clipHeight), QSize(test.shownWidth, shownHeight));
        // Every sample its own code: red along x, green along y, blue their mix.
        auto samples = std::make_shared<std::vector<float>>(std::size_t(test.clipWidth) * clipHeight * 3);
        for (int y = 0; y < clipHeight; ++y)
            for (int x = 0; x < test.clipWidth; ++x) {
                float* p = &(*samples)[(std::size_t(y) * test.clipWidth + x) * 3];
                p[0] = static_cast<float>(0.2 + 0.7 * x / test.clipWidth);
                p[1] = static_cast<float>(0.25 + 0.6 * y / clipHeight);
                p[2] = static_cast<float>(0.5 * (p[0] + p[1]));
            }
        ++number;
        tap->publish(logFrame(samples, std::uint32_t(test.clipWidth), std::uint32_t(clipHeight), number,
            DalvLib::Sdk::ColorSpace::gamvo3Tonra3()));
        Frame frame = gradient(std::uint32_t(test.shownWidth), std::uint32_t(shownHeight));
        DalvLib::DynamicMetadata dm = frame.dynamicMetadata();
        dm.frameNo = number;
        std::shared_ptr<DalvLib::IMemBlock> block = frame.hostBlock();
        ASSERT_TRUE(mWrapper->render(block, dm, frame.staticMetadata()));
        expectScreen({{400, 20, kBackground}}, 2.0, "fitted");

        // Clip pixels of a shown pixel at (x, y): clipScale x clipScale of them.
        const auto expectLog = [&](const ProbeReading& reading, const QRect& shown) {
            ASSERT_TRUE(reading.log.has_value()) << "no log figures";
            EXPECT_EQ(reading.logCurve.toStdString(), "Tonra3");
            const int x0 = int(shown.x() * clipScale), y0 = int(shown.y() * clipScale);
            const int x1 = int((shown.right() + 1) * clipScale), y1 = int((shown.bottom() + 1) * clipScale);
            long double code[3] = {}, linear[3] = {};
            double low = 1e300, high = -1e300;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const float* p = &(*samples)[(std::size_t(y) * test.clipWidth + x) * 3];
                    double l[3];
                    for (int c = 0; c < 3; ++c) {
                        l[c] = tonra3Linear(p[c]);
                        code[c] += p[c];
                        linear[c] += l[c];
                    }
                    const double luma = 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2];
                    low = std::min(low, luma);
                    high = std::max(high, luma);
                }
            const double n = double(x1 - x0) * (y1 - y0);
            ASSERT_EQ(reading.log->pixels, std::uint64_t(n));
            double mean[3];
            for (int c = 0; c < 3; ++c) {
                mean[c] = double(linear[c] / n);
                EXPECT_NEAR(reading.log->code[c].mean, double(code[c] / n), 1e-6) << "code " << c;
                EXPECT_NEAR(reading.log->linear[c].mean, mean[c], 1e-6 * std::max(1.0, mean[c])) << "linear " << c;
            }
            const double meanLuma = 0.2126 * mean[0] + 0.7152 * mean[1] + 0.0722 * mean[2];
            EXPECT_NEAR(reading.log->stops.mean, std::log2(meanLuma / 0.18), 1e-6);
            EXPECT_NEAR(reading.log->stops.min, std::log2(low / 0.18), 1e-6);
            EXPECT_NEAR(reading.log->stops.max, std::log2(high / 0.18), 1e-6);
            // The read-out shows them.
            const QString text = ProbePanel::format(reading);
            EXPECT_TRUE(text.contains(QString::asprintf("Stops   %+.2f from middle grey", reading.log->stops.mean)))
                << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("(Tonra3)"))) << text.toStdString();
        };

        // The pixel under (401, 301): shown pixel (320, 180) at scale 1.25 from y = 75.
        mView->probe(QPointF(401, 301), QPointF(401, 301), IMainViewerView::ProbeAction::Pin);
        const QRect pixel(320, 180, 1, 1);
        std::optional<ProbeReading> reading = readingFor(pixel);
        ASSERT_TRUE(reading.has_value());
        expectLog(*reading, pixel);

        // A drag from (100, 200) to (300, 400): shown pixels (80, 100) to (240, 260).
        const QRect area(QPoint(80, 100), QPoint(240, 260));
        mView->probe(QPointF(100.0, 200.0), QPointF(300.0, 400.0), IMainViewerView::ProbeAction::Measure);
        reading = readingFor(area);
        ASSERT_TRUE(reading.has_value());
        expectLog(*reading, area);
    }

    // A frame whose log signal did not come (a display-referred clip): the pinned area reads no log figures.
    Frame flat = uniform(640, 360, unorm(0.25), unorm(0.5), unorm(0.75));
    DalvLib::DynamicMetadata dm = flat.dynamicMetadata();
    dm.frameNo = number;
    std::shared_ptr<DalvLib::IMemBlock> block = flat.hostBlock();
    ASSERT_TRUE(mWrapper->render(block, dm, flat.staticMetadata()));
    std::optional<ProbeReading> plain;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const ProbeReading& r : mReadings)
                if (std::lround(r.shown.max[0] * 65535.0) == unorm(0.25))
                    plain = r;
            return plain.has_value();
        },
        5000));
    EXPECT_FALSE(plain->log.has_value());
    EXPECT_FALSE(ProbePanel::format(*plain).contains(QStringLiteral("Stops")));
    mView->setProbeListening(false);
    EXPECT_FALSE(tap->hasListeners());
    mView->probe({}, {}, IMainViewerView::ProbeAction::Clear);
}

// False colour from the log signal: a chart of grey patches at -6 to +6 stops from 0.18 (Tonra4 code) shows
// each patch in its band, read back from the window; a graded picture over the same log signal keeps the bands.
TEST_F(VulkanViewerWindowTest, FalseColourShowsEachChartPatchInItsBand)
{
    constexpr int kPatch = 20;
    const std::vector<std::pair<int, const char*>> chart = {{-6, "-5 and under"}, {-5, "-5 and under"},
        {-4, "-2 to -5"}, {-3, "-2 to -5"}, {-2, "-2 to -5"}, {-1, nullptr}, {0, "middle grey \u00B11/3 stop"},
        {1, "+1 (skin highlights)"}, {2, "+2 to +5"}, {3, "+2 to +5"}, {4, "+2 to +5"}, {5, "+5 stops and over"},
        {6, "+5 stops and over"}};
    const int width = kPatch * static_cast<int>(chart.size() + 1); // and a clipped patch
    const int height = kPatch;
    // Tonra4: code = a log2(linear + b) + c.
    const double a = 0.055996, b = 0.0045, c = 0.51654;
    auto log = std::make_shared<std::vector<float>>(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t patch = static_cast<std::size_t>(x / kPatch);
            const double code = patch < chart.size() ? a * std::log2(0.18 * std::exp2(chart[patch].first) + b) + c : 1.0;
            for (int k = 0; k < 3; ++k)
                (*log)[(std::size_t(y) * width + x) * 3 + k] = static_cast<float>(code);
        }
    auto frameOf = [&](std::uint64_t number) {
        auto f = std::make_shared<DalvLib::Sdk::LogSignalFrame>();
        f->frameNumber = number;
        f->width = static_cast<std::uint32_t>(width);
        f->height = static_cast<std::uint32_t>(height);
        f->channels = 3;
        f->pitch = std::uint64_t(width) * 12;
        f->data = reinterpret_cast<const std::uint8_t*>(log->data());
        f->byteSize = log->size() * 4;
        f->colorSpace = DalvLib::Sdk::ColorSpace::gamvo4Tonra4();
        f->memory = log;
        return std::shared_ptr<const DalvLib::Sdk::LogSignalFrame>(f);
    };
    auto tap = std::make_shared<DalvLib::Sdk::LogSignalTap>();
    mView->setLogSignalTap(tap);
    OverlaySettings settings;
    settings.falseColour = true;
    mView->setOverlaySettings(settings);
    ASSERT_TRUE(tap->hasListeners());

    // Fitted: scale 800 / width, the picture centred on y = 300.
    const double scale = double(kWidth) / width;
    const auto colourOf = [](const char* name) -> Rgb {
        for (const auto& band : DalvAnalysis::falseColourBands(DalvAnalysis::FalseColourScale::LogStops))
            if (std::string(band.name) == name)
                return {double(band.colour[0]), double(band.colour[1]), double(band.colour[2])};
        ADD_FAILURE() << "no band " << name;
        return {};
    };
    std::vector<Expected> expected;
    for (std::size_t i = 0; i < chart.size(); ++i) {
        if (chart[i].second != nullptr)
            expected.push_back({int((i * kPatch + kPatch / 2) * scale), 300, colourOf(chart[i].second)});
    }
    expected.push_back({int((chart.size() * kPatch + kPatch / 2) * scale), 300, colourOf("clipped")});

    // Two display pictures over one log signal: the grade changes the picture, never the bands.
    for (double shown : {0.3, 0.8}) {
        Frame frame = uniform(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), unorm(shown),
            unorm(shown * 0.5), unorm(shown));
        render(frame);
        tap->publish(frameOf(1));
        expectScreen(expected, 2.0, "false colour over a picture at " + std::to_string(shown));
    }
    // Off: the picture again.
    settings.falseColour = false;
    mView->setOverlaySettings(settings);
    EXPECT_FALSE(tap->hasListeners());
    expectScreen({{int((kPatch / 2) * scale), 300, {double(eight(unorm(0.8))), double(eight(unorm(0.4))), double(eight(unorm(0.8)))}}},
        2.0, "false colour off");
}

// A view that shows the clip at half size gets false colour made at half size (one picture pixel a block of 2 x 2);
// at 200 % with a pan the picture is made again at full size from the same frame, and every clip pixel shows its
// own band where the zoom and pan put it: a diagonal pattern of three bands, one pixel each, that a picture made
// at any step over 1 would show shifted.
TEST_F(VulkanViewerWindowTest, FalseColourIsMadeAtTheShownSizeAndLandsOnItsClipPixelsZoomedIn)
{
    constexpr int width = 1600;
    constexpr int height = 900;
    const double a = 0.055996, b = 0.0045, c = 0.51654;
    const auto codeOf = [&](double stops) { return float(a * std::log2(0.18 * std::exp2(stops) + b) + c); };
    // Left half: band (x + y) % 3 of these; right half: two flat patches.
    const float pattern[3] = {codeOf(0), codeOf(3), codeOf(-3)};
    const char* patternBands[3] = {"middle grey \u00B11/3 stop", "+2 to +5", "-2 to -5"};
    auto log = std::make_shared<std::vector<float>>(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float code = x < 800 ? pattern[(x + y) % 3] : x < 1200 ? codeOf(6) : codeOf(1);
            for (int k = 0; k < 3; ++k)
                (*log)[(std::size_t(y) * width + x) * 3 + k] = code;
        }
    auto f = std::make_shared<DalvLib::Sdk::LogSignalFrame>();
    f->frameNumber = 1;
    f->width = width;
    f->height = height;
    f->channels = 3;
    f->pitch = std::uint64_t(width) * 12;
    f->data = reinterpret_cast<const std::uint8_t*>(log->data());
    f->byteSize = log->size() * 4;
    f->colorSpace = DalvLib::Sdk::ColorSpace::gamvo4Tonra4();
    f->memory = log;
    const auto colourOf = [](const char* name) -> Rgb {
        for (const auto& band : DalvAnalysis::falseColourBands(DalvAnalysis::FalseColourScale::LogStops))
            if (std::string(band.name) == name)
                return {double(band.colour[0]), double(band.colour[1]), double(band.colour[2])};
        ADD_FAILURE() << "no band " << name;
        return {};
    };
    auto tap = std::make_shared<DalvLib::Sdk::LogSignalTap>();
    mView->setLogSignalTap(tap);
    OverlaySettings settings;
    settings.falseColour = true;
    mView->setOverlaySettings(settings);
    Frame frame = uniform(width, height, unorm(0.4), unorm(0.4), unorm(0.4));
    render(frame);
    const std::uint64_t before = mWrapper->falseColourPictures();
    tap->publish(f);
    // Fitted at 800 / 1600: half size, the picture from y = 75.
    ASSERT_TRUE(QTest::qWaitFor([&] { return mWrapper->falseColourPictures() > before; }, 10000));
    EXPECT_EQ(mWrapper->falseColourStep(), 2u);
    expectScreen({{500, 300, colourOf("+5 stops and over")}, {700, 300, colourOf("+1 (skin highlights)")}}, 2.0,
        "fitted at half size");

    // 200 % about the centre (clip 800, 450 stays at 400, 300), then the image moved by (+600, +200).
    mView->setTransform(QSize(width, height), 200, QPoint(kWidth / 2, kHeight / 2));
    for (int i = 0; i < VulkanMainViewerView::kPanCallsPerRedraw; ++i)
        mView->pan(-600.0 / VulkanMainViewerView::kPanCallsPerRedraw, -200.0 / VulkanMainViewerView::kPanCallsPerRedraw);
    const double ox = kWidth / 2.0 - 2 * 800.0 + 600;
    const double oy = kHeight / 2.0 - 2 * 450.0 + 200;
    ASSERT_TRUE(QTest::qWaitFor([&] { return mWrapper->falseColourStep() == 1u; }, 10000))
        << "false colour was not made again at full size";
    std::vector<Expected> expected;
    for (int sy = 100; sy < 440; sy += 38) // above the legend
        for (int sx = 40; sx < 760; sx += 46) {
            // Even drawable pixels: their centres fall a quarter into a clip pixel.
            const int cx = int(std::floor((sx + 0.5 - ox) / 2));
            const int cy = int(std::floor((sy + 0.5 - oy) / 2));
            ASSERT_LT(cx, 800);
            expected.push_back({sx, sy, colourOf(patternBands[(cx + cy) % 3])});
        }
    expectScreen(expected, 2.0, "200 % panned");
}

// False colour belongs to the clip it was made of: once the viewer is cleared (another clip chosen, a clip refused, a
// failed draw), the next clip's first frame shows its own picture until its own false colour comes.
TEST_F(VulkanViewerWindowTest, FalseColourGoesWithTheClearedClip)
{
    constexpr int kSize = 64;
    // Tonra4 code of 0.18 scene-linear: middle grey.
    const float grey = static_cast<float>(0.055996 * std::log2(0.18 + 0.0045) + 0.51654);
    auto log = std::make_shared<std::vector<float>>(std::size_t(kSize) * kSize * 3, grey);
    auto f = std::make_shared<DalvLib::Sdk::LogSignalFrame>();
    f->frameNumber = 1;
    f->width = f->height = kSize;
    f->channels = 3;
    f->pitch = std::uint64_t(kSize) * 12;
    f->data = reinterpret_cast<const std::uint8_t*>(log->data());
    f->byteSize = log->size() * 4;
    f->colorSpace = DalvLib::Sdk::ColorSpace::gamvo4Tonra4();
    f->memory = log;
    auto tap = std::make_shared<DalvLib::Sdk::LogSignalTap>();
    mView->setLogSignalTap(tap);
    OverlaySettings settings;
    settings.falseColour = true;
    mView->setOverlaySettings(settings);
    Rgb middle{};
    for (const auto& band : DalvAnalysis::falseColourBands(DalvAnalysis::FalseColourScale::LogStops))
        if (std::string(band.name) == "middle grey \u00B11/3 stop")
            middle = {double(band.colour[0]), double(band.colour[1]), double(band.colour[2])};
    Frame first = uniform(kSize, kSize, unorm(0.5), unorm(0.5), unorm(0.5));
    render(first);
    tap->publish(f);
    expectScreen({{400, 300, middle}}, 2.0, "the first clip in false colour");
    mView->clear();
    expectScreen({{400, 300, kBackground}}, 1.0, "cleared");
    // The next clip's frame, whose log signal has not come yet.
    Frame next = uniform(400, 300, 0, unorm(1.0), 0);
    render(next);
    expectScreen({{400, 300, {0, 255, 0}}, {20, 20, {0, 255, 0}}}, 1.0, "the next clip's own picture");
}

} // namespace
