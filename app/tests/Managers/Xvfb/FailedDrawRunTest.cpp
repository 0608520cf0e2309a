// The whole application with its renderer's fence waits answered by the test: a device that stops, or a
// frame the device does not finish, never ends the program; the viewer says what happened and the
// transport reads what was shown.
#include "DialogSupport.h"
#include "FenceStall.h"
#include "Managers/ApplicationBuilder.h"
#include "Managers/ClipManager.h"
#include "Managers/ViewerManager.h"
#include "Presentation/FileSystem/FileSequence.h"
#include "Presentation/MainWindow/DalvMainWindow.h"
#include "Presentation/Playback/PlaybackControlModel.h"
#include "Presentation/Playback/PlaybackControlPresenter.h"
#include "Presentation/Playback/PlaybackController.h"
#include "Presentation/Playback/Timecode.h"
#include "Presentation/Viewer/ClipInfoWidget.h"
#include "Presentation/Viewer/GpuDevice.h"
#include "Presentation/Viewer/GpuDeviceModel.h"
#include "Presentation/Viewer/IMainViewerView.h"
#include "Presentation/Viewer/MainViewerModel.h"
#include "Presentation/Viewer/ViewerToolbarPresenter.h"
#include "Presentation/Viewer/VulkanRendererWrapper.h"
#include "QrvFrameWriter.h"
#include "RendererProbe.h"
#include "ShownApplication.h"
#include "TestHome.h"
#include "Utils/AppPaths.h"
#include "../../support/EventsUntil.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A named namespace: the unity build puts this file together with the other whole-program tests.
namespace failed_draw_run {

using UlvoVulkanLib::Renderer::FenceStall;
using UlvoVulkanLib::Renderer::RendererProbe;

constexpr int kWaitMs = 60000;
const QString kDeviceStopped = QStringLiteral("The picture cannot be shown: the graphics device stopped working and "
                                              "could not be started again. Choose another processing device or "
                                              "restart the viewer.");

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = kWaitMs)
{
    return AppTestSupport::processEventsUntil(condition, timeoutMs);
}

// The frames the viewer manager reports displayed, in order, collected on the GUI thread.
struct Shown {
    std::vector<std::uint64_t> frames;
    std::string text() const
    {
        std::string joined;
        for (const std::uint64_t frame : frames)
            joined += std::to_string(frame) + ' ';
        return joined;
    }
};

// The application as main builds it on the Xvfb display with lavapipe, the default clip's frame 0 shown.
class FailedDrawRunTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(app.build(AppTestSupport::ShownApplication::Look::Plain, [&] {
            // Before any frame; until armed or told to answer, the stall passes every wait to the device.
            wrapper = builder->findChild<VulkanRendererWrapper*>();
            if (wrapper != nullptr)
                stall.install(wrapper->currentRenderer());
        }));
        ASSERT_NE(wrapper, nullptr);
        viewer = builder->findChild<ViewerManager*>();
        clips = builder->findChild<ClipManager*>();
        ASSERT_NE(viewer, nullptr);
        ASSERT_NE(clips, nullptr);
        QObject::connect(viewer, &ViewerManager::frameDisplayed, viewer,
            [this](std::uint64_t frame) { shown.frames.push_back(frame); }, Qt::QueuedConnection);
        ASSERT_TRUE(app.show(1600, 900));
        ASSERT_TRUE(waitUntil([&] { return !shown.frames.empty() && model()->playerState() == PlayerEnums::STOP; }));
    }

    void TearDown() override
    {
        stall.release();
        if (wrapper != nullptr)
            RendererProbe::setFenceWait(wrapper->currentRenderer(), {});
        EXPECT_EQ(app.end(), 0);
    }

    PlaybackControlModel* model() const { return viewer->playbackModel(); }
    QAction* action(const char* name) const { return app.action(name); }
    QString timecode() const { return window->findChild<Timecode*>(QStringLiteral("TimecodeObject"))->text(); }
    bool playChecked() const { return action("PlayAction")->isChecked(); }

    // The device stopped is told in the viewer area, playback stopped and the play button off.
    bool toldStopped() const
    {
        return viewer->viewerMessage() == kDeviceStopped && viewer->clipInfoWidget()->texts() == QStringList{kDeviceStopped}
            && model()->playerState() == PlayerEnums::STOP && !playChecked();
    }

    QString writeQrvClip(const QString& name)
    {
        DalvTools::QrvFrameDescription description;
        description.width = 256;
        description.height = 128;
        const QString folder = home.root() + QLatin1Char('/') + name;
        QDir().mkpath(folder);
        DalvTools::writeClip(folder.toStdString(), description, 4);
        const std::string first = (folder + QLatin1Char('/')).toStdString() + DalvTools::frameFileName(description, 0);
        return QString::fromStdString(FileSequence::toFramePattern(first));
    }

    bool openClip(const QString& path)
    {
        clips->onClipSelectionChanged(path);
        return waitUntil([&] {
            const auto& source = clips->cachingClipSource();
            return source && QString::fromStdString(std::string(source->getPath())) == path;
        });
    }

    TestHome home;
    // Outlives the renderer's use of it: declared before the application.
    FenceStall stall;
    AppTestSupport::ShownApplication app;
    std::unique_ptr<DalvMainWindow>& window = app.window;
    std::unique_ptr<ApplicationBuilder>& builder = app.builder;
    ViewerManager* viewer = nullptr;
    ClipManager* clips = nullptr;
    VulkanRendererWrapper* wrapper = nullptr;
    Shown shown;
};

// A device that is lost at every wait, so that making it again does not help: the output thread's frames
// tell it; then every way the user draws from the GUI thread logs its failure and leaves the viewer as
// told, and choosing another device shows the picture again.
TEST_F(FailedDrawRunTest, AStoppedDeviceIsToldAndNothingTheUserDoesAfterwardsEndsTheViewer)
{
    const QString frameZero = timecode();
    stall.answer(VK_ERROR_DEVICE_LOST, -1);
    action("PlayAction")->trigger();
    ASSERT_TRUE(waitUntil([&] { return toldStopped(); })) << viewer->viewerMessage().toStdString();
    // Nothing was shown after frame 0: the transport stays there.
    EXPECT_EQ(model()->displayedFrame(), std::optional<std::uint64_t>(0));
    EXPECT_EQ(timecode(), frameZero);

    const QString clip = writeQrvClip(QStringLiteral("lost device"));
    QWindow* viewerWindow = viewer->view()->window();
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    const std::vector<Step> steps = {
        {"zoom", [&] { viewer->mainViewerModel()->setZoomLevel(250); }},
        {"fit", [&] { viewer->mainViewerModel()->setFitToScreen(true); }},
        {"pan",
            [&] {
                viewer->mainViewerModel()->setFitToScreen(false);
                QTest::mousePress(viewerWindow, Qt::LeftButton, {}, QPoint(100, 100));
                for (int i = 1; i <= 12; ++i)
                    QTest::mouseMove(viewerWindow, QPoint(100 + 5 * i, 100 + 3 * i));
                QTest::mouseRelease(viewerWindow, Qt::LeftButton, {}, QPoint(160, 136));
            }},
        {"snapshot",
            [&] {
                QString text;
                driveModal(
                    [&] {
                        emit viewer->toolbarPresenter()->triggerSnapshot(home.root() + QStringLiteral("/shot.tif"));
                        return 0;
                    },
                    [&](QWidget* box) {
                        for (auto* label : box->findChildren<QLabel*>())
                            text += label->text();
                        static_cast<QDialog*>(box)->reject();
                    });
                EXPECT_TRUE(text.contains(QStringLiteral("Snapshot creation failed."))) << text.toStdString();
                EXPECT_FALSE(QFileInfo::exists(home.root() + QStringLiteral("/shot.tif")));
            }},
        {"clip removal", [&] { clips->onClipSelectionChanged(QString()); }},
        {"clip change", [&] { ASSERT_TRUE(openClip(clip)); }},
        {"play", [&] { action("PlayAction")->trigger(); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_TRUE(waitUntil([&] { return toldStopped(); }))
            << viewer->viewerMessage().toStdString() << " state " << model()->playerState();
    }
    EXPECT_TRUE(window->isVisible());

    // The device works again; the user chooses the other one as told, and the clip's frame 0 is shown.
    stall.release();
    shown.frames.clear();
    const GpuDevice other
        = viewer->gpuDeviceModel()->selectedDevice() == GpuDevice::metal() ? GpuDevice::cpu() : GpuDevice::metal();
    viewer->gpuDeviceModel()->setSelectedDevice(other);
    ASSERT_TRUE(waitUntil([&] { return !shown.frames.empty(); })) << viewer->viewerMessage().toStdString();
    EXPECT_EQ(viewer->viewerMessage().toStdString(), "");
    EXPECT_NE(viewer->clipInfoWidget()->texts(), QStringList{kDeviceStopped});
}

// The last frame of a run fails once (the device does not finish it in time): the run ends, loops or turns
// as after a frame shown, and the transport reads the frame on screen, 46.
struct LastFrameCase {
    const char* name;
    PlayerEnums::RepeatMode mode;
    PlayerEnums::PlayerState after; // the state once the run went on or ended
    std::vector<std::uint64_t> next; // the frames shown after 46, in order (46 again is not a change)
};

class LastFrameFailsTest : public FailedDrawRunTest, public testing::WithParamInterface<LastFrameCase> {};

TEST_P(LastFrameFailsTest, TheRunEndsLoopsOrTurns)
{
    const LastFrameCase& c = GetParam();
    emit viewer->playbackPresenter()->selectedFrameChanged(44);
    ASSERT_TRUE(waitUntil([&] { return !shown.frames.empty() && shown.frames.back() == 44; })) << shown.text();
    viewer->playbackController()->onSelectedFrameRateChanged(PlayerEnums::FPS_5);
    model()->setRepeatMode(c.mode);
    // Right after frame 46 is on screen, on the output thread: the next wait, frame 47's, times out.
    std::atomic<bool> armed{true};
    const QMetaObject::Connection arm = QObject::connect(
        model(), &PlaybackControlModel::frameDisplayed, model(),
        [&](std::uint64_t frame) {
            if (frame == 46 && armed.exchange(false))
                stall.answer(VK_TIMEOUT, 1);
        },
        Qt::DirectConnection);
    shown.frames.clear();
    model()->setPlayerState(PlayerEnums::PLAY);

    std::vector<std::uint64_t> expected{45, 46};
    expected.insert(expected.end(), c.next.begin(), c.next.end());
    // The transport's buttons follow the state the output thread set, queued.
    const bool went = waitUntil([&] {
        return shown.frames.size() >= expected.size() && model()->playerState() == c.after
            && playChecked() == (c.after == PlayerEnums::PLAY);
    });
    QObject::disconnect(arm);
    model()->setPlayerState(PlayerEnums::STOP);
    ASSERT_TRUE(went) << "frames shown: " << shown.text() << "state " << model()->playerState();
    std::vector<std::uint64_t> seen(shown.frames.begin(), shown.frames.begin() + expected.size());
    if (c.mode == PlayerEnums::RepeatMode::PINGPONG) {
        // A turn asks for the reverse run twice (the state change and the turn each request it, as after a
        // frame shown), and the second request may restart the run: the frames after 46 are the reverse
        // run's, below 46, in an order that request decides.
        EXPECT_TRUE(std::all_of(seen.begin() + 2, seen.end(), [](std::uint64_t f) { return f < 46; }))
            << shown.text();
        seen.resize(2);
        expected.resize(2);
    }
    EXPECT_EQ(seen, expected) << shown.text();
    EXPECT_EQ(viewer->viewerMessage().toStdString(), "") << "a frame that failed once is not a stopped device";
    if (c.after == PlayerEnums::STOP) {
        EXPECT_EQ(model()->displayedFrame(), std::optional<std::uint64_t>(46));
        EXPECT_EQ(timecode().toStdString(), "01:00:01:22");
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, LastFrameFailsTest,
    testing::Values(LastFrameCase{"Once", PlayerEnums::RepeatMode::ONCE, PlayerEnums::STOP, {}},
        LastFrameCase{"Loop", PlayerEnums::RepeatMode::REPEAT, PlayerEnums::PLAY, {0, 1}},
        LastFrameCase{"PingPong", PlayerEnums::RepeatMode::PINGPONG, PlayerEnums::PLAYREVERSE, {45, 44}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace failed_draw_run
