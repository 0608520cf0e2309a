/*
 * Runs a ViewerManager with a recording view, a fake render wrapper and a recording adapter, and
 * checks which frames it asks for and what it tells the user. Tests initialise the manager,
 * announce a clip, report frames as displayed and change the state of the playback model; the
 * fixture collects the render requests, device changes and stops that come back as signals.
 * Displayed frames are matched to the active clip by its UMID, so the clip and the reported
 * metadata must carry the same one. Failures are told in the clip info strip, in place of the
 * picture or in dialogs, depending on their kind.
 */
#include "Managers/ViewerManager.h"
#include "BoundaryLayer/GpuDeviceHandler.h"
#include "BoundaryLayer/SnapshotHandler.h"
#include "Core/Clip/ClipRefusal.h"
#include "BoundaryTestSupport.h"
#include "Core/Clip/UlvoClipInfo.h"
#include "Core/Look/LookSourceCoordinator.h"
#include "DalvLib/HostMemBlock.h"
#include "DialogSupport.h"
#include "FakeRenderWrapper.h"
#include "Presentation/Dialogs/CustomMessageBox.h"
#include "Presentation/Playback/CurrentFrameRateWidget.h"
#include "Presentation/Playback/PlaybackControlModel.h"
#include "Presentation/Playback/PlaybackControlPresenter.h"
#include "Presentation/Viewer/ClipInfoWidget.h"
#include "Presentation/Viewer/GpuDeviceModel.h"
#include "Presentation/Viewer/IMainViewerView.h"
#include "Presentation/Viewer/LookSourceDropdown.h"
#include "Presentation/Viewer/MainViewerModel.h"
#include "Presentation/Viewer/ViewerToolbarWidget.h"
#include "RecordingSdkAdapter.h"
#include "TestHome.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace {

using BoundaryTesting::MessageLog;
using Request = std::tuple<std::uint64_t, std::uint64_t, std::int64_t>;

// A viewer window that records calls; its widget belongs to whoever holds it in a layout.
class RecordingView : public IMainViewerView {
public:
    // The host widget gets the given parent, which deletes it in the usual Qt way; the view keeps
    // only a plain pointer and must not delete it as well.
    explicit RecordingView(QWidget* parent)
        : host(new QWidget(parent))
    {
        host->resize(1280, 720);
    }

    QWidget* widget() override { return host; }
    QWindow* window() override { return &hostWindow; }
    void clear() override { ++clears; }
    void setFrameLines(const QList<CropModel>&) override { }
    void setShowFramelines(bool) override { }
    void setInfoText(const ViewerInfo&) override { }
    void setShowInfoOverlay(bool) override { }
    bool showInfoOverlay() override { return false; }
    // Goes through a replaceable function, so that a test can return pixels, return null or throw
    // without another view class.
    std::shared_ptr<const DalvLib::HostMemBlock> snapshot() override { return takeSnapshot(); }
    // Only the zoom is kept. The tests use the length of the list, to see that a transform was
    // sent at all.
    void setTransform(QSize, int zoom, QPoint) override { transforms.push_back(zoom); }
    void pan(double, double) override { }
    void clearToBackground() override { ++backgroundClears; }

    QWidget* host;
    QWindow hostWindow;
    int clears = 0;
    int backgroundClears = 0;
    std::vector<int> transforms;
    // Null by default, which stands for a view that has no picture to save.
    std::function<std::shared_ptr<const DalvLib::HostMemBlock>()> takeSnapshot = [] { return nullptr; };
};

class TestViewerManager : public ViewerManager {
public:
    using ViewerManager::ViewerManager;
    // Stays null until init() has called createView(). It only points at the view handed to the
    // manager and plays no part in its lifetime.
    RecordingView* recording = nullptr;

protected:
    IMainViewerView* createView(QWidget* parent) override
    {
        recording = new RecordingView(parent);
        return recording;
    }
};

std::unique_ptr<IClipInfo> clip(std::uint64_t frames, const std::string& umid, const QString& path)
{
    ClipDescription d;
    // The name is the part after the last slash: "/clips/A.mxf" gives "A.mxf". The clip info strip
    // is expected to show this name first.
    d.name = path.section('/', -1);
    d.path = path;
    d.frameCount = frames;
    d.frameRate = 24.0;
    d.tonraEncoding = DalvQt::Types::Tonra_WideGamut_V4;
    d.storedSize = d.displaySize = QSize(1920, 1080);
    d.staticMetadata.clipInfo.clipUMID = umid;
    return std::make_unique<UlvoClipInfo>(d);
}

// Only the UMID is filled in, so whether a frame counts as belonging to a clip rests on this
// string alone in these tests.
DalvLib::StaticMetadata renderedOf(const std::string& umid)
{
    DalvLib::StaticMetadata sm;
    sm.clipInfo.clipUMID = umid;
    return sm;
}

// Used as the first member of the fixture. Widgets need an application object when they are
// constructed, and members are built before the fixture's constructor body, so a call there would
// come too late for the main window.
struct Application {
    Application() { ensureApplication(); }
};

class ViewerManagerTest : public ::testing::Test {
protected:
    ViewerManagerTest()
    {
        // Connected before init(), because init() already selects a device and the tests count
        // that first announcement too.
        QObject::connect(&manager, &ViewerManager::renderFrames,
            [this](std::uint64_t s, std::uint64_t n, std::int64_t step) { requests.emplace_back(s, n, step); });
        QObject::connect(&manager, &ViewerManager::selectedDeviceChanged,
            [this](GpuDevice device) { devices.push_back(device); });
        QObject::connect(&manager, &ViewerManager::playbackStopped, [this] { ++stops; });
    }

    void init(DalvQt::Look::LookSourceCoordinator* coordinator = nullptr)
    {
        // The coordinator has to be known before init(), which builds the viewer area once and
        // decides then whether it gets a look source dropdown.
        manager.setLookSourceCoordinator(coordinator);
        manager.init(&window);
        ASSERT_NE(manager.recording, nullptr);
    }

    Application application;
    std::vector<std::string> events;
    BoundaryTesting::RecordingSdkAdapter adapter{events};
    BoundaryTesting::FakeRenderWrapper wrapper;
    DalvQt::GpuDeviceHandler devicesHandler;
    DalvQt::SnapshotHandler snapshots{&adapter, nullptr};
    QMainWindow window;
    TestViewerManager manager{&wrapper, &devicesHandler, &snapshots};
    std::vector<Request> requests;
    std::vector<GpuDevice> devices;
    int stops = 0;
};

TEST_F(ViewerManagerTest, InitBuildsTheAreaOnceAndSelectsADevice)
{
    init();
    QWidget* area = window.centralWidget();
    ASSERT_NE(area, nullptr);
    for (const char* name : {"CentralMainViewer", "ClipInfoOverlay", "PlayerControls", "ViewerToolbar"})
        EXPECT_NE(area->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    // With a focus proxy, giving the picture the keyboard focus hands it to the toolbar.
    EXPECT_EQ(manager.recording->widget()->focusProxy(), manager.toolbar());
    EXPECT_EQ(manager.recording->widget()->baseSize(), QSize(550, 350));
    EXPECT_EQ(area->findChildren<DalvQt::Presentation::LookSourceDropdown*>().size(), 0);
    // The published list selects the Metal device, which reaches the render side and the viewer.
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices.front().platform(), GpuEnums::Platform::METAL);
    EXPECT_EQ(manager.recording->backgroundClears, 1);

    // A second init() must change nothing. A higher child count would show helpers created twice,
    // and a second device entry would show the list published again.
    const auto children = manager.children().size();
    manager.init(&window);
    EXPECT_EQ(window.centralWidget(), area);
    EXPECT_EQ(manager.children().size(), children);
    EXPECT_EQ(devices.size(), 1u);
}

TEST_F(ViewerManagerTest, ACoordinatorAddsTheLookSourceDropdown)
{
    DalvQt::Look::LookSourceCoordinator coordinator(nullptr);
    init(&coordinator);
    EXPECT_EQ(window.centralWidget()->findChildren<DalvQt::Presentation::LookSourceDropdown*>().size(), 1);
}

TEST_F(ViewerManagerTest, ANewClipRendersItsFrameZeroAndNeverAFrameOfTheOldOne)
{
    init();
    const auto first = clip(48, "umid-a", QStringLiteral("/clips/A.mxf"));
    manager.onActiveClipInfoChanged(first.get());
    EXPECT_TRUE(wrapper.isActive());
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back(), Request(0, 1, 1));

    // Playing the first clip near its end.
    manager.onFrameDisplayed(40, renderedOf("umid-a"));
    manager.playbackModel()->setPlayerState(PlayerEnums::PLAY);
    requests.clear();

    const auto second = clip(10, "umid-b", QStringLiteral("/clips/B.mxf"));
    manager.onActiveClipInfoChanged(second.get());
    ASSERT_FALSE(requests.empty());
    // All requests are checked, not just the last, since a stale one sent first would reach the
    // chain as well. Start 9 with count 1 ends at 10 and would still be allowed.
    for (const auto& [start, count, step] : requests) {
        EXPECT_LT(start, 10u);
        EXPECT_LE(start + count, 10u);
    }
    EXPECT_EQ(requests.back(), Request(0, 1, 1));
    EXPECT_EQ(manager.playbackModel()->playerState(), PlayerEnums::STOP);
    EXPECT_GE(stops, 1);

    requests.clear();
    // A null clip means that no clip is active: the wrapper is switched off and no frame is asked
    // for.
    manager.onActiveClipInfoChanged(nullptr);
    EXPECT_FALSE(wrapper.isActive());
    EXPECT_TRUE(requests.empty());
}

TEST_F(ViewerManagerTest, AFrameOfAnotherClipIsLoggedAndNotCounted)
{
    init();
    const auto active = clip(48, "umid-a", QStringLiteral("/clips/A.mxf"));
    manager.onActiveClipInfoChanged(active.get());
    std::vector<std::uint64_t> shown;
    QObject::connect(&manager, &ViewerManager::frameDisplayed, [&](std::uint64_t n) { shown.push_back(n); });

    manager.onFrameDisplayed(3, renderedOf("umid-a"));
    EXPECT_EQ(manager.playbackModel()->displayedFrame(), std::optional<std::uint64_t>(3));

    MessageLog log;
    manager.onFrameDisplayed(7, renderedOf("umid-other"));
    EXPECT_EQ(manager.playbackModel()->displayedFrame(), std::optional<std::uint64_t>(3));
    // Runs the queue before looking at the list, so that a late announcement of frame 7 would be
    // caught too.
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, (std::vector<std::uint64_t>{3}));
    EXPECT_TRUE(log.warnings().contains(QStringLiteral("Active clip \"/clips/A.mxf\" does not match with rendered frame!")))
        << log.warnings().join('\n').toStdString();
}

struct MessageStep {
    const char* action; // "clip", "none", "refused", "render-io", "render-other"
    const char* expectedFirstText;
};

// What the clip info strip shows through a run of clip changes, refusals and render failures.
// The warnings of this process, while a test captures them.
QStringList& loggedRefusal()
{
    static QStringList lines;
    return lines;
}

TEST_F(ViewerManagerTest, RefusalsAndUnreadableFramesAreToldUntilTheNextClipChange)
{
    init();
    loggedRefusal().clear();
    // Installs the handler for the scope of the test and puts the previous one back in the
    // destructor, which also runs when a failed assertion leaves the test early. Messages other
    // than warnings are dropped meanwhile.
    struct Capture {
        Capture()
            : previous(qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
                if (type == QtWarningMsg)
                    loggedRefusal() << text;
            }))
        {
        }
        ~Capture() { qInstallMessageHandler(previous); }
        QtMessageHandler previous;
    } capture;
    auto* message = window.centralWidget()->findChild<QLabel*>(QStringLiteral("ViewerMessage"));
    ASSERT_NE(message, nullptr);
    QWidget* viewer = window.centralWidget()->findChild<QWidget*>(QStringLiteral("CentralMainViewer"));
    ASSERT_NE(viewer, nullptr);
    const auto good = clip(10, "umid-a", QStringLiteral("/clips/A001.mxf"));
    const QString refused = QStringLiteral("\u201cbad.mov\u201d cannot be shown: it is damaged or not a clip.");
    // Each step starts from the state the one before left behind, so the order is part of the
    // test. For the unreadable frame, only the system's reason at the end of the reader's text
    // reaches the user, along with the clip's name; the path of the single frame does not.
    const std::vector<MessageStep> steps = {
        {"clip", "A001.mxf"},
        {"none", ""},
        {"refused", "\u201cbad.mov\u201d cannot be shown: it is damaged or not a clip."},
        {"none", ""}, // the same (empty) clip again still ends the message
        {"refused", "\u201cbad.mov\u201d cannot be shown: it is damaged or not a clip."},
        {"clip", "A001.mxf"},
        {"render-other", "A001.mxf"}, // only a frame that cannot be read is told
        {"render-io", "A frame of \u201cA001.mxf\u201d can no longer be read: the file cannot be read (No such "
                      "file or directory)."},
        {"none", ""},
        {"render-io", ""}, // no clip, nothing to tell
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::string action = steps[i].action;
        if (action == "clip")
            manager.onActiveClipInfoChanged(good.get());
        else if (action == "none")
            manager.onActiveClipInfoChanged(nullptr);
        else if (action == "refused")
            manager.onClipRefused(QStringLiteral("/clips/bad.mov"), refused);
        else if (action == "render-io")
            manager.onRenderFailed(static_cast<int>(DalvLib::ResultCode::FILE_IO_ERROR),
                QStringLiteral("QrvSource: failed to open /clips/A001.0000003.qrv for reading: FileReader "
                               "'/clips/A001.0000003.qrv': No such file or directory"),
                good->clipPath());
        else
            manager.onRenderFailed(
                static_cast<int>(DalvLib::ResultCode::INVALID_STATE), QStringLiteral("stopped"), QString());
        // A refusal stands where the picture would be; a frame that cannot be read is told in the strip.
        const bool refusal = action == "refused";
        // Reading the first text with value(0) gives an empty string when the strip is empty,
        // where an index would fail.
        const QStringList texts = manager.clipInfoWidget()->texts();
        const QString shown = refusal ? message->text() : texts.value(0);
        EXPECT_EQ(shown.toStdString(), steps[i].expectedFirstText) << i << " " << action;
        // The window is not shown, so plain visibility would be false throughout. Asking relative
        // to the central widget tells whether each would be visible with it; message and picture
        // must take turns.
        EXPECT_EQ(message->isVisibleTo(window.centralWidget()), refusal) << i << " " << action;
        EXPECT_EQ(viewer->isVisibleTo(window.centralWidget()), !refusal) << i << " " << action;
        // Whether a message is expected is read from a colon in the text: both explanations
        // contain one, while "A001.mxf" and the empty text do not. A new step has to keep to this.
        const bool told = QString::fromUtf8(steps[i].expectedFirstText).contains(QLatin1Char(':'));
        EXPECT_EQ(manager.viewerMessage().isEmpty(), !told) << i << " " << action;
        // A message in the strip replaces the clip's details and does not stand beside them.
        if (told && !refusal) {
            EXPECT_EQ(texts.size(), 1) << i;
        }
        if (refusal) {
            EXPECT_FALSE(texts.join(QLatin1Char(' ')).contains(QStringLiteral("cannot be shown"))) << i;
        }
    }
    // The log that support messages attach holds what the user was told.
    EXPECT_EQ(loggedRefusal().count(refused), 2);
}

// Clip A's files vanish while it plays and B is opened: A's error, arriving after B, leaves B alone.
TEST_F(ViewerManagerTest, AnUnreadableFrameOfAClipNoLongerShownIsDropped)
{
    init();
    const auto a = clip(10, "umid-a", QStringLiteral("/clips/A001.mxf"));
    const auto b = clip(10, "umid-b", QStringLiteral("/clips/B001.mxf"));
    const int io = static_cast<int>(DalvLib::ResultCode::FILE_IO_ERROR);
    const QString gone = QStringLiteral("FileReader '/clips/A001.mxf': No such file or directory");
    manager.onActiveClipInfoChanged(a.get());
    manager.playbackModel()->setPlayerState(PlayerEnums::PLAY);
    manager.onActiveClipInfoChanged(b.get());
    // Changing the clip stopped playback, so B has to be started again for the test to show that
    // A's late error does not stop it.
    manager.playbackModel()->setPlayerState(PlayerEnums::PLAY);
    // The path given with the error names the clip it came from. It differs from B's, so the error
    // is dropped.
    manager.onRenderFailed(io, gone, a->clipPath());
    EXPECT_EQ(manager.viewerMessage(), QString());
    EXPECT_EQ(manager.clipInfoWidget()->texts().value(0), QStringLiteral("B001.mxf"));
    EXPECT_EQ(manager.playbackModel()->playerState(), PlayerEnums::PLAY) << "B plays on";
    manager.onRenderFailed(io, gone, QString());
    EXPECT_EQ(manager.viewerMessage(), QString()) << "an error of no clip names none";

    // The same kind of error with B's own path is told, which shows that the two before were
    // dropped for their path and not for their kind.
    manager.onRenderFailed(
        io, QStringLiteral("FileReader '/clips/B001.mxf': No such file or directory"), b->clipPath());
    EXPECT_EQ(manager.viewerMessage(),
        QStringLiteral("A frame of \u201cB001.mxf\u201d can no longer be read: the file "
                       "cannot be read (No such file or directory)."));
}

// Switching to a frame sequence lists its folder on no thread the window needs (a folder of many frames
// on a share takes seconds), once per sequence; the name learnt then is what a later message says.
TEST_F(ViewerManagerTest, ASequenceIsNamedFromAListingOffTheWindowsThread)
{
    init();
    struct Listings {
        // The lister may run on a worker thread while the test changes or reads these values.
        std::mutex mutex; // guards everything below
        bool present = true;
        QStringList onWindowThread;
        int all = 0;
    };
    // Shared with the lister, which holds its own reference, so a listing still running when the
    // test ends does not touch values that are gone.
    auto listings = std::make_shared<Listings>();
    ClipRefusal::setFolderLister([listings](const QString& folder, const QString&) {
        const std::lock_guard lock(listings->mutex);
        ++listings->all;
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            listings->onWindowThread << folder;
        if (!listings->present)
            return QStringList{};
        QStringList names;
        // The number is padded with zeros to seven digits, from C002.0000001.qrv to
        // C002.0000048.qrv, to fit the %07d in the clip's path.
        for (int frame = 1; frame <= 48; ++frame)
            names << QStringLiteral("C002.%1.qrv").arg(frame, 7, 10, QLatin1Char('0'));
        return names;
    });
    // The lister is set for the whole process, so the one installed here must be removed on every
    // way out, a failed assertion included.
    const auto restore = qScopeGuard([] { ClipRefusal::setFolderLister({}); });
    // Names are learnt once per path and process: a folder of its own for each run.
    static int runs = 0;
    const QString folder = QStringLiteral("/share/listed%1/").arg(++runs);
    const auto sequence = clip(48, "umid-seq", folder + QStringLiteral("C002.%07d.qrv"));
    const auto other = clip(10, "umid-other", folder + QStringLiteral("B002.mxf"));
    // Together with the activation after the loop, the sequence is opened four times, yet a single
    // listing is expected at the end.
    for (int pass = 0; pass < 3; ++pass) {
        manager.onActiveClipInfoChanged(sequence.get());
        manager.onActiveClipInfoChanged(other.get());
    }
    manager.onActiveClipInfoChanged(sequence.get());
    // Asking for the name again gives a future to wait on and must not start another listing, as
    // the count at the end confirms.
    QFuture<QString> learnt = ClipRefusal::learnSequenceName(sequence->clipPath());
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return learnt.isFinished(); }));
    EXPECT_EQ(learnt.result(), QStringLiteral("C002.[0000001-0000048].qrv"));

    {
        // The lock is held only for this block. The lister takes the same mutex, which is not
        // recursive, so calling the manager with it held could block the test for good.
        const std::lock_guard lock(listings->mutex);
        listings->present = false;
    }
    // The folder now lists as empty, so the range from 1 to 48 in the message can come only from
    // the name learnt before.
    manager.onRenderFailed(static_cast<int>(DalvLib::ResultCode::FILE_IO_ERROR),
        QStringLiteral("FileReader '%1C002.0000007.qrv': No such file or directory").arg(folder), sequence->clipPath());
    EXPECT_EQ(manager.viewerMessage(),
        QStringLiteral("A frame of \u201cC002.[0000001-0000048].qrv\u201d can no longer be read: the file "
                       "cannot be read (No such file or directory)."));
    const std::lock_guard lock(listings->mutex);
    EXPECT_EQ(listings->onWindowThread, QStringList{});
    EXPECT_EQ(listings->all, 1) << "one listing per sequence";
}

// A run whose frame can no longer be read, or that the viewer can no longer draw, ends as Stop ends it:
// stopped state, Stop checked, the chain stopped, the frame shown requested again, the user told why; steps
// go on over the frames that can be read.
struct PlaybackFailureCase {
    const char* name;
    // Brings about the failure. It is given the active clip and the wrapper, since one case needs
    // the clip's path and the other has to make the device unavailable.
    std::function<void(ViewerManager&, const IClipInfo&, BoundaryTesting::FakeRenderWrapper&)> fail;
    const char* message; // null: the reader's text, tested with the refusals
};

class PlaybackFailureTest : public ViewerManagerTest, public ::testing::WithParamInterface<PlaybackFailureCase> {};

TEST_P(PlaybackFailureTest, StopsPlaybackAndSaysWhy)
{
    init();
    const auto a = clip(10, "umid-a", QStringLiteral("/clips/A001.mxf"));
    manager.onActiveClipInfoChanged(a.get());
    manager.onFrameDisplayed(4, renderedOf("umid-a"));
    QCoreApplication::processEvents();
    manager.playbackModel()->setPlayerState(PlayerEnums::PLAY);
    // Frame 5 becomes the last one displayed, after frame 4 was shown while stopped. This is the
    // frame to be asked for again when playback fails.
    manager.onFrameDisplayed(5, renderedOf("umid-a"));
    QCoreApplication::processEvents();
    CurrentFrameRateWidget* rate = manager.playbackPresenter()->currentFrameRateWidget();
    rate->reset();
    // A rate other than zero has to be on display first; otherwise the "0" checked after the
    // failure would prove nothing.
    rate->setFrameRate(false, 23.41);
    ASSERT_EQ(rate->text(), QStringLiteral("23.41"));
    // Counted from here, because announcing the clip may already have sent a stop.
    const int stopsBefore = stops;
    requests.clear();

    GetParam().fail(manager, *a, wrapper);
    EXPECT_EQ(manager.playbackModel()->playerState(), PlayerEnums::STOP);
    EXPECT_GT(stops, stopsBefore);
    auto* stopAction = manager.playbackPresenter()->findChild<QAction*>(QStringLiteral("StopAction"));
    ASSERT_NE(stopAction, nullptr);
    EXPECT_TRUE(stopAction->isChecked());
    // Exactly one request is allowed: the frame on display, once, with step 1.
    EXPECT_EQ(requests, (std::vector<Request>{{5, 1, 1}}));
    EXPECT_EQ(rate->text(), QStringLiteral("0"));
    EXPECT_FALSE(manager.viewerMessage().isEmpty());
    EXPECT_EQ(manager.clipInfoWidget()->texts().value(0), manager.viewerMessage()) << "told in the strip";
    if (GetParam().message != nullptr) {
        EXPECT_EQ(manager.viewerMessage().toStdString(), GetParam().message);
    }

    requests.clear();
    manager.playbackModel()->setPlayerState(PlayerEnums::STEPBACK);
    // Stepping back from frame 5 asks for frame 4 with step -1, and the state then falls back to
    // stopped.
    EXPECT_EQ(requests.back(), (Request{4, 1, -1}));
    EXPECT_EQ(manager.playbackModel()->playerState(), PlayerEnums::STOP);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlaybackFailureTest,
    ::testing::Values(
        PlaybackFailureCase{"UnreadableFrame",
            [](ViewerManager& manager, const IClipInfo& clip, BoundaryTesting::FakeRenderWrapper&) {
                // The error has to carry the active clip's path, or the manager would take it for
                // one of another clip and drop it.
                manager.onRenderFailed(
                    static_cast<int>(DalvLib::ResultCode::FILE_IO_ERROR), QStringLiteral("gone"), clip.clipPath());
            },
            nullptr},
        PlaybackFailureCase{"DeviceThatCannotBeStartedAgain",
            [](ViewerManager& manager, const IClipInfo&, BoundaryTesting::FakeRenderWrapper& wrapper) {
                // Must be set before the report, since a report that arrives while the device can
                // draw is ignored. Frame 6 was never displayed, so the frame asked for again is
                // still 5.
                wrapper.unavailable = true;
                manager.onDisplayFailed(6, renderedOf("umid-a"));
            },
            "The picture cannot be shown: the graphics device stopped working and could not be started again. "
            "Choose another processing device or restart the viewer."}),
    [](const auto& info) { return std::string(info.param.name); });

// The report of a stopped device is queued; one that arrives once the device draws again (another was
// chosen) tells nothing and stops nothing.
TEST_F(ViewerManagerTest, AStoppedDeviceReportedAfterItDrawsAgainTellsNothing)
{
    init();
    const auto a = clip(10, "umid-a", QStringLiteral("/clips/A001.mxf"));
    manager.onActiveClipInfoChanged(a.get());
    manager.playbackModel()->setPlayerState(PlayerEnums::PLAY);
    // The wrapper can draw at the time of the report; apart from the state of playback, this is
    // what separates the test from the failure case above.
    wrapper.unavailable = false;
    manager.onDisplayFailed(6, renderedOf("umid-a"));
    EXPECT_TRUE(manager.viewerMessage().isEmpty());
    EXPECT_EQ(manager.playbackModel()->playerState(), PlayerEnums::PLAY);
}

TEST_F(ViewerManagerTest, ANewParametrizationReRendersOnlyWhileStopped)
{
    init();
    const auto active = clip(48, "umid-a", QStringLiteral("/clips/A.mxf"));
    manager.onActiveClipInfoChanged(active.get());
    manager.onFrameDisplayed(5, renderedOf("umid-a"));
    requests.clear();
    manager.onViewerNeedsUpdate();
    EXPECT_EQ(requests, (std::vector<Request>{{5, 1, 1}}));

    // During playback no extra request may go out. The render manager stops the chain before each
    // request it sends, so one for a single frame would break off the run.
    manager.playbackModel()->setPlayerState(PlayerEnums::PLAY);
    requests.clear();
    manager.onViewerNeedsUpdate();
    EXPECT_TRUE(requests.empty());
}

TEST_F(ViewerManagerTest, DraggingTheTimelineRequestsTheFrameDirectly)
{
    init();
    const auto active = clip(48, "umid-a", QStringLiteral("/clips/A.mxf"));
    manager.onActiveClipInfoChanged(active.get());
    requests.clear();
    // Emitting the presenter's signal stands in for the mouse. The request must follow at once,
    // with no pass through the event loop.
    emit manager.playbackPresenter()->selectedFrameChanged(17);
    EXPECT_EQ(requests, (std::vector<Request>{{17, 1, 1}}));
}

TEST_F(ViewerManagerTest, ChoosingADeviceClearsTheViewerAndRequestsTheCurrentFrame)
{
    init();
    const auto active = clip(48, "umid-a", QStringLiteral("/clips/A.mxf"));
    manager.onActiveClipInfoChanged(active.get());
    manager.onFrameDisplayed(12, renderedOf("umid-a"));
    requests.clear();
    // Selecting the first device during init() already cleared the background, so both counts are
    // compared with their values from before the change.
    const int clears = manager.recording->backgroundClears;
    const auto transforms = manager.recording->transforms.size();
    manager.gpuDeviceModel()->setSelectedDevice(GpuDevice::cpu());
    // Two entries: the Metal device chosen during init() and the CPU chosen now.
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices.back().platform(), GpuEnums::Platform::CPU);
    EXPECT_EQ(manager.recording->backgroundClears, clears + 1);
    // The fresh renderer gets the drawable size and transform again.
    EXPECT_EQ(manager.recording->transforms.size(), transforms + 1);
    EXPECT_EQ(requests, (std::vector<Request>{{12, 1, 1}}));
}

TEST_F(ViewerManagerTest, ARefusedDeviceTurnsTheSelectionBackAndTellsTheUser)
{
    init();
    const auto active = clip(48, "umid-a", QStringLiteral("/clips/A.mxf"));
    manager.onActiveClipInfoChanged(active.get());
    manager.onFrameDisplayed(12, renderedOf("umid-a"));
    ASSERT_EQ(manager.gpuDeviceModel()->selectedDevice(), GpuDevice::metal());
    requests.clear();
    devices.clear();
    QString text;
    // The first function blocks while the dialog is open and the second is run with the dialog. It
    // has to close it, or the call would never return.
    driveModal(
        [&] {
            manager.onGpuDeviceRefused(GpuDevice::metal(), GpuDevice::cpu(), QStringLiteral("no Metal queue"));
            return 0;
        },
        [&](QWidget* dialog) {
            for (auto* label : dialog->findChildren<QLabel*>())
                text += label->text();
            static_cast<QDialog*>(dialog)->reject();
        });
    // Turning the model back announces the CPU like any other choice, so the current frame is
    // asked for again on the device that is kept.
    EXPECT_EQ(manager.gpuDeviceModel()->selectedDevice(), GpuDevice::cpu());
    EXPECT_EQ(devices, (std::vector<GpuDevice>{GpuDevice::cpu()}));
    EXPECT_EQ(requests, (std::vector<Request>{{12, 1, 1}}));
    // The label texts are joined in the order in which the search finds them, so each sentence is
    // looked for on its own.
    EXPECT_TRUE(text.contains(QStringLiteral("Device not available"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("The device \"METAL\" could not be set up: no Metal queue")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("The viewer goes on with \"CPU\"."))) << text.toStdString();
}

TEST_F(ViewerManagerTest, SnapshotFailuresShowSnapshotFailed)
{
    init();
    struct Case {
        const char* name;
        std::function<std::shared_ptr<const DalvLib::HostMemBlock>()> snapshot;
        QString path;
    };
    // Static, so that the lambda below can use it without capturing it and the memory outlives any
    // block that points to it.
    static std::uint8_t pixels[8] = {};
    // The two cases fail at different points: the first throws while the picture is read back, the
    // second has pixels but a folder that does not exist. The first lambda needs its return type
    // written out, since a body that only throws would be taken to return void.
    const std::vector<Case> cases{
        {"read-back", [] () -> std::shared_ptr<const DalvLib::HostMemBlock> { throw std::runtime_error("error"); },
            QStringLiteral("/tmp/snapshot.tif")},
        {"save", [] { return std::make_shared<const DalvLib::HostMemBlock>(pixels, sizeof pixels); },
            QStringLiteral("/nonexistent-folder/x/snapshot.tif")},
    };
    for (const auto& c : cases) {
        manager.recording->takeSnapshot = c.snapshot;
        // A new log for each case, so an error found in it was logged by this case and not by the
        // one before.
        MessageLog log;
        QString text;
        driveModal(
            [&] {
                manager.onSnapshotTriggered(c.path);
                return 0;
            },
            [&](QWidget* dialog) {
                for (auto* label : dialog->findChildren<QLabel*>())
                    text += label->text();
                static_cast<QDialog*>(dialog)->reject();
            });
        // The box shows its title in its own title bar.
        EXPECT_TRUE(text.contains(QStringLiteral("Snapshot failed"))) << c.name << ": " << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Snapshot creation failed."))) << c.name;
        EXPECT_FALSE(log.criticals().isEmpty()) << c.name;
    }
}

// The adapter after a 2 x 1 frame of rgba/ushort.
class RenderedSdkAdapter : public BoundaryTesting::RecordingSdkAdapter {
public:
    using RecordingSdkAdapter::RecordingSdkAdapter;
    // Describes the picture that belongs to the pixel array of the test below: 2 x 1 pixels with
    // four channels of two bytes each make 16 bytes, the size of that array.
    void lastImageMetadata(DalvLib::StaticMetadata& out) override
    {
        out = DalvLib::StaticMetadata{};
        out.application.pixelFormat = DalvLib::PixelFormat::RgbaUShortInterleaved;
        out.imageSize.storedSize.width = 2;
        out.imageSize.storedSize.height = 1;
    }
};

// A saved snapshot is told in a box that leaves the window usable; the next one replaces it.
TEST(ViewerManagerSnapshotTest, SavedSnapshotsShowANoticeThatDoesNotBlock)
{
    TestHome home;
    ensureApplication();
    std::vector<std::string> events;
    // The fixture's adapter does not describe a picture, so this test builds its own set of
    // objects around one that does.
    RenderedSdkAdapter adapter{events};
    BoundaryTesting::FakeRenderWrapper wrapper;
    DalvQt::GpuDeviceHandler devicesHandler;
    DalvQt::SnapshotHandler snapshots{&adapter, nullptr};
    QMainWindow window;
    TestViewerManager manager{&wrapper, &devicesHandler, &snapshots};
    manager.init(&window);
    ASSERT_NE(manager.recording, nullptr);
    window.show();
    static std::uint8_t pixels[16] = {};
    manager.recording->takeSnapshot = [] { return std::make_shared<const DalvLib::HostMemBlock>(pixels, sizeof pixels); };

    // A modal box would hold the call until it is closed: the timer closes it and says so.
    bool blocked = false;
    const auto snapshot = [&](const QString& path) {
        // The timer fires in the next event loop to run. If the slot opened a modal box, that is
        // the box's own loop, and the box is closed and noted. If not, it is the processEvents()
        // call below, so the timer is spent before this function returns.
        QTimer::singleShot(0, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                blocked = true;
                modal->close();
            }
        });
        manager.onSnapshotTriggered(path);
        QApplication::processEvents();
    };
    const QString first = home.root() + QStringLiteral("/one.tif");
    snapshot(first);
    EXPECT_FALSE(blocked);
    EXPECT_TRUE(QFile::exists(first));
    // A guarded pointer becomes null when the box is deleted, which the test uses to see the first
    // notice go.
    QPointer<CustomMessageBox> notice = manager.snapshotNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_FALSE(notice->isModal());
    QString text;
    for (auto* label : notice->findChildren<QLabel*>())
        text += label->text();
    EXPECT_TRUE(text.contains(QStringLiteral("Snapshot saved"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Snapshot successfully saved."))) << text.toStdString();

    snapshot(home.root() + QStringLiteral("/two.tif"));
    EXPECT_FALSE(blocked);
    // Deletions put off with deleteLater() are not carried out by a plain processEvents() call
    // here, so they are sent explicitly before the pointer is checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(notice.isNull()) << "the newer notice replaces the older";
    ASSERT_NE(manager.snapshotNotice(), nullptr);
    const auto buttons = manager.snapshotNotice()->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    // The notice's only button closes it. Once the deletion has been delivered, the manager must
    // report no notice rather than keep a dangling pointer.
    buttons.front()->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(manager.snapshotNotice(), nullptr);
}

TEST_F(ViewerManagerTest, AnEmptySnapshotDoesNothing)
{
    init();
    // The view's default function returns null. That is not treated as a failure: no box opens and
    // no file is written.
    manager.onSnapshotTriggered(QStringLiteral("/tmp/never.tif"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/never.tif")));
}

} // namespace
