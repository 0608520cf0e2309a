#include "BoundaryLayer/SdkAdapter.h"
#include "DalvAnalysis/FalseColour.h"
#include "DalvLib/Input/ClipSourceFactory/ClipSourceFactory.h"
#include "Input/MxfClipSupport.h"
#include "QrvFrameWriter.h"
#include "Render/DirectChain.h"
#include "Managers/ApplicationBuilder.h"
#include "Managers/ClipManager.h"
#include "Managers/LookSourceManager.h"
#include "Core/Look/UlvoLookSource.h"
#include "Managers/ViewerManager.h"
#include "Presentation/ClipSettings/ClipSettingsPresenter.h"
#include "Presentation/MainWindow/DalvMainWindow.h"
#include "Presentation/Playback/CurrentFrameRateWidget.h"
#include "Presentation/Playback/PlaybackControlModel.h"
#include "Presentation/Playback/PlaybackControlPresenter.h"
#include "Presentation/Playback/PlaybackController.h"
#include "Presentation/Playback/Timecode.h"
#include "Presentation/Viewer/GpuDeviceModel.h"
#include "Presentation/Viewer/VulkanRendererWrapper.h"
#include "SyntheticScene.h"
#include "ShownApplication.h"
#include "TestHome.h"
#include "Utils/AppPaths.h"
#include "../../support/EventsUntil.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QScreen>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUndoGroup>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Playback on lavapipe under load is slow: waits are generous and end as soon as their condition holds.
constexpr int kWaitMs = 60000;
const QColor kBackground(16, 16, 16);

// Processes events until the condition holds or the time is up; the condition's last answer.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = kWaitMs)
{
    return AppTestSupport::processEventsUntil(condition, timeoutMs);
}

QString scratchFolder()
{
    const QString root = qEnvironmentVariable("TEST_TMPDIR", QDir::tempPath());
    QDir().mkpath(root);
    return root;
}

bool isUniform(const QImage& image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

// The largest difference of one channel between two pictures of one size; 256 when the sizes differ.
int largestDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 256;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                std::abs(qBlue(p) - qBlue(q))});
        }
    return largest;
}

// The frames the viewer manager reports, collected on the GUI thread.
class FrameLog : public QObject {
public:
    FrameLog() { clock.start(); }
    void add(std::uint64_t frame)
    {
        frames.push_back(frame);
        times.push_back(clock.elapsed());
    }
    void clear()
    {
        frames.clear();
        times.clear();
    }
    // Frames a second over the last count arrivals; 0 with fewer.
    double rate(std::size_t count) const
    {
        if (times.size() < count + 1 || count == 0)
            return 0.0;
        const qint64 span = times.back() - times[times.size() - 1 - count];
        return span > 0 ? 1000.0 * static_cast<double>(count) / static_cast<double>(span) : 0.0;
    }
    bool seen(std::uint64_t frame) const { return std::find(frames.begin(), frames.end(), frame) != frames.end(); }
    QString text() const
    {
        QStringList shown;
        for (const auto frame : frames)
            shown << QString::number(frame);
        return shown.join(' ');
    }
    std::vector<std::uint64_t> frames;
    std::vector<qint64> times;
    QElapsedTimer clock;
};

// The times frames reached the screen, stamped on the render chain's output thread as the viewer manager
// reports them (right after the frame-rate meter's own stamp).
class PresentTimes {
public:
    void add()
    {
        std::lock_guard lock(mMutex);
        mTimes.push_back(std::chrono::steady_clock::now());
    }
    void clear()
    {
        std::lock_guard lock(mMutex);
        mTimes.clear();
    }
    // The rates a meter over these presents can show, one per present from the third on: the frames
    // after the first counted one over the time since it, the first counted one being any of the first
    // three (how many a meter leaves out as its warm-up).
    std::vector<double> reachedRates() const
    {
        std::lock_guard lock(mMutex);
        std::vector<double> rates;
        for (std::size_t first = 0; first < 3; ++first)
            for (std::size_t last = first + 2; last < mTimes.size(); ++last) {
                const double seconds = std::chrono::duration<double>(mTimes[last] - mTimes[first]).count();
                if (seconds > 0)
                    rates.push_back(static_cast<double>(last - first) / seconds);
            }
        return rates;
    }

private:
    mutable std::mutex mMutex;
    std::vector<std::chrono::steady_clock::time_point> mTimes;
};

std::vector<std::uint64_t> framesFrom(std::uint64_t first, std::uint64_t last)
{
    std::vector<std::uint64_t> frames;
    for (std::uint64_t f = first; f <= last; ++f)
        frames.push_back(f);
    return frames;
}

// The application as main builds it, on the Xvfb display with lavapipe, up to frame 0 of the default
// clip drawn in the viewer.
class FirstPictureTest : public testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication(); // the paths are the application's
        ASSERT_TRUE(QFileInfo(AppPaths::defaultClipPath()).isFile()) << AppPaths::defaultClipPath().toStdString();
        // Two folders for the File System tree's home branch.
        for (const char* folder : {"Alpha", "Beta"})
            QDir::home().mkpath(QLatin1String(folder));
        ASSERT_TRUE(app.build(AppTestSupport::ShownApplication::Look::Styled));
        viewer = builder->findChild<ViewerManager*>();
        ASSERT_NE(viewer, nullptr);
        wrapper = builder->findChild<VulkanRendererWrapper*>();
        ASSERT_NE(wrapper, nullptr);
        QObject::connect(viewer, &ViewerManager::frameDisplayed, &log, &FrameLog::add, Qt::QueuedConnection);
        QObject::connect(
            viewer, &ViewerManager::frameDisplayed, &log, [this] { presents.add(); }, Qt::DirectConnection);
        ASSERT_TRUE(app.show(1600, 900));
        view = window->findChild<QWidget*>(QStringLiteral("CentralMainViewer"));
        ASSERT_NE(view, nullptr);

        // Frame 0 is reported once it was drawn.
        ASSERT_TRUE(waitFor([&] { return log.seen(0) && wrapper->frameSize().width() > 0; }))
            << "frames shown: " << log.frames.size() << ", frame width " << wrapper->frameSize().width();
        drawn = waitFor([&] {
            picture = grabViewer();
            return !picture.isNull() && !isUniform(picture);
        });
        screenshot(QStringLiteral("first-picture"));
        pictureRect = coveredRect(picture);
    }

    void TearDown() override
    {
        EXPECT_EQ(app.quit(), 0);
        EXPECT_TRUE(builder->hasCleanedUp());
        app.destroy();
    }

    QImage grabViewer() const
    {
        const QPoint origin = view->mapToGlobal(QPoint(0, 0));
        return view->screen()->grabWindow(0, origin.x(), origin.y(), view->width(), view->height()).toImage();
    }

    // The whole screen as a PNG in the scratch folder; its path.
    std::string screenshot(const QString& name) const
    {
        const QString shot = scratchFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
        window->screen()->grabWindow(0).save(shot);
        return shot.toStdString();
    }

    // The viewer pixels the picture covers: the bounding box of the pixels other than the background.
    static QRect coveredRect(const QImage& image)
    {
        QRect covered;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (QColor(image.pixel(x, y)) != kBackground)
                    covered |= QRect(x, y, 1, 1);
        return covered;
    }

    // The viewer pixel that shows the clip pixel at the fractions (u, v) of the picture.
    QPoint at(double u, double v) const
    {
        return {pictureRect.left() + static_cast<int>(u * pictureRect.width()),
            pictureRect.top() + static_cast<int>(v * pictureRect.height())};
    }

    // The centres of the seven bars, halfway down the bars' two thirds of the picture.
    std::vector<QPoint> barCentres() const
    {
        std::vector<QPoint> centres;
        for (int bar = 0; bar < 7; ++bar)
            centres.push_back(at((bar + 0.5) / 7.0, 1.0 / 3.0));
        return centres;
    }

    // The largest channel difference at the bar centres between the viewer now and the picture.
    int barChange(const QImage& now) const
    {
        int largest = 0;
        for (const QPoint& centre : barCentres())
            largest = std::max(largest, largestDifference(now.copy(QRect(centre, QSize(1, 1))),
                                            picture.copy(QRect(centre, QSize(1, 1)))));
        return largest;
    }

    // The mean grey level of the ramp's darker half (the lower third, left half of the picture).
    double rampLevel(const QImage& image) const
    {
        const QPoint from = at(0.05, 0.75);
        const QPoint to = at(0.5, 0.95);
        double sum = 0;
        int count = 0;
        for (int y = from.y(); y < to.y(); y += 2)
            for (int x = from.x(); x < to.x(); x += 2) {
                const QRgb p = image.pixel(x, y);
                sum += (qRed(p) + qGreen(p) + qBlue(p)) / 3.0;
                ++count;
            }
        return count > 0 ? sum / count : 0;
    }

    // Waits until the viewer shows the picture again within one code; the last difference.
    int waitForPictureBack(int& difference) const
    {
        waitFor([&] {
            difference = largestDifference(grabViewer(), picture);
            return difference <= 1;
        });
        return difference;
    }

    // Actions belong to the presenters (under the builder) or to the window.
    // The viewer once two grabs 200 ms apart agree.
    QImage settledPicture() const
    {
        QImage last = grabViewer();
        waitFor([&] {
            QTest::qWait(200);
            const QImage now = grabViewer();
            const bool same = now == last && !now.isNull() && !isUniform(now);
            last = now;
            return same;
        });
        return last;
    }

    QAction* action(const char* name) const { return app.action(name); }

    void playFrom(std::uint64_t frame, PlayerEnums::RepeatMode mode, PlayerEnums::PlayerState state)
    {
        emit viewer->playbackPresenter()->selectedFrameChanged(frame);
        ASSERT_TRUE(waitFor([&] { return !log.frames.empty() && log.frames.back() == frame; })) << log.text().toStdString();
        viewer->playbackController()->onSelectedFrameRateChanged(PlayerEnums::FPS_5);
        viewer->playbackModel()->setRepeatMode(mode);
        log.clear();
        presents.clear();
        viewer->playbackModel()->setPlayerState(state);
    }

    TestHome home;
    AppTestSupport::ShownApplication app;
    std::unique_ptr<DalvMainWindow>& window = app.window;
    std::unique_ptr<ApplicationBuilder>& builder = app.builder;
    ViewerManager* viewer = nullptr;
    VulkanRendererWrapper* wrapper = nullptr;
    QWidget* view = nullptr;
    FrameLog log;
    PresentTimes presents;
    bool drawn = false;
    // Frame 0 as first drawn, and where it lies in the viewer.
    QImage picture;
    QRect pictureRect;
};

TEST_F(FirstPictureTest, TheDefaultClipShowsFrameZeroWithoutUserActionLoopsAndQuitsCleanly)
{
    const std::string shot = scratchFolder().toStdString() + "/first-picture.png";
    ASSERT_TRUE(drawn) << "the viewer shows one colour; screenshot " << shot;
    // Uncovered viewer pixels are the background.
    EXPECT_EQ(QColor(picture.pixel(0, 0)), kBackground) << shot;
    ASSERT_GT(pictureRect.width(), 100) << shot;
    ASSERT_GT(pictureRect.height(), 100) << shot;

    // At each bar's centre the channels the scene makes high exceed the low ones clearly.
    const QSize clip = wrapper->frameSize();
    const std::vector<QPoint> centres = barCentres();
    for (int bar = 0; bar < 7; ++bar) {
        const auto x = static_cast<std::uint32_t>((bar + 0.5) * clip.width() / 7);
        const auto y = static_cast<std::uint32_t>(clip.height() / 3);
        const DalvTools::SceneColour scene = DalvTools::sceneColour(x, y, clip.width(), clip.height(), 0);
        const QColor shown(picture.pixel(centres[bar]));
        const int channels[3] = {shown.red(), shown.green(), shown.blue()};
        const float levels[3] = {scene.r, scene.g, scene.b};
        int lowestHigh = 255;
        int highestLow = 0;
        for (int c = 0; c < 3; ++c) {
            if (levels[c] > 0.5f)
                lowestHigh = std::min(lowestHigh, channels[c]);
            else
                highestLow = std::max(highestLow, channels[c]);
        }
        EXPECT_GT(lowestHigh, 128) << "bar " << bar << " shows " << shown.name().toStdString() << "; " << shot;
        EXPECT_GT(lowestHigh - highestLow, 64) << "bar " << bar << " shows " << shown.name().toStdString() << "; " << shot;
    }

    // Near the end by the timeline, then Loop at 5 fps: 45, 46, 47, then 0 again.
    playFrom(44, PlayerEnums::RepeatMode::REPEAT, PlayerEnums::PLAY);
    const bool looped = waitFor([&] { return log.frames.size() >= 5; });
    viewer->playbackModel()->setPlayerState(PlayerEnums::STOP);
    ASSERT_TRUE(looped) << "frames: " << log.text().toStdString();
    EXPECT_EQ(std::vector<std::uint64_t>(log.frames.begin(), log.frames.begin() + 5),
        (std::vector<std::uint64_t>{45, 46, 47, 0, 1}))
        << "frames: " << log.text().toStdString();
}

// A whole loop at 5 fps runs every frame once and shows the reached rate; Last Frame, Previous Frame and
// Start Frame show their frames and timecodes; Ping Pong turns at either end.
TEST_F(FirstPictureTest, TransportLoopsStepsAndPingPongsOverEveryFrame)
{
    ASSERT_TRUE(drawn);
    auto* timecode = window->findChild<Timecode*>(QStringLiteral("TimecodeObject"));
    ASSERT_NE(timecode, nullptr);
    auto* rate = window->findChild<CurrentFrameRateWidget*>();
    ASSERT_NE(rate, nullptr);

    // Loop at 5 fps from the start: 1 … 47, 0, 1. The rate is read first, before steps add slow stamps
    // to the meter.
    playFrom(0, PlayerEnums::RepeatMode::REPEAT, PlayerEnums::PLAY);
    const bool looped = waitFor([&] { return log.frames.size() >= 49; }, 3 * kWaitMs);
    const QString rateText = rate->text();
    const bool matched = rate->frameRateMatched();
    const double delivered = log.rate(30);
    viewer->playbackModel()->setPlayerState(PlayerEnums::STOP);
    ASSERT_TRUE(looped) << "frames: " << log.text().toStdString();
    std::vector<std::uint64_t> loop = framesFrom(1, 47);
    loop.push_back(0);
    loop.push_back(1);
    EXPECT_EQ(std::vector<std::uint64_t>(log.frames.begin(), log.frames.begin() + 49), loop)
        << "frames: " << log.text().toStdString();
    // The label has two decimals and its dot is green exactly when the rate is within 0.5 of 5.
    EXPECT_EQ(rateText.section('.', 1).size(), 2) << rateText.toStdString();
    EXPECT_EQ(matched, rateText.toDouble() >= 4.5) << rateText.toStdString();
    // The meter's own arithmetic is checked with a fake clock elsewhere; here the label shows a rate the
    // run reached on screen, computed from the test's own stamps of the presents (whatever the machine's
    // load made of it), within the label's rounding.
    const std::vector<double> reached = presents.reachedRates();
    ASSERT_FALSE(reached.empty());
    const auto [slowest, fastest] = std::minmax_element(reached.begin(), reached.end());
    std::cout << "frames arrived at " << delivered << " fps; the rate label shows " << rateText.toStdString()
              << (matched ? " (green)" : " (red)") << "; the run reached " << *slowest << " to " << *fastest
              << " fps on screen" << std::endl;
    EXPECT_GE(rateText.toDouble(), *slowest - 0.006) << rateText.toStdString();
    EXPECT_LE(rateText.toDouble(), *fastest + 0.006) << rateText.toStdString();

    struct Step {
        const char* action;
        std::uint64_t frame;
        const char* timecode;
    };
    const std::vector<Step> steps = {
        {"NextClipAction", 47, "01:00:01:23"},
        {"PrevFrameAction", 46, "01:00:01:22"},
        {"PrevClipAction", 0, "01:00:00:00"},
    };
    for (const Step& step : steps) {
        QAction* transport = action(step.action);
        ASSERT_NE(transport, nullptr) << step.action;
        log.clear();
        transport->trigger();
        EXPECT_TRUE(waitFor([&] {
            return !log.frames.empty() && log.frames.back() == step.frame && timecode->text() == QLatin1String(step.timecode);
        })) << step.action << ": frames " << log.text().toStdString() << ", timecode " << timecode->text().toStdString();
    }

    // Ping Pong forwards from 44 turns at the last frame, backwards from 3 at the first: the run reaches
    // the end, then goes the other way until it has passed its start.
    struct Turn {
        std::uint64_t from;
        PlayerEnums::PlayerState state;
        std::vector<std::uint64_t> approach;
        std::uint64_t beyond;
    };
    const std::vector<Turn> turns = {
        {44, PlayerEnums::PLAY, {45, 46, 47}, 43},
        {3, PlayerEnums::PLAYREVERSE, {2, 1, 0}, 4},
    };
    for (const Turn& turn : turns) {
        playFrom(turn.from, PlayerEnums::RepeatMode::PINGPONG, turn.state);
        const bool turned = waitFor([&] { return log.frames.size() > turn.approach.size() && log.seen(turn.beyond); });
        viewer->playbackModel()->setPlayerState(PlayerEnums::STOP);
        ASSERT_TRUE(turned) << "from " << turn.from << ": " << log.text().toStdString();
        EXPECT_EQ(std::vector<std::uint64_t>(log.frames.begin(), log.frames.begin() + turn.approach.size()),
            turn.approach)
            << "from " << turn.from << ": " << log.text().toStdString();
        // The last two frames before stopping went the other way.
        const auto beyond = std::find(log.frames.begin(), log.frames.end(), turn.beyond);
        ASSERT_GT(beyond - log.frames.begin(), 1);
        const bool backwards = turn.state == PlayerEnums::PLAY;
        EXPECT_EQ(*(beyond - 1), backwards ? turn.beyond + 1 : turn.beyond - 1)
            << "from " << turn.from << ": " << log.text().toStdString();
    }
}

// Apply Look, the viewing colour space and the exposure index change frame 0 and going back restores it
// within one code; every device offered draws frame 0 within one code of the CPU.
TEST_F(FirstPictureTest, LookColourSpaceExposureAndDevicesChangeAndRestoreThePicture)
{
    ASSERT_TRUE(drawn);
    int difference = 0;

    // The default clip records no look: a colour correction in the panel's look makes one to apply.
    auto* sources = builder->findChild<LookSourceManager*>();
    ASSERT_NE(sources, nullptr);
    DalvLib::Sdk::Cdl cdl;
    cdl.slope = {1.3f, 0.9f, 0.8f};
    cdl.offset = {0.0f, 0.0f, 0.0f};
    cdl.power = {1.0f, 1.0f, 1.0f};
    cdl.saturation = 1.0f;
    sources->ulvoLookSource()->setCdl(cdl);
    QAction* applyLook = action("ApplyLookButton");
    ASSERT_NE(applyLook, nullptr);
    ASSERT_TRUE(waitFor([&] { return applyLook->isEnabled() && applyLook->isChecked(); }))
        << applyLook->isEnabled() << applyLook->isChecked() << screenshot("graded");
    EXPECT_TRUE(waitFor([&] { return barChange(grabViewer()) >= 10; })) << screenshot("graded");
    picture = settledPicture();
    applyLook->trigger();
    EXPECT_TRUE(waitFor([&] { return barChange(grabViewer()) >= 10; })) << screenshot("apply-look-off");
    applyLook->trigger();
    EXPECT_LE(waitForPictureBack(difference), 1) << screenshot("apply-look-on");

    auto* colorSpaces = window->findChild<QComboBox*>(QStringLiteral("ColorSpaceComboBox"));
    ASSERT_NE(colorSpaces, nullptr);
    const int initial = colorSpaces->currentIndex();
    const int rec2020 = colorSpaces->findText(QStringLiteral("Rec.2020-D65"));
    ASSERT_GE(rec2020, 0);
    ASSERT_NE(rec2020, initial);
    colorSpaces->setCurrentIndex(rec2020);
    EXPECT_TRUE(waitFor([&] { return barChange(grabViewer()) >= 10; })) << screenshot("rec2020");
    colorSpaces->setCurrentIndex(initial);
    EXPECT_LE(waitForPictureBack(difference), 1) << screenshot("rec709");

    auto* clips = builder->findChild<ClipManager*>();
    ASSERT_NE(clips, nullptr);
    const double ramp = rampLevel(picture);
    clips->clipSettingsPresenter()->onExposureEdited(1600);
    double brighter = ramp;
    EXPECT_TRUE(waitFor([&] {
        brighter = rampLevel(grabViewer());
        return brighter > ramp + 5;
    })) << "ramp " << ramp << " -> " << brighter << "; " << screenshot("ei1600");
    QAction* undo = nullptr;
    QList<QAction*> actions = window->findChildren<QAction*>();
    actions += builder->findChildren<QAction*>();
    for (QAction* candidate : actions)
        if (candidate->text() == QLatin1String("Undo set clip property: exposure"))
            undo = candidate;
    ASSERT_NE(undo, nullptr);
    ASSERT_TRUE(undo->isEnabled());
    undo->trigger();
    EXPECT_LE(waitForPictureBack(difference), 1) << screenshot("ei-undone");

    // Every device against the CPU, the CPU picture taken once it is drawn.
    GpuDeviceModel* devices = viewer->gpuDeviceModel();
    ASSERT_TRUE(devices->availableDevices().contains(GpuDevice::cpu()));
    const GpuDevice first = devices->selectedDevice();
    // A new device clears the viewer, then draws the frame again (the displayed frame stays 0).
    const auto select = [&](const GpuDevice& device) {
        devices->setSelectedDevice(device);
        waitFor([&] { return isUniform(grabViewer()); }, 5000);
    };
    if (first != GpuDevice::cpu())
        select(GpuDevice::cpu());
    const QImage cpu = settledPicture();
    EXPECT_LE(largestDifference(cpu, picture), 1) << first.displayName().toStdString() << " against CPU; " << screenshot("cpu");
    for (const GpuDevice& device : devices->availableDevices()) {
        if (device == GpuDevice::noDevice() || device == GpuDevice::cpu())
            continue;
        select(device);
        EXPECT_TRUE(waitFor([&] {
            difference = largestDifference(grabViewer(), cpu);
            return difference <= 1;
        })) << device.displayName().toStdString() << " differs by " << difference << "; "
            << screenshot(QStringLiteral("device-") + device.displayName());
    }
}

// One clip of every kind the project writes, most of a size of their own so that a first frame is
// told from the last clip's.
struct ClipKind {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    // Writes the clip into the folder; the path the file browser hands the clip manager.
    std::function<std::string(const std::string& folder, const ClipKind& kind)> make;
    // The kind written before whose picture this one shows exactly (the same scene, lossless coding).
    const char* sameAs = nullptr;
};

std::string mxfClip(DalvTools::SynthPicture picture, const std::string& folder, const ClipKind& kind)
{
    DalvTools::SynthOptions o = DalvLib::Testing::smallClip(picture, 0, 3, 3);
    o.width = kind.width;
    o.height = kind.height;
    const std::string path = folder + "/" + kind.name + ".mxf";
    DalvLib::Testing::writeMxfClip(path, o);
    return path;
}

std::string frameFileClip(bool vrx, const std::string& folder, const ClipKind& kind)
{
    DalvTools::QrvFrameDescription d = DalvTools::descriptionFromJson(DalvLib::json::parse(
        R"({"clipName":"B002C003_261216_QRV1","reelName":"B002","scene":"12","take":"3","startFrame":100,)"
        R"("exposureIndex":800,"colorTemperature":5600,"withLookLut":true,"lookFileName":"show.cube"})"));
    d.width = kind.width;
    d.height = kind.height;
    d.vrx = vrx;
    const std::string dir = folder + "/" + kind.name;
    DalvTools::writeClip(dir, d, 3);
    return dir + "/" + d.clipName + (vrx ? ".%07d.qrx" : ".%07d.qrv");
}

// A camera's ProRes 422 HQ file: its keys, a timecode track.
std::string cameraMovie(const std::string& folder, const ClipKind& kind)
{
    const std::string path = folder + "/" + kind.name + ".mov";
    const std::string make = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=" +
                             std::to_string(kind.width) + "x" + std::to_string(kind.height) +
                             ":rate=25 -t 0.12 -c:v prores_ks -profile:v 3 -timecode 01:00:00:00"
                             " -metadata:s:v:0 encoder=\"Apple ProRes 422 HQ\""
                             " -metadata com.ulvo.camera.CameraModel=\"ULVO Test\" -metadata com.ulvo.camera.SupVersion=4.2"
                             " -metadata com.ulvo.camera.CameraSerialNumber=K2 -metadata com.ulvo.camera.CameraIndex=A"
                             " -metadata com.ulvo.camera.CameraClipName=A001 -movflags use_metadata_tags '" + path + "'";
    return std::system(make.c_str()) == 0 ? path : std::string();
}

std::vector<ClipKind> clipKinds()
{
    using DalvTools::SynthPicture;
    const auto mxf = [](SynthPicture picture) {
        return [picture](const std::string& folder, const ClipKind& kind) { return mxfClip(picture, folder, kind); };
    };
    return {
        {"ulvoraw", 256, 144, mxf(SynthPicture::UlvoRaw)},
        {"vrx", 272, 152, mxf(SynthPicture::Vrx)},
        {"ulvocore-cbe", 288, 160, mxf(SynthPicture::UlvoCore)},
        {"ulvocore-vbe", 304, 168, mxf(SynthPicture::UlvoCoreVbe)},
        {"prores-mxf", 320, 176, mxf(SynthPicture::ProRes)},
        {"camera-mov", 336, 184, cameraMovie},
        {"qrv", 352, 192, [](const std::string& f, const ClipKind& k) { return frameFileClip(false, f, k); }},
        {"qrx", 352, 192, [](const std::string& f, const ClipKind& k) { return frameFileClip(true, f, k); }, "qrv"},
    };
}

// Each kind opened as the file browser opens it shows frame 0 as its decoder makes it: the clip's
// transforms run directly, with the decoder parameters and the look the viewer uses, compared where
// the picture is flat (the viewer scales it to fit).
TEST_F(FirstPictureTest, EveryKindTheProjectWritesShowsItsDecodersPicture)
{
    ASSERT_TRUE(drawn);
    auto* clips = builder->findChild<ClipManager*>();
    ASSERT_NE(clips, nullptr);
    auto* adapter = builder->findChild<DalvQt::SdkAdapter*>();
    ASSERT_NE(adapter, nullptr);
    const std::string folder = scratchFolder().toStdString() + "/kinds";
    QDir(QString::fromStdString(folder)).removeRecursively();
    QDir().mkpath(QString::fromStdString(folder));

    std::map<std::string, QImage> shownByKind;
    for (const ClipKind& kind : clipKinds()) {
        SCOPED_TRACE(kind.name);
        const std::string path = kind.make(folder, kind);
        ASSERT_FALSE(path.empty()) << "could not write the clip (ffmpeg missing?)";
        log.clear();
        clips->onClipSelectionChanged(QString::fromStdString(path));
        const QSize size(static_cast<int>(kind.width), static_cast<int>(kind.height));
        ASSERT_TRUE(waitFor([&] { return log.seen(0) && wrapper->frameSize() == size; }, 20000))
            << "frames " << log.text().toStdString() << ", frame size " << wrapper->frameSize().width() << "x"
            << wrapper->frameSize().height() << "; " << screenshot(QStringLiteral("kind-") + kind.name);
        const QImage shown = settledPicture();
        shownByKind[kind.name] = shown;
        if (kind.sameAs != nullptr) {
            EXPECT_LE(largestDifference(shown, shownByKind[kind.sameAs]), 1)
                << "against " << kind.sameAs << "; " << screenshot(QStringLiteral("kind-") + kind.name);
        }
        const QRect covered = coveredRect(shown);
        ASSERT_GT(covered.width(), 100) << screenshot(QStringLiteral("kind-") + kind.name);

        const std::shared_ptr<DalvLib::Input::IClipSource> source =
            DalvLib::Input::ClipSourceFactory::instance().create(path);
        const std::unique_ptr<DalvLib::Sdk::DecoderParameters> parameters = adapter->lastDecoderParameters();
        const std::optional<DalvLib::Sdk::LookDescriptor> look = adapter->lookDescriptor();
        DalvLib::Testing::DirectChain chain(*source, DalvLib::PixelFormat::RgbaUShortInterleaved, 1, parameters.get(),
                                            &look);
        const std::vector<std::uint8_t> decoded = chain.render(0);
        ASSERT_EQ(decoded.size(), std::size_t{kind.width} * kind.height * 8);
        const auto sample = [&](std::uint32_t x, std::uint32_t y, int c) {
            const std::size_t at = (std::size_t{y} * kind.width + x) * 8 + std::size_t(c) * 2;
            return decoded[at] | (decoded[at + 1] << 8);
        };
        // Points whose 9 x 9 neighbourhood is flat within a quarter of an 8-bit step.
        const auto flat = [&](std::uint32_t x, std::uint32_t y) {
            for (std::uint32_t v = y - 4; v <= y + 4; ++v)
                for (std::uint32_t u = x - 4; u <= x + 4; ++u)
                    for (int c = 0; c < 3; ++c)
                        if (std::abs(sample(u, v, c) - sample(x, y, c)) > 64)
                            return false;
            return true;
        };
        int compared = 0;
        int worst = 0;
        std::string where;
        for (std::uint32_t gy = 1; gy < 12; ++gy) {
            for (std::uint32_t gx = 1; gx < 24; ++gx) {
                const std::uint32_t x = gx * kind.width / 24, y = gy * kind.height / 12;
                if (x < 4 || y < 4 || x + 4 >= kind.width || y + 4 >= kind.height || !flat(x, y))
                    continue;
                const QPoint at(covered.left() + static_cast<int>((x + 0.5) * covered.width() / kind.width),
                    covered.top() + static_cast<int>((y + 0.5) * covered.height() / kind.height));
                const QColor pixel(shown.pixel(at));
                const int channels[3] = {pixel.red(), pixel.green(), pixel.blue()};
                for (int c = 0; c < 3; ++c) {
                    const int difference = std::abs(channels[c] - (sample(x, y, c) + 128) / 257);
                    if (difference > worst) {
                        worst = difference;
                        where = std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(c);
                    }
                }
                ++compared;
            }
        }
        std::cout << kind.name << ": " << compared << " flat points, largest difference " << worst << std::endl;
        EXPECT_GE(compared, 20);
        EXPECT_LE(worst, 1) << "at " << where << "; " << screenshot(QStringLiteral("kind-") + kind.name);
    }
}

// A box and a menu closed over the stopped viewer leave nothing behind: the viewer draws its last frame
// again for what they uncovered, without a new frame being rendered.
TEST_F(FirstPictureTest, WindowsClosedOverTheStoppedViewerLeaveThePictureAsItWas)
{
    ASSERT_TRUE(drawn);
    picture = settledPicture();
    const QRect viewer(view->mapToGlobal(QPoint(0, 0)), view->size());

    QMessageBox box(QMessageBox::Information, QStringLiteral("Covering box"),
        QStringLiteral("This box covers the viewer until it is closed."), QMessageBox::Close, window.get());
    QMenu menu(window.get());
    for (const char* entry : {"First entry", "Second entry", "Third entry", "Fourth entry", "Fifth entry"})
        menu.addAction(QLatin1String(entry));
    struct Cover {
        const char* name;
        QWidget* widget;
        std::function<void()> open;
        std::function<void()> close;
    };
    const std::vector<Cover> covers = {
        {"message box", &box,
            [&] {
                box.show();
                box.move(viewer.center() - box.rect().center());
            },
            [&] { box.button(QMessageBox::Close)->click(); }},
        {"menu", &menu, [&] { menu.popup(viewer.center() - QPoint(40, 40)); }, [&] { menu.close(); }},
    };
    for (const Cover& cover : covers) {
        cover.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(cover.widget)) << cover.name;
        ASSERT_TRUE(viewer.intersects(cover.widget->frameGeometry())) << cover.name;
        int difference = 0;
        ASSERT_TRUE(waitFor([&] {
            difference = largestDifference(grabViewer(), picture);
            return difference > 8;
        }, 10000)) << cover.name << " is not seen over the viewer; " << screenshot(QStringLiteral("covered"));
        const std::size_t framesBefore = log.frames.size();
        cover.close();
        ASSERT_FALSE(cover.widget->isVisible()) << cover.name;
        EXPECT_TRUE(waitFor([&] {
            difference = largestDifference(grabViewer(), picture);
            return difference <= 1;
        }, 10000)) << cover.name << " left a difference of " << difference << "; "
                   << screenshot(QStringLiteral("uncovered"));
        EXPECT_EQ(log.frames.size(), framesBefore) << cover.name << ": frames " << log.text().toStdString();
    }
}

// False colour turned on over the stopped viewer shows at once: every bar centre in a band's colour (the
// default clip has a Tonra4 log signal); turned off, the picture as it was.
TEST_F(FirstPictureTest, FalseColourTurnedOnOverTheStoppedViewerShowsAtOnce)
{
    ASSERT_TRUE(drawn);
    picture = settledPicture();
    QAction* falseColour = action("FalseColourAction");
    ASSERT_NE(falseColour, nullptr);
    ASSERT_FALSE(falseColour->isChecked());
    const auto inBand = [](QRgb shown) {
        for (const auto& band : DalvAnalysis::falseColourBands(DalvAnalysis::FalseColourScale::LogStops)) {
            if (std::abs(qRed(shown) - int(band.colour[0])) <= 2 && std::abs(qGreen(shown) - int(band.colour[1])) <= 2
                && std::abs(qBlue(shown) - int(band.colour[2])) <= 2)
                return true;
        }
        return false;
    };
    const std::vector<QPoint> centres = barCentres();
    const auto allInBands = [&](const QImage& now) {
        return std::all_of(centres.begin(), centres.end(), [&](QPoint p) { return inBand(now.pixel(p)); });
    };
    ASSERT_FALSE(allInBands(picture)) << "the bars look like false colour already";
    falseColour->trigger();
    EXPECT_TRUE(waitFor([&] { return allInBands(grabViewer()); }, 20000))
        << "no false colour over the stopped frame; " << screenshot(QStringLiteral("false-colour"));
    falseColour->trigger();
    int difference = 0;
    EXPECT_LE(waitForPictureBack(difference), 1) << screenshot(QStringLiteral("false-colour-off"));
}

// The arrow keys move the selection of the Metadata and File System trees that have the focus; with the
// focus anywhere else they step and jump through the clip.
TEST_F(FirstPictureTest, ArrowKeysMoveTheTreesSelectionAndStepTheClipElsewhere)
{
    ASSERT_TRUE(drawn);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    std::map<std::string, int> triggered;
    // The actions outlive this body (TearDown runs the event loop): the counting goes with this receiver.
    QObject counting;
    for (const char* name : {"PrevClipAction", "PrevFrameAction", "NextFrameAction", "NextClipAction"}) {
        QAction* transport = action(name);
        ASSERT_NE(transport, nullptr) << name;
        QObject::connect(transport, &QAction::triggered, &counting, [&triggered, name] { ++triggered[name]; });
    }
    const auto focus = [&](QWidget* widget) {
        widget->setFocus(Qt::OtherFocusReason);
        return waitFor([&] { return QApplication::focusWidget() == widget; }, 5000);
    };

    // The viewer: Right, Left, Up and Down step and jump.
    struct Step {
        Qt::Key key;
        const char* action;
        std::uint64_t frame;
    };
    // The viewer hands its focus on to the toolbar in front of it.
    view->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitFor([&] {
        QWidget* focused = QApplication::focusWidget();
        return focused != nullptr && qobject_cast<QAbstractItemView*>(focused) == nullptr;
    }, 5000));
    for (const Step& step : {Step{Qt::Key_Right, "NextFrameAction", 1}, Step{Qt::Key_Left, "PrevFrameAction", 0},
             Step{Qt::Key_Up, "NextClipAction", 47}, Step{Qt::Key_Down, "PrevClipAction", 0}}) {
        triggered.clear();
        log.clear();
        QTest::keyClick(QApplication::focusWidget(), step.key);
        EXPECT_EQ(triggered, (std::map<std::string, int>{{step.action, 1}})) << step.action;
        EXPECT_TRUE(waitFor([&] { return !log.frames.empty() && log.frames.back() == step.frame; }))
            << step.action << ": frames " << log.text().toStdString();
    }

    // The trees: the focused one moves its current item, expands and collapses, and no transport key acts.
    const auto showTree = [&](const char* name) -> QTreeView* {
        auto* tree = window->findChild<QTreeView*>(QLatin1String(name));
        if (tree == nullptr)
            return nullptr;
        for (QWidget* up = tree; up != nullptr; up = up->parentWidget())
            if (auto* dock = qobject_cast<QDockWidget*>(up)) {
                dock->show();
                dock->raise();
            }
        return tree;
    };
    for (const char* name : {"MetadataTree", "UserDirTree"}) {
        QTreeView* tree = showTree(name);
        ASSERT_NE(tree, nullptr) << name;
        QAbstractItemModel* model = tree->model();
        ASSERT_NE(model, nullptr) << name;
        const QPersistentModelIndex root = tree->rootIndex();
        ASSERT_TRUE(waitFor([&] { return tree->isVisible() && model->rowCount(root) >= 2; }, 10000))
            << name << " has " << model->rowCount(root) << " rows; " << screenshot(QStringLiteral("trees"));
        const QPersistentModelIndex first = model->index(0, 0, root);
        const QPersistentModelIndex second = model->index(1, 0, root);
        // The models lay their rows out again at any time (the file model sorts what its listing found, the
        // metadata follows the clip; the proxy then drops its mappings): the rows kept here outlive one such change.
        if (auto* proxy = qobject_cast<QSortFilterProxyModel*>(model))
            proxy->invalidate();
        tree->collapseAll();
        tree->setCurrentIndex(first);
        ASSERT_TRUE(focus(tree)) << name;
        struct Move {
            Qt::Key key;
            std::function<bool()> done;
        };
        std::vector<Move> moves = {
            {Qt::Key_Down, [&] { return tree->currentIndex() == second; }},
            {Qt::Key_Up, [&] { return tree->currentIndex() == first; }},
        };
        if (model->hasChildren(first)) {
            moves.push_back({Qt::Key_Right, [&] { return tree->isExpanded(first); }});
            moves.push_back({Qt::Key_Left, [&] { return !tree->isExpanded(first); }});
        }
        for (const Move& move : moves) {
            triggered.clear();
            QTest::keyClick(tree, move.key);
            EXPECT_TRUE(waitFor(move.done, 5000)) << name << " key " << move.key;
            EXPECT_TRUE(triggered.empty()) << name << " key " << move.key << " triggered " << triggered.begin()->first;
        }
    }
}

} // namespace
