#include "DalvLib/HostMemBlock.h"
#include "Presentation/Viewer/GpuDevice.h"
#include "Presentation/Viewer/VulkanMainViewerView.h"
#include "Presentation/Viewer/VulkanRendererWrapper.h"
#include "ViewerTestSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QResizeEvent>
#include <QPixmap>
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

} // namespace
