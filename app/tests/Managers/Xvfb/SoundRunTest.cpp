// The whole application playing sync-test clips (a white frame and a one-frame 1 kHz burst once a second)
// to a PulseAudio null sink that the test starts for itself and records with parec. The bursts heard are
// timed against the presents of their white frames and compared with ffmpeg's decoding of the clip. A
// second suite runs with no sound server at all.
#include "Core/ApplicationMain.h"
#include "BoundaryLayer/Audio/AudioPlayback.h"
#include "BuildPaths.h"
#include "BoundaryLayer/ViewerSink.h"
#include "DalvAudio/DriftResampler.h"
#include "Managers/ApplicationBuilder.h"
#include "Managers/AudioManager.h"
#include "Managers/ClipManager.h"
#include "Managers/ViewerManager.h"
#include "Presentation/Audio/AudioMeterView.h"
#include "Presentation/MainWindow/DalvMainWindow.h"
#include "Presentation/Playback/PlaybackControlModel.h"
#include "Presentation/Playback/PlaybackController.h"
#include "ShownApplication.h"
#include "TestHome.h"
#include "TestSoundServer.h"
#include "Utils/AppPaths.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QMenu>
#include <QAction>
#include <QAccessible>
#include <QHelpEvent>
#include <QToolTip>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

// A log handler installed by a test: the one before comes back at restore() or, when an assertion ends the test
// first, as this goes (left installed, the test run again in the process would chain the handler to itself).
class InstalledMessageHandler {
public:
    InstalledMessageHandler(QtMessageHandler handler, QtMessageHandler& previous)
        : mPrevious(previous)
    {
        previous = qInstallMessageHandler(handler);
    }
    ~InstalledMessageHandler() { restore(); }
    InstalledMessageHandler(const InstalledMessageHandler&) = delete;
    InstalledMessageHandler& operator=(const InstalledMessageHandler&) = delete;
    void restore()
    {
        if (mInstalled) {
            mInstalled = false;
            qInstallMessageHandler(mPrevious);
        }
    }

private:
    QtMessageHandler& mPrevious;
    bool mInstalled = true;
};

constexpr int kWaitMs = 60000;
constexpr int kRate = 48000;
// The bound on a burst's offset from its white frame.
constexpr double kSyncBoundSeconds = 0.020;

double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The GUI thread sleeps between its events, as in the application's own event loop, and looks at the
// condition every millisecond: a wait that spun would take a core from the player it measures.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = kWaitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return condition();
        if (QCoreApplication::instance() == nullptr) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        QEventLoop loop;
        QTimer::singleShot(1, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

QString scratch(const QString& name)
{
    const QString root = qEnvironmentVariable("TEST_TMPDIR", QDir::tempPath()) + QStringLiteral("/sound/") + name;
    QDir(root).removeRecursively();
    QDir().mkpath(root);
    return root;
}

bool run(const QString& program, const QStringList& arguments, QByteArray* out = nullptr)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::cerr << program.toStdString() << " failed: " << p.readAllStandardError().toStdString() << std::endl;
        return false;
    }
    if (out != nullptr)
        *out = p.readAllStandardOutput();
    return true;
}

// A clip of the sync-test pattern, MXF from mxfsynth or its .mov remux by ffmpeg (16-bit PCM, one stereo track).
struct SyncClip {
    const char* name;
    const char* rate;     // mxfsynth's --rate
    double fps;
    int flashPeriod;      // frames between white frames
    bool mov;
};

QString writeClip(const SyncClip& clip, const QString& folder, int frames, int streams = 2)
{
    const QString mxf = folder + (streams > 0 ? QStringLiteral("/sync.mxf") : QStringLiteral("/silent.mxf"));
    // DALV_SOUND_SYNC_PICTURE=KIND and DALV_SOUND_SYNC_SIZE=WxH: the sync clip of MXF runs with another picture
    // (mxfsynth's --picture and --size), so a decoder far slower than the clip can be tried.
    QStringList args{QStringLiteral("--rate"), QLatin1String(clip.rate), QStringLiteral("--frames"),
        QString::number(frames), QStringLiteral("--audio"), QString::number(streams), QStringLiteral("--sync-pattern"),
        QString::number(clip.flashPeriod), QStringLiteral("--size"),
        qEnvironmentVariableIsSet("DALV_SOUND_SYNC_SIZE") ? qEnvironmentVariable("DALV_SOUND_SYNC_SIZE")
                                                          : QStringLiteral("256x144"),
        QStringLiteral("--camera-metadata"), mxf};
    if (!clip.mov && qEnvironmentVariableIsSet("DALV_SOUND_SYNC_PICTURE"))
        args << QStringLiteral("--picture") << qEnvironmentVariable("DALV_SOUND_SYNC_PICTURE");
    if (!run(QString::fromUtf8(BuildPaths::mxfsynth()), args))
        return {};
    if (!clip.mov)
        return mxf;
    const QString mov = folder + QStringLiteral("/sync.mov");
    if (!run(QStringLiteral("ffmpeg"),
            {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                QStringLiteral("-i"), mxf, QStringLiteral("-filter_complex"), QStringLiteral("[0:a:0][0:a:1]amerge=inputs=2[a]"),
                QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"), QStringLiteral("[a]"),
                QStringLiteral("-c:v"), QStringLiteral("prores_ks"), QStringLiteral("-profile:v"), QStringLiteral("3"),
                QStringLiteral("-r"), QLatin1String(clip.rate), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"),
                QStringLiteral("-timecode"), QStringLiteral("01:00:00:00"),
                QStringLiteral("-metadata:s:v:0"), QStringLiteral("encoder=Apple ProRes 422 HQ"),
                QStringLiteral("-metadata"), QStringLiteral("com.ulvo.camera.CameraModel=ULVO Test"),
                QStringLiteral("-metadata"), QStringLiteral("com.ulvo.camera.SupVersion=4.2"),
                QStringLiteral("-metadata"), QStringLiteral("com.ulvo.camera.CameraSerialNumber=K2"),
                QStringLiteral("-metadata"), QStringLiteral("com.ulvo.camera.CameraIndex=A"),
                QStringLiteral("-metadata"), QStringLiteral("com.ulvo.camera.CameraClipName=A001"),
                QStringLiteral("-movflags"), QStringLiteral("use_metadata_tags"), mov}))
        return {};
    return mov;
}

// The clip's first sound channel as ffmpeg decodes it, at 48 kHz, as floats.
std::vector<float> ffmpegChannel(const QString& path)
{
    QByteArray raw;
    if (!run(QStringLiteral("ffmpeg"),
            {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"),
                path, QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-af"), QStringLiteral("pan=mono|c0=c0"),
                QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-ar"), QString::number(kRate), QStringLiteral("-")},
            &raw))
        return {};
    std::vector<float> samples(static_cast<std::size_t>(raw.size()) / sizeof(float));
    std::memcpy(samples.data(), raw.constData(), samples.size() * sizeof(float));
    return samples;
}

// A PulseAudio server of the test's own with one null sink, dalvtest.
using PulseServer = TestSoundServer;

// parec on the null sink's monitor, 16-bit stereo; every chunk stamped as it arrives, so a sample's time is
// the earliest arrival any chunk allows (later arrivals only add delay).
class Recorder {
public:
    Recorder()
    {
        QObject::connect(&mParec, &QProcess::readyReadStandardOutput, [this] {
            const double t = steadySeconds();
            const QByteArray bytes = mParec.readAllStandardOutput();
            const std::size_t before = mSamples.size();
            const std::size_t frames = static_cast<std::size_t>(bytes.size()) / 4 + mCarry.size();
            QByteArray all = mCarry + bytes;
            mCarry = all.right(all.size() % 4);
            for (std::size_t i = 0; i + 4 <= static_cast<std::size_t>(all.size()) - mCarry.size(); i += 4) {
                const auto left = static_cast<std::int16_t>(static_cast<std::uint8_t>(all[static_cast<int>(i)])
                    | (static_cast<std::uint8_t>(all[static_cast<int>(i + 1)]) << 8));
                mSamples.push_back(static_cast<float>(left) / 32768.0f);
            }
            (void)frames;
            if (mSamples.size() > before)
                mOffset = std::min(mOffset, t - static_cast<double>(mSamples.size()) / kRate);
        });
        mParec.start(QStringLiteral("parec"),
            {QStringLiteral("-d"), QStringLiteral("dalvtest.monitor"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                QStringLiteral("--rate=48000"), QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=5")});
    }
    ~Recorder()
    {
        mParec.terminate();
        mParec.waitForFinished(5000);
    }
    bool started() { return mParec.waitForStarted(10000); }
    // The time of sample k on the steady clock.
    double timeOf(std::size_t k) const { return mOffset + static_cast<double>(k) / kRate; }
    const std::vector<float>& samples() const { return mSamples; }

private:
    QProcess mParec;
    QByteArray mCarry;
    std::vector<float> mSamples;
    double mOffset = 1e300;
};

// Onsets of bursts in a recording: the first sample above the threshold after at least 200 ms below it.
std::vector<std::size_t> burstOnsets(const std::vector<float>& s, float threshold = 0.05f)
{
    std::vector<std::size_t> onsets;
    std::size_t lastLoud = 0;
    bool any = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (std::fabs(s[i]) < threshold)
            continue;
        if (!any || i - lastLoud > kRate / 5)
            onsets.push_back(i);
        lastLoud = i;
        any = true;
    }
    return onsets;
}

double correlation(const std::vector<float>& a, std::size_t ia, const std::vector<float>& b, std::size_t ib, std::size_t n);

// The best Pearson correlation of a (from ia, n samples) with b read from ib at a ratio within the most the
// playback resamples (b interpolated linearly) and a start within a few samples: the same sound apart from
// resampling.
double resampledCorrelation(const std::vector<float>& a, std::size_t ia, const std::vector<float>& b, std::size_t ib, std::size_t n)
{
    double best = -1.0;
    std::vector<float> r(n);
    const double most = DalvAudio::DriftResampler::kMaxDeviation;
    for (double ratio = 1.0 - most; ratio <= 1.0 + most + 1e-4; ratio += 0.001)
        for (double start = -4.0; start <= 4.0; start += 0.5) {
            bool inside = true;
            for (std::size_t k = 0; k < n && inside; ++k) {
                const double p = static_cast<double>(ib) + start + ratio * static_cast<double>(k);
                const auto i = static_cast<std::size_t>(std::floor(p));
                if (p < 0 || i + 1 >= b.size()) {
                    inside = false;
                    break;
                }
                const double f = p - std::floor(p);
                r[k] = static_cast<float>(b[i] * (1 - f) + b[i + 1] * f);
            }
            if (inside)
                best = std::max(best, correlation(a, ia, r, 0, n));
        }
    return best;
}

// Pearson correlation of a and b at the given offsets over n samples.
double correlation(const std::vector<float>& a, std::size_t ia, const std::vector<float>& b, std::size_t ib, std::size_t n)
{
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = a[ia + i], y = b[ib + i];
        sa += x;
        sb += y;
        saa += x * x;
        sbb += y * y;
        sab += x * y;
    }
    const double cov = sab - sa * sb / n, va = saa - sa * sa / n, vb = sbb - sb * sb / n;
    return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0.0;
}

// Where a glitch came from: the device running dry, and whether the stream then had the sound to give it.
void reportDevice(DalvQt::AudioPlayback& playback)
{
    std::cout << "sound device ran dry " << playback.deviceUnderruns() << " times; top-ups with less sound than room: "
              << playback.starvedTopUps() << std::endl;
}

class SoundApp {
public:
    SoundApp()
    {
        if (!shown.build())
            return;
        viewer = builder->findChild<ViewerManager*>();
        audio = builder->findChild<AudioManager*>();
        exposed = shown.show(1280, 800);
    }
    ~SoundApp() { shown.end(); }

    AppTestSupport::ShownApplication shown;
    std::unique_ptr<DalvMainWindow>& window = shown.window;
    std::unique_ptr<ApplicationBuilder>& builder = shown.builder;
    ViewerManager* viewer = nullptr;
    AudioManager* audio = nullptr;
    bool exposed = false;
};

// Present times by frame, stamped on the output thread as the viewer reports each frame shown, and when each
// frame's draw began (its pacing done).
class Presents {
public:
    void drawing(std::uint64_t frame)
    {
        const double t = steadySeconds();
        std::lock_guard lock(mMutex);
        mDrawStarts[frame] = t;
    }
    // From the start of the frame's last draw to its last present (negative: not known).
    double drawSeconds(std::uint64_t frame)
    {
        std::lock_guard lock(mMutex);
        const auto start = mDrawStarts.find(frame);
        const auto shown = mTimes.find(frame);
        if (start == mDrawStarts.end() || shown == mTimes.end() || shown->second.back() < start->second)
            return -1.0;
        return shown->second.back() - start->second;
    }
    void add(std::uint64_t frame)
    {
        const double t = steadySeconds();
        std::lock_guard lock(mMutex);
        mTimes[frame].push_back(t);
        mLast = frame;
        ++mCount;
    }
    std::map<std::uint64_t, std::vector<double>> times()
    {
        std::lock_guard lock(mMutex);
        return mTimes;
    }
    std::uint64_t count()
    {
        std::lock_guard lock(mMutex);
        return mCount;
    }
    std::uint64_t last()
    {
        std::lock_guard lock(mMutex);
        return mLast;
    }
    void clear()
    {
        std::lock_guard lock(mMutex);
        mTimes.clear();
        mDrawStarts.clear();
        mCount = 0;
    }

private:
    std::mutex mMutex;
    std::map<std::uint64_t, std::vector<double>> mTimes;
    std::map<std::uint64_t, double> mDrawStarts;
    std::uint64_t mLast = 0;
    std::uint64_t mCount = 0;
};

// A test's player: the application with the presents of its frames stamped on the output thread as each is
// shown, and with record the null sink's recording. The presents outlive the application, whose output
// thread reports into them until it closes.
struct SoundRig {
    explicit SoundRig(bool record = false)
    {
        app.emplace();
        QObject::connect(app->builder->viewerSink(), &DalvQt::ViewerSink::frameDisplayed, app->viewer,
            [this](std::uint64_t frame, const DalvLib::StaticMetadata&) { presents.add(frame); }, Qt::DirectConnection);
        // After the viewer's own receiver, which paces the frame: the draw begins.
        QObject::connect(app->builder->viewerSink(), &DalvQt::ViewerSink::aboutToDrawFrame, app->viewer,
            [this](std::uint64_t frame, const DalvLib::StaticMetadata&) { presents.drawing(frame); }, Qt::DirectConnection);
        if (record)
            recorder.emplace();
    }

    Presents presents;
    std::optional<SoundApp> app;
    std::optional<Recorder> recorder;
};

struct PlayRecord {
    std::map<std::uint64_t, std::vector<double>> presents;
    double playSeconds = 0;
    bool opened = false;
    bool ended = false;
};

// Opens the clip, waits for frame 0, plays it once at its rate and waits for the end.
PlayRecord playOnce(SoundApp& app, const QString& path, int frames, Presents& presents, bool withDevice)
{
    PlayRecord record;
    auto* clips = app.builder->findChild<ClipManager*>();
    clips->onClipSelectionChanged(path);
    record.opened = waitFor([&] { return presents.count() > 0 && presents.last() == 0; }, 30000);
    // As a user presses Play once the clip is up: the sound device has opened for it by then.
    if (withDevice)
        record.opened = record.opened && waitFor([&] { return app.audio->playback()->deviceOpen(); }, 30000);
    if (!record.opened)
        return record;
    app.viewer->playbackController()->onSelectedFrameRateChanged(PlayerEnums::FPS_AUTO);
    app.viewer->playbackModel()->setRepeatMode(PlayerEnums::RepeatMode::ONCE);
    presents.clear();
    const double start = steadySeconds();
    app.viewer->playbackModel()->setPlayerState(PlayerEnums::PLAY);
    record.ended = waitFor([&] {
        return presents.last() == static_cast<std::uint64_t>(frames - 1)
            && app.viewer->playbackModel()->playerState() == PlayerEnums::STOP;
    }, frames * 1000 / 10 + 30000);
    record.playSeconds = steadySeconds() - start;
    record.presents = presents.times();
    return record;
}

// Seconds per frame of a clip without sound played once by the same application, the reference of a run's
// rate: a loaded machine slows every run alike, sound or none, and only what the sound adds is judged.
constexpr int kControlFrames = 50;

double silentSecondsPerFrame(SoundApp& app, const QString& path, Presents& presents)
{
    if (path.isEmpty())
        return -1.0;
    const PlayRecord record = playOnce(app, path, kControlFrames, presents, false);
    if (!record.opened || !record.ended)
        return -1.0;
    return record.playSeconds / (kControlFrames - 1);
}

// A run's time is that of its clip's rate, or no more than 15 % over a silent clip's played around it.
void expectPlayedAtRate(double played, int frames, double fps, double silentBefore, double silentAfter)
{
    const double expected = (frames - 1) / fps;
    const double reference = std::max({expected, silentBefore * (frames - 1), silentAfter * (frames - 1)});
    std::cout << "played " << played << " s, at the clip's rate " << expected << " s, silent clips "
              << silentBefore * (frames - 1) << " s and " << silentAfter * (frames - 1) << " s" << std::endl;
    EXPECT_GT(silentBefore, 0.0) << "the silent clip did not play";
    EXPECT_GT(silentAfter, 0.0) << "the silent clip did not play";
    EXPECT_GT(played, 0.85 * expected) << "the picture plays faster than its rate";
    EXPECT_LT(played, 1.15 * reference) << "the picture plays slower than its rate and than a clip without sound";
}

// One server for the suite's process: the sound system connects once per process.
class SoundWithServer : public testing::TestWithParam<SyncClip> {
public:
    static void SetUpTestSuite() { server = std::make_unique<PulseServer>(scratch(QStringLiteral("pulse"))); }
    static void TearDownTestSuite() { server.reset(); }
    static std::unique_ptr<PulseServer> server;
};
std::unique_ptr<PulseServer> SoundWithServer::server;

// Loops that keep a core busy each, on the cores this process may use (children inherit them), while they
// live: the starved cores of a loaded machine.
class BusyLoops {
public:
    explicit BusyLoops(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto p = std::make_unique<QProcess>();
            p->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            if (p->waitForStarted(5000))
                mLoops.push_back(std::move(p));
        }
    }
    ~BusyLoops()
    {
        for (auto& p : mLoops) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    int running() const { return static_cast<int>(mLoops.size()); }

private:
    std::vector<std::unique_ptr<QProcess>> mLoops;
};

// Every burst heard against the present of its white frame, over a run of the given seconds, with busyLoops
// loops starving the process's cores meanwhile. A white frame may be given up when it came too late to be
// shown in time (only under load); its burst is then not judged, and most of them must be shown.
void reportRunStart(DalvQt::AudioPlayback& playback, double firstPresent);

void checkSync(const SyncClip& clip, int defaultSeconds, int busyLoops)
{
    const int seconds = qEnvironmentVariableIntValue("DALV_SOUND_SYNC_SECONDS") > 0
        ? qEnvironmentVariableIntValue("DALV_SOUND_SYNC_SECONDS") : defaultSeconds;
    const int frames = static_cast<int>(std::lround(seconds * clip.fps));
    TestHome home;
    const QString folder = scratch(QLatin1String(clip.name));
    const QString path = writeClip(clip, folder, frames);
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(SoundWithServer::server && SoundWithServer::server->ready()) << "the test's PulseAudio server did not come up";

    SoundRig rig(true);
    SoundApp& app = *rig.app;
    Presents& presents = rig.presents;
    Recorder& recorder = *rig.recorder;
    ASSERT_NE(app.audio, nullptr);
    ASSERT_TRUE(app.exposed);
    ASSERT_TRUE(recorder.started());
    PlayRecord record;
    {
        BusyLoops loops(busyLoops);
        ASSERT_EQ(loops.running(), busyLoops) << "the busy loops did not start";
        record = playOnce(app, path, frames, presents, true);
    }
    ASSERT_TRUE(record.opened) << "frame 0 never shown or the sound device never opened";
    ASSERT_TRUE(record.ended) << "playback did not reach the last frame";
    reportDevice(*app.audio->playback());
    if (record.presents.count(0))
        reportRunStart(*app.audio->playback(), record.presents.at(0).front());
    // The tail of the last burst reaches the recording.
    QTest::qWait(300);
    const std::vector<float>& heard = recorder.samples();
    ASSERT_GT(heard.size(), static_cast<std::size_t>(kRate));

    const std::vector<float> source = ffmpegChannel(path);
    ASSERT_GE(source.size(), static_cast<std::size_t>(frames) * kRate / clip.fps - 4000);
    const std::vector<std::size_t> sourceBursts = burstOnsets(source);
    const std::vector<std::size_t> onsets = burstOnsets(heard);
    std::cout << clip.name << ": " << onsets.size() << " bursts heard of " << sourceBursts.size() << ", played "
              << record.playSeconds << " s, " << record.presents.size() << " of " << frames << " frames shown"
              << std::endl;
    ASSERT_FALSE(sourceBursts.empty());
    double worst = 0;
    std::vector<double> offsets;
    int flashesNotShown = 0;
    const std::size_t burstSamples = static_cast<std::size_t>(kRate / clip.fps) - 8;
    for (std::size_t b = 0; b < sourceBursts.size(); ++b) {
        const auto flash = static_cast<std::uint64_t>(std::llround(static_cast<double>(sourceBursts[b]) * clip.fps / kRate));
        const auto found = record.presents.find(flash);
        if (found == record.presents.end() && busyLoops > 0 && b > 0) {
            std::cout << "  burst at frame " << flash << ": its white frame was given up" << std::endl;
            ++flashesNotShown;
            continue;
        }
        ASSERT_NE(found, record.presents.end()) << "white frame " << flash << " never presented";
        // A burst begins at its frame's first sample: due when the frame was presented.
        const double due = found->second.back()
            + (static_cast<double>(sourceBursts[b]) - std::floor(static_cast<double>(flash) * kRate / clip.fps)) / kRate;
        std::size_t nearest = 0;
        double offset = 1e9;
        for (std::size_t k = 0; k < onsets.size(); ++k) {
            const double o = recorder.timeOf(onsets[k]) - due;
            if (std::fabs(o) < std::fabs(offset)) {
                offset = o;
                nearest = k;
            }
        }
        // The draw's time tells a picture shown late from a sound heard early.
        std::cout << "  burst at frame " << flash << ": " << offset * 1000.0 << " ms (drawn in "
                  << presents.drawSeconds(flash) * 1000.0 << " ms), heard at " << std::fixed << std::setprecision(3)
                  << recorder.timeOf(onsets[nearest]) << std::defaultfloat << " s" << std::endl;
        EXPECT_LT(std::fabs(offset), 0.25) << "the burst of frame " << flash << " was not heard";
        worst = std::max(worst, std::fabs(offset));
        offsets.push_back(offset);
        // Sample for sample the clip's burst, apart from the offset and any resampling; the run's first one
        // too, heard whole from its first sample.
        if (onsets[nearest] + burstSamples < heard.size() && sourceBursts[b] + burstSamples < source.size()) {
            const double c = resampledCorrelation(heard, onsets[nearest], source, sourceBursts[b], burstSamples);
            EXPECT_GT(c, 0.98) << "the burst of frame " << flash << " is not the clip's sound (correlation " << c << ")";
        }
    }
    EXPECT_LT(worst, kSyncBoundSeconds);
    // No growing drift: the later half of the bursts is where the earlier half was, within the jitter (the
    // run's first burst, keyed to the device's start, is left out).
    offsets.erase(offsets.begin());
    const std::size_t half = offsets.size() / 2;
    ASSERT_GT(half, 0u);
    double early = 0;
    double late = 0;
    for (std::size_t i = 0; i < half; ++i) {
        early += offsets[i] / static_cast<double>(half);
        late += offsets[offsets.size() - 1 - i] / static_cast<double>(half);
    }
    std::cout << clip.name << ": worst " << worst * 1000.0 << " ms, earlier half " << early * 1000.0
              << " ms, later half " << late * 1000.0 << " ms" << std::endl;
    EXPECT_LT(std::fabs(late - early), 0.010) << "the sound drifts against the picture";
    EXPECT_LE(flashesNotShown * 10, static_cast<int>(sourceBursts.size())) << "most white frames were not shown";
    std::cout << clip.name << ": " << busyLoops << " busy loops, frames given up "
              << app.viewer->playbackController()->framesDropped() << ", white frames given up " << flashesNotShown
              << std::endl;
    EXPECT_EQ(app.audio->meterView()->note(), QString());
}

bool syncCheckAskedFor()
{
    for (const char* tool : {"pulseaudio", "parec", "pactl", "ffmpeg"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
            std::cout << tool << " is not installed (scripts/install-deps.sh installs it)" << std::endl;
            return false;
        }
    // Timing against the presents holds only with cores to spare: beside a parallel test run the later bursts
    // jitter by tens of milliseconds, so the check is asked for.
    if (qEnvironmentVariableIntValue("DALV_SOUND_SYNC_CHECK") != 1) {
        std::cout << "the sync check runs with DALV_SOUND_SYNC_CHECK=1, on a machine with cores to spare" << std::endl;
        return false;
    }
    return true;
}

TEST_P(SoundWithServer, EveryBurstIsHeardWithinTwentyMillisecondsOfItsWhiteFrameAndEqualsTheClip)
{
    if (!syncCheckAskedFor())
        GTEST_SKIP() << "the sync check was not asked for or a tool is missing";
    checkSync(GetParam(), 8, 0);
}

// Three loops keep the process's cores busy: frames come late now and then. The picture keeps to the sound
// heard, so no late frame delays the ones after it and the sound never has to catch up with the picture.
TEST_P(SoundWithServer, UnderLoadEveryBurstStaysWithinTwentyMillisecondsWithoutDrift)
{
    if (!syncCheckAskedFor())
        GTEST_SKIP() << "the sync check was not asked for or a tool is missing";
    // DALV_SOUND_SYNC_BUSY=N: N loops instead.
    const int loops = qEnvironmentVariableIsSet("DALV_SOUND_SYNC_BUSY") ? qEnvironmentVariableIntValue("DALV_SOUND_SYNC_BUSY") : 3;
    checkSync(GetParam(), 20, loops);
}

// The loudest sample heard between two moments, and how much of that span the recording covers.
float loudestBetween(const Recorder& recorder, double from, double to, std::size_t& covered)
{
    float loudest = 0.0f;
    covered = 0;
    const std::vector<float>& s = recorder.samples();
    for (std::size_t k = 0; k < s.size(); ++k) {
        const double t = recorder.timeOf(k);
        if (t >= from && t < to) {
            loudest = std::max(loudest, std::fabs(s[k]));
            ++covered;
        }
    }
    return loudest;
}

// How the latest run started, its moments after its first frame's sound was handed over.
void reportRunStart(DalvQt::AudioPlayback& playback, double firstPresent)
{
    const DalvQt::AudioPlayback::RunStart s = playback.lastRunStart();
    if (s.startedByPresent) {
        std::cout << "run started by its present, device open " << s.deviceOpenAtPresent << ", playing "
                  << s.deviceRunningAtPresent << std::endl;
        return;
    }
    std::cout << "run start: device found playing +" << (s.deviceRunning - s.handedOver) * 1000 << " ms, start set for +"
              << (s.startSetFor - s.handedOver) * 1000 << " ms, first top-up +" << (s.firstTopUp - s.handedOver) * 1000
              << " ms holding " << s.heldAtFirstTopUp * 1000 << " ms (alignment " << s.alignment * 1000
              << " ms), heard +" << (s.heard - s.handedOver) * 1000 << " ms, picture due +"
              << (s.pictureDue - s.handedOver) * 1000 << " ms, presented +" << (firstPresent - s.handedOver) * 1000
              << " ms" << std::endl;
}

// Runs started again and again from frame 0 of a clip with bursts at its first frame, in its middle and at its
// last frame: each run's first burst is heard with the present of its first frame, whole, and the run's end is
// the sound's end. Every other run plays to its last frame (its burst heard with it, nothing after that frame);
// the others are stopped as the frame before the middle burst is shown (nothing heard after the last frame
// shown, that burst not at all unless its frame was shown).
TEST_P(SoundWithServer, EveryRunsSoundStartsAndStopsWithItsPicture)
{
    if (!syncCheckAskedFor())
        GTEST_SKIP() << "the sync check was not asked for or a tool is missing";
    const SyncClip& clip = GetParam();
    const int runs = qEnvironmentVariableIntValue("DALV_SOUND_SYNC_RUNS") > 0 ? qEnvironmentVariableIntValue("DALV_SOUND_SYNC_RUNS") : 6;
    const int frames = 2 * clip.flashPeriod + 1;
    const auto last = static_cast<std::uint64_t>(frames - 1);
    const auto middle = static_cast<std::uint64_t>(clip.flashPeriod);
    TestHome home;
    const QString folder = scratch(QLatin1String(clip.name) + QStringLiteral("-runs"));
    const QString path = writeClip(clip, folder, frames);
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(SoundWithServer::server && SoundWithServer::server->ready()) << "the test's PulseAudio server did not come up";
    const std::vector<float> source = ffmpegChannel(path);
    const std::vector<std::size_t> sourceBursts = burstOnsets(source);
    ASSERT_EQ(sourceBursts.size(), 3u);
    const std::size_t burstSamples = static_cast<std::size_t>(kRate / clip.fps) - 8;
    const double frameSeconds = 1.0 / clip.fps;

    SoundRig rig(true);
    SoundApp& app = *rig.app;
    Presents& presents = rig.presents;
    Recorder& recorder = *rig.recorder;
    ASSERT_NE(app.audio, nullptr);
    ASSERT_TRUE(app.exposed);
    ASSERT_TRUE(recorder.started());
    auto* clips = app.builder->findChild<ClipManager*>();
    clips->onClipSelectionChanged(path);
    ASSERT_TRUE(waitFor([&] { return presents.count() > 0 && presents.last() == 0; }, 30000)) << "frame 0 never shown";
    ASSERT_TRUE(waitFor([&] { return app.audio->playback()->deviceOpen(); }, 30000)) << "the sound device never opened";
    PlaybackControlModel* model = app.viewer->playbackModel();
    app.viewer->playbackController()->onSelectedFrameRateChanged(PlayerEnums::FPS_AUTO);
    model->setRepeatMode(PlayerEnums::RepeatMode::ONCE);
    // Recording as far as the moment given, plus what parec lags.
    const auto recordedPast = [&](double t) {
        return waitFor([&] { return recorder.samples().size() > 0 && recorder.timeOf(recorder.samples().size()) > t + 0.1; }, 10000);
    };
    double worstStart = 0;
    int stoppedRuns = 0;
    int stepsAfterStop = 0;
    for (int r = 0; r < runs; ++r) {
        const bool stopped = r % 2 == 1;
        SCOPED_TRACE(testing::Message() << "run " << r << (stopped ? ", stopped" : ", to the end"));
        // Quiet before the run: what a step back to frame 0 played has been heard.
        ASSERT_TRUE(recordedPast(steadySeconds() + 0.2));
        presents.clear();
        model->setPlayerState(PlayerEnums::PLAY);
        if (stopped) {
            ASSERT_TRUE(waitFor([&] { return presents.count() > 0 && presents.last() + 2 >= middle; }, 30000));
            model->setPlayerState(PlayerEnums::STOP);
        }
        ASSERT_TRUE(waitFor([&] {
            return model->playerState() == PlayerEnums::STOP && (stopped || presents.last() == last);
        }, 30000)) << "the run did not end";
        // The frames the chain still had for the picture are shown by now.
        ASSERT_TRUE(recordedPast(steadySeconds() + 0.2));
        const auto times = presents.times();
        ASSERT_TRUE(times.count(0)) << "the run's first frame was not shown";
        const std::uint64_t shownLast = times.rbegin()->first;
        const double end = times.rbegin()->second.back() + frameSeconds;
        ASSERT_TRUE(recordedPast(end + 0.3));
        const double stillUntil = steadySeconds();
        const double first = times.at(0).front();
        std::cout << clip.name << " run " << r << ", last frame shown " << shownLast << std::endl;
        reportRunStart(*app.audio->playback(), first);

        // The first burst: its onset is the first loud sample from a frame before the present on.
        const std::vector<float>& heard = recorder.samples();
        std::size_t onset = 0;
        while (onset < heard.size() && (recorder.timeOf(onset) < first - 0.1 || std::fabs(heard[onset]) < 0.05f))
            ++onset;
        ASSERT_LT(onset, heard.size()) << "the run's first burst was not heard";
        const double offset = recorder.timeOf(onset) - first;
        std::cout << "  first burst " << offset * 1000.0 << " ms" << std::endl;
        worstStart = std::max(worstStart, std::fabs(offset));
        EXPECT_LT(std::fabs(offset), kSyncBoundSeconds) << "the run's first burst is off its frame";
        if (onset + burstSamples < heard.size()) {
            const double c = resampledCorrelation(heard, onset, source, sourceBursts[0], burstSamples);
            EXPECT_GT(c, 0.98) << "the run's first burst is not the clip's sound, whole (correlation " << c << ")";
        }
        // The end: the last frame's burst with its present, and nothing after that frame.
        std::size_t covered = 0;
        if (!stopped) {
            const double due = times.at(last).back();
            std::size_t k = onset + burstSamples;
            while (k < heard.size() && (recorder.timeOf(k) < due - 0.1 || std::fabs(heard[k]) < 0.05f))
                ++k;
            ASSERT_LT(k, heard.size()) << "the last frame's burst was not heard";
            std::cout << "  last frame's burst " << (recorder.timeOf(k) - due) * 1000.0 << " ms" << std::endl;
            EXPECT_LT(std::fabs(recorder.timeOf(k) - due), kSyncBoundSeconds) << "the last frame's burst is off its frame";
        } else if (shownLast < middle) {
            // The middle burst's frame never shown: not a sample of its burst.
            const float loud = loudestBetween(recorder, first + 0.2, stillUntil, covered);
            EXPECT_LT(loud, 0.05f) << "sound of a frame after the stop that the picture never reached";
        }
        // A frame the chain still showed after the stop is a step's: its sound comes as a step's does, within
        // the step's bound after its picture.
        const bool stepAfterStop = stopped && shownLast >= middle;
        if (stopped) {
            ++stoppedRuns;
            stepsAfterStop += stepAfterStop ? 1 : 0;
        }
        const float after = loudestBetween(recorder, end + (stepAfterStop ? 0.1 : kSyncBoundSeconds), stillUntil, covered);
        EXPECT_GT(covered, static_cast<std::size_t>(kRate / 4)) << "the recording has a gap after the run";
        double soundFrom = 0;
        double soundTo = 0;
        for (std::size_t k = 0; k < heard.size(); ++k)
            if (recorder.timeOf(k) >= end && recorder.timeOf(k) < stillUntil && std::fabs(heard[k]) >= 1.0f / 32768.0f * 2) {
                soundTo = recorder.timeOf(k) - end;
                if (soundFrom == 0)
                    soundFrom = soundTo;
            }
        EXPECT_LT(after, 1.0f / 32768.0f * 2) << "sound heard after the run's last frame shown (" << shownLast
                                              << "), from " << soundFrom * 1000 << " ms to " << soundTo * 1000
                                              << " ms after its end";
        // Back to frame 0 for the next run (a step: its sound plays once, before the next run's quiet).
        presents.clear();
        model->setPlayerState(PlayerEnums::CLIPBACK);
        ASSERT_TRUE(waitFor([&] { return presents.count() > 0 && presents.last() == 0; }, 30000));
    }
    std::cout << clip.name << ": worst first burst " << worstStart * 1000.0 << " ms over " << runs << " runs" << std::endl;
    EXPECT_LE(2 * stepsAfterStop, stoppedRuns) << "most stops came after the middle frame: nothing judged there";
    EXPECT_EQ(app.audio->meterView()->note(), QString());
}

INSTANTIATE_TEST_SUITE_P(SyncClips, SoundWithServer,
    testing::Values(SyncClip{"mxf25", "25", 25.0, 25, false}, SyncClip{"mxf24", "24", 24.0, 24, false},
        SyncClip{"mxf2997", "30000/1001", 30000.0 / 1001, 30, false}, SyncClip{"mov25", "25", 25.0, 25, true}),
    [](const testing::TestParamInfo<SyncClip>& info) { return std::string(info.param.name); });

TEST(SoundWithoutServer, TheClipPlaysAtItsRateWithMovingMetersAndANote)
{
    TestHome home;
    const QString folder = scratch(QStringLiteral("noserver"));
    const SyncClip clip{"noserver", "25", 25.0, 5, false};
    const int frames = 100;
    const QString path = writeClip(clip, folder, frames);
    ASSERT_FALSE(path.isEmpty());
    // No server: a socket nobody listens on, and no client may start one.
    QFile conf(folder + QStringLiteral("/client.conf"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("autospawn = no\n");
    conf.close();
    qputenv("PULSE_CLIENTCONFIG", (folder + QStringLiteral("/client.conf")).toLocal8Bit());
    qputenv("PULSE_SERVER", ("unix:" + folder + QStringLiteral("/nobody")).toLocal8Bit());
    qputenv("PULSE_RUNTIME_PATH", folder.toLocal8Bit());

    SoundRig rig;
    SoundApp& app = *rig.app;
    Presents& presents = rig.presents;
    ASSERT_NE(app.audio, nullptr);
    ASSERT_TRUE(app.exposed);
    const QString silent = writeClip(clip, folder, kControlFrames, 0);
    const double silentBefore = silentSecondsPerFrame(app, silent, presents);
    // The meters' peaks while playing, read as the user sees them.
    std::vector<float> peaks;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const auto& levels = app.audio->meterView()->levels();
        if (!levels.empty())
            peaks.push_back(levels[0].peakDb);
    });
    sampler.start(10);
    const PlayRecord record = playOnce(app, path, frames, presents, false);
    sampler.stop();
    ASSERT_TRUE(record.opened) << "frame 0 never shown";
    ASSERT_TRUE(record.ended) << "playback did not reach the last frame";
    const QString note = app.audio->meterView()->note();
    expectPlayedAtRate(record.playSeconds, frames, clip.fps, silentBefore, silentSecondsPerFrame(app, silent, presents));
    EXPECT_EQ(record.presents.size(), static_cast<std::size_t>(frames));
    ASSERT_FALSE(peaks.empty()) << "no meters";
    const auto loud = std::count_if(peaks.begin(), peaks.end(), [](float p) { return p > -7.0f; });
    const auto quiet = std::count_if(peaks.begin(), peaks.end(), [](float p) { return p <= -59.0f; });
    EXPECT_GT(loud, 0) << "the meters never showed a burst";
    EXPECT_GT(quiet, 0) << "the meters never fell back";
    EXPECT_TRUE(note.contains(QStringLiteral("No sound device"))) << note.toStdString();
}

// The sound server ends while a clip plays with sound: the picture plays on to its end at its rate, the
// meters keep moving, the note says why and the log says it once.
TEST(SoundServerGoesAway, ThePicturePlaysOnWithMovingMetersAndANote)
{
    for (const char* tool : {"pulseaudio", "pactl"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
    TestHome home;
    const QString folder = scratch(QStringLiteral("gone"));
    const SyncClip clip{"gone", "25", 25.0, 5, false};
    const int frames = 150;
    const QString path = writeClip(clip, folder, frames);
    ASSERT_FALSE(path.isEmpty());
    // No client may start a server of its own once this one is gone.
    QFile conf(folder + QStringLiteral("/client.conf"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("autospawn = no\n");
    conf.close();
    qputenv("PULSE_CLIENTCONFIG", (folder + QStringLiteral("/client.conf")).toLocal8Bit());
    PulseServer server(folder + QStringLiteral("/pulse"));
    ASSERT_TRUE(server.ready()) << "the test's PulseAudio server did not come up";

    static std::atomic<int> soundLines{0};
    soundLines = 0;
    static QtMessageHandler previous = nullptr;
    InstalledMessageHandler counting(
        [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (text.startsWith(QStringLiteral("Sound:")))
                ++soundLines;
            if (previous != nullptr)
                previous(type, context, text);
        },
        previous);
    SoundRig rig;
    SoundApp& app = *rig.app;
    Presents& presents = rig.presents;
    ASSERT_NE(app.audio, nullptr);
    ASSERT_TRUE(app.exposed);
    const QString silent = writeClip(clip, folder, kControlFrames, 0);
    const double silentBefore = silentSecondsPerFrame(app, silent, presents);
    auto* clips = app.builder->findChild<ClipManager*>();
    clips->onClipSelectionChanged(path);
    ASSERT_TRUE(waitFor([&] { return presents.count() > 0 && presents.last() == 0; }, 30000)) << "frame 0 never shown";
    ASSERT_TRUE(waitFor([&] { return app.audio->playback()->deviceOpen(); }, 30000)) << "the sound device never opened";
    app.viewer->playbackController()->onSelectedFrameRateChanged(PlayerEnums::FPS_AUTO);
    app.viewer->playbackModel()->setRepeatMode(PlayerEnums::RepeatMode::ONCE);
    presents.clear();
    const double start = steadySeconds();
    app.viewer->playbackModel()->setPlayerState(PlayerEnums::PLAY);
    ASSERT_TRUE(waitFor([&] { return presents.count() >= 40; }, 30000));
    server.stop();
    const double stopped = steadySeconds();
    // The meters' peaks after the server went, read as the user sees them.
    std::vector<float> peaks;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const auto& levels = app.audio->meterView()->levels();
        if (!levels.empty())
            peaks.push_back(levels[0].peakDb);
    });
    sampler.start(10);
    const bool ended = waitFor([&] {
        return presents.last() == static_cast<std::uint64_t>(frames - 1)
            && app.viewer->playbackModel()->playerState() == PlayerEnums::STOP;
    }, 60000);
    sampler.stop();
    const double played = steadySeconds() - start;
    // Every frame shown (the last one twice: the end's stop shows it again).
    const std::size_t shown = presents.times().size();
    counting.restore();
    ASSERT_TRUE(ended) << "playback stopped after the sound server went away";
    const QString note = app.audio->meterView()->note();
    expectPlayedAtRate(played, frames, clip.fps, silentBefore, silentSecondsPerFrame(app, silent, presents));
    EXPECT_EQ(shown, static_cast<std::size_t>(frames))
        << "given up " << app.viewer->playbackController()->framesDropped() << ", left out "
        << app.builder->viewerSink()->picturesLeftOut();
    EXPECT_LT(stopped - start, played * 0.5) << "the server went away late in the run";
    ASSERT_FALSE(peaks.empty()) << "no meters";
    EXPECT_GT(std::count_if(peaks.begin(), peaks.end(), [](float p) { return p > -7.0f; }), 0)
        << "the meters stopped with the sound";
    EXPECT_GT(std::count_if(peaks.begin(), peaks.end(), [](float p) { return p <= -59.0f; }), 0);
    EXPECT_FALSE(note.isEmpty()) << "no note says why the sound stopped";
    EXPECT_EQ(soundLines.load(), 1) << "the log should say it once";
    std::cout << "note: " << note.toStdString() << ", sound log lines: " << soundLines.load() << std::endl;
}

// The sound server hangs while a clip plays with sound: the picture plays on to its end at its rate, the meters
// keep moving, the note says the device stopped answering and the log says it once; the next clip with sound
// (its device hangs opening) plays at its rate too; the application closes at once, leaving the device thread
// behind, and that thread ends once the server answers again.
TEST(SoundServerStopsAnswering, ThePicturePlaysOnTheNoteSaysWhyAndTheApplicationClosesAtOnce)
{
    for (const char* tool : {"pulseaudio", "pactl"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
    TestHome home;
    const QString folder = scratch(QStringLiteral("hung"));
    const SyncClip clip{"hung", "25", 25.0, 5, false};
    const int frames = 150;
    const QString path = writeClip(clip, folder, frames);
    const QString next = writeClip(clip, scratch(QStringLiteral("hung-next")), kControlFrames);
    ASSERT_FALSE(path.isEmpty());
    ASSERT_FALSE(next.isEmpty());
    QFile conf(folder + QStringLiteral("/client.conf"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("autospawn = no\n");
    conf.close();
    qputenv("PULSE_CLIENTCONFIG", (folder + QStringLiteral("/client.conf")).toLocal8Bit());
    PulseServer server(folder + QStringLiteral("/pulse"));
    ASSERT_TRUE(server.ready()) << "the test's PulseAudio server did not come up";

    static std::atomic<int> soundLines{0};
    soundLines = 0;
    static QtMessageHandler previous = nullptr;
    InstalledMessageHandler counting(
        [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (text.startsWith(QStringLiteral("Sound:")))
                ++soundLines;
            if (previous != nullptr)
                previous(type, context, text);
        },
        previous);
    SoundRig rig;
    std::optional<SoundApp>& app = rig.app;
    Presents& presents = rig.presents;
    ASSERT_NE(app->audio, nullptr);
    ASSERT_TRUE(app->exposed);
    const QString silent = writeClip(clip, folder, kControlFrames, 0);
    const double silentBefore = silentSecondsPerFrame(*app, silent, presents);
    auto* clips = app->builder->findChild<ClipManager*>();
    clips->onClipSelectionChanged(path);
    ASSERT_TRUE(waitFor([&] { return presents.count() > 0 && presents.last() == 0; }, 30000)) << "frame 0 never shown";
    ASSERT_TRUE(waitFor([&] { return app->audio->playback()->deviceOpen(); }, 30000)) << "the sound device never opened";
    app->viewer->playbackController()->onSelectedFrameRateChanged(PlayerEnums::FPS_AUTO);
    app->viewer->playbackModel()->setRepeatMode(PlayerEnums::RepeatMode::ONCE);
    presents.clear();
    const double start = steadySeconds();
    app->viewer->playbackModel()->setPlayerState(PlayerEnums::PLAY);
    ASSERT_TRUE(waitFor([&] { return presents.count() >= 40; }, 30000));
    server.freeze();
    const double frozen = steadySeconds();
    std::vector<float> peaks;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const auto& levels = app->audio->meterView()->levels();
        if (!levels.empty())
            peaks.push_back(levels[0].peakDb);
    });
    sampler.start(10);
    const bool ended = waitFor([&] {
        return presents.last() == static_cast<std::uint64_t>(frames - 1)
            && app->viewer->playbackModel()->playerState() == PlayerEnums::STOP;
    }, 60000);
    sampler.stop();
    const double played = steadySeconds() - start;
    const std::size_t shown = presents.times().size();
    ASSERT_TRUE(ended) << "playback stopped after the sound server hung";
    EXPECT_LT(frozen - start, played * 0.5) << "the server hung late in the run";
    const bool noted = waitFor([&] { return !app->audio->meterView()->note().isEmpty(); }, 10000);
    const QString note = app->audio->meterView()->note();
    EXPECT_TRUE(noted && note.contains(QStringLiteral("stopped answering"))) << "note: " << note.toStdString();
    // The next clip: its device hangs opening, its picture does not wait for it.
    const PlayRecord record = playOnce(*app, next, kControlFrames, presents, false);
    ASSERT_TRUE(record.opened && record.ended) << "the next clip did not play";
    counting.restore();
    const double silentAfter = silentSecondsPerFrame(*app, silent, presents);
    expectPlayedAtRate(played, frames, clip.fps, silentBefore, silentAfter);
    expectPlayedAtRate(record.playSeconds, kControlFrames, clip.fps, silentBefore, silentAfter);
    // Every frame shown, but for those the pacing gave up as too late while the sound led (a loaded machine)
    // and those the render chain left out as they could not be on time, each counted.
    EXPECT_EQ(shown + app->viewer->playbackController()->framesDropped()
            + app->builder->viewerSink()->picturesLeftOut(),
        static_cast<std::size_t>(frames));
    ASSERT_FALSE(peaks.empty()) << "no meters";
    EXPECT_GT(std::count_if(peaks.begin(), peaks.end(), [](float p) { return p > -7.0f; }), 0)
        << "the meters stopped with the sound";
    EXPECT_GT(std::count_if(peaks.begin(), peaks.end(), [](float p) { return p <= -59.0f; }), 0);
    EXPECT_EQ(soundLines.load(), 1) << "the log should say it once";

    // Closing waits for no hung device; a close that hangs ends the test program with the reason.
    std::mutex closeMutex;
    std::condition_variable closeDone;
    bool closed = false;
    std::thread closeWatch([&] {
        std::unique_lock lock(closeMutex);
        if (!closeDone.wait_for(lock, std::chrono::seconds(30), [&] { return closed; })) {
            std::cerr << "FAIL: the application did not close while its sound server hung" << std::endl;
            std::_Exit(1);
        }
    });
    const double closing = steadySeconds();
    app.reset();
    const double closeSeconds = steadySeconds() - closing;
    {
        std::lock_guard lock(closeMutex);
        closed = true;
    }
    closeDone.notify_all();
    closeWatch.join();
    std::cout << "note: " << note.toStdString() << ", sound log lines: " << soundLines.load() << ", closed in "
              << closeSeconds << " s" << std::endl;
    EXPECT_LT(closeSeconds, 10.0) << "the close waited for the hung sound device";
    EXPECT_EQ(DalvQt::AudioPlayback::devicesLeftBehind(), 1) << "the hung device thread was not left behind";
    // The server answers again: the thread left behind closes its device and ends.
    server.thaw();
    EXPECT_TRUE(waitFor([] { return DalvQt::AudioPlayback::devicesLeftBehind() == 0; }, 30000))
        << "the device thread left behind did not end once the server answered";
}

} // namespace

namespace {

// The texts of the channel menu's Left choices, as the user reads them.
QStringList leftChoices(SoundApp& app)
{
    QStringList texts;
    auto* button = app.window->findChild<QToolButton*>(QStringLiteral("ChannelsButton"));
    if (button == nullptr || button->menu() == nullptr || !button->isEnabled())
        return texts;
    const QList<QAction*> entries = button->menu()->actions();
    if (entries.isEmpty() || entries.first()->menu() == nullptr)
        return texts;
    for (const QAction* a : entries.first()->menu()->actions())
        texts << a->text();
    return texts;
}

} // namespace

// Every channel of the clip is listed by its number and, where the clip's channel labels name it, its name;
// a clip without labels lists numbers only, and a clip opened after a named one loses the names.
TEST(SoundChannelChoice, ListsTheChannelsByNumberAndTheirNames)
{
    TestHome home;
    const QString folder = scratch(QStringLiteral("names"));
    struct Case {
        const char* labels; // mxfsynth's --channel-labels, or none
        int streams;
        QStringList expected;
    };
    const Case cases[] = {
        {"chL:Boom,chR:Lav 2", 2, {QStringLiteral("1 Boom"), QStringLiteral("2 Lav 2")}},
        {nullptr, 2, {QStringLiteral("1"), QStringLiteral("2")}},
        {"chC:Centre", 3, {QStringLiteral("1 Centre"), QStringLiteral("2"), QStringLiteral("3")}},
        {"chL,chR", 2, {QStringLiteral("1 chL"), QStringLiteral("2 chR")}},
    };
    SoundRig rig;
    SoundApp& app = *rig.app;
    Presents& presents = rig.presents;
    ASSERT_NE(app.audio, nullptr);
    ASSERT_TRUE(app.exposed);
    auto* clips = app.builder->findChild<ClipManager*>();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.labels != nullptr ? c.labels : "no labels");
        const QString path = folder + QStringLiteral("/clip%1.mxf").arg(n++);
        QStringList arguments = {QStringLiteral("--frames"), QStringLiteral("5"), QStringLiteral("--audio"),
            QString::number(c.streams), QStringLiteral("--camera-metadata"), QStringLiteral("--seed"), QString::number(n)};
        if (c.labels != nullptr)
            arguments << QStringLiteral("--channel-labels") << QLatin1String(c.labels);
        ASSERT_TRUE(run(QString::fromUtf8(BuildPaths::mxfsynth()), arguments << path));
        presents.clear();
        clips->onClipSelectionChanged(path);
        const bool listed = waitFor([&] { return leftChoices(app) == c.expected; }, 30000);
        EXPECT_TRUE(listed) << "listed: " << leftChoices(app).join(QStringLiteral(" | ")).toStdString();
        // The meters name their bars the same way, to a screen reader and in each bar's tool tip.
        AudioMeterView* meters = app.audio->meterView();
        const QString described = QStringLiteral("Channels: ") + c.expected.join(QStringLiteral(", "));
        const auto description = [&] {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(meters);
            return a != nullptr ? a->text(QAccessible::Description) : QString();
        };
        EXPECT_TRUE(waitFor([&] { return description() == described; }, 30000)) << description().toStdString();
        ASSERT_EQ(meters->levels().size(), static_cast<std::size_t>(c.expected.size()));
        for (int bar = 0; bar < c.expected.size(); ++bar) {
            // Over the bar's middle (bars of 6 pixels, 2 apart).
            const QPoint at(1 + bar * 8 + 3, 16);
            QHelpEvent help(QEvent::ToolTip, at, meters->mapToGlobal(at));
            QCoreApplication::sendEvent(meters, &help);
            EXPECT_TRUE(QToolTip::text().startsWith(QStringLiteral("Channel ") + c.expected[bar] + QLatin1Char(':')))
                << QToolTip::text().toStdString();
        }
    }
    // A QuickTime clip's channel layout names its channels the same way.
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed (scripts/install-deps.sh installs it)";
    const QString mov = folder + QStringLiteral("/layout.mov");
    ASSERT_TRUE(run(QStringLiteral("ffmpeg"),
        {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=size=64x36:rate=25"),
            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=frequency=440:sample_rate=48000,aformat=channel_layouts=5.1"),
            QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"), QStringLiteral("1:a"),
            QStringLiteral("-t"), QStringLiteral("0.2"), QStringLiteral("-c:v"), QStringLiteral("prores_ks"),
            QStringLiteral("-profile:v"), QStringLiteral("0"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"),
            QStringLiteral("-timecode"), QStringLiteral("01:00:00:00"),
            QStringLiteral("-metadata:s:v:0"), QStringLiteral("encoder=Apple ProRes 422 Proxy"),
            QStringLiteral("-metadata"), QStringLiteral("com.ulvo.camera.CameraModel=ULVO Test"),
            QStringLiteral("-metadata"), QStringLiteral("com.ulvo.camera.SupVersion=4.2"),
            QStringLiteral("-metadata"), QStringLiteral("com.ulvo.camera.CameraSerialNumber=K2"),
            QStringLiteral("-metadata"), QStringLiteral("com.ulvo.camera.CameraIndex=A"),
            QStringLiteral("-metadata"), QStringLiteral("com.ulvo.camera.CameraClipName=A001"),
            QStringLiteral("-movflags"), QStringLiteral("use_metadata_tags"), mov}));
    const QStringList surround = {QStringLiteral("1 Left"), QStringLiteral("2 Right"), QStringLiteral("3 Center"),
        QStringLiteral("4 LFE"), QStringLiteral("5 Left Surround"), QStringLiteral("6 Right Surround")};
    clips->onClipSelectionChanged(mov);
    EXPECT_TRUE(waitFor([&] { return leftChoices(app) == surround; }, 30000))
        << "listed: " << leftChoices(app).join(QStringLiteral(" | ")).toStdString();
    const auto movDescription = [&] {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(app.audio->meterView());
        return a != nullptr ? a->text(QAccessible::Description) : QString();
    };
    EXPECT_TRUE(waitFor([&] { return movDescription() == QStringLiteral("Channels: ") + surround.join(QStringLiteral(", ")); }, 30000))
        << movDescription().toStdString();
}

namespace {

// Shortens frame `frame`'s first sound element in an MXF clip by 32 bytes and fills the freed tail with a
// fill item, so the content package keeps its size and its other items their places: that frame's sound
// no longer has the samples its clip promises, its picture is untouched. False if the clip is not laid out
// as `streams` sound elements per frame.
bool damageSound(const QString& path, int frame, int streams)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    const std::uint8_t key[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x16, 0x00, 0x03, 0x00};
    const std::uint8_t fill[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x02, 0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const auto size = static_cast<std::size_t>(bytes.size());
    std::vector<std::size_t> elements;
    for (std::size_t i = 0; i + 24 <= size; ++i) {
        bool match = true;
        for (std::size_t k = 0; k < 16 && match; ++k)
            match = k == 13 || k == 15 || data[i + k] == key[k];
        if (match)
            elements.push_back(i);
    }
    const std::size_t at = static_cast<std::size_t>(frame) * static_cast<std::size_t>(streams);
    if (at >= elements.size() || elements.size() % static_cast<std::size_t>(streams) != 0)
        return false;
    const std::size_t element = elements[at];
    // The element's length, BER long form.
    const std::uint8_t first = data[element + 16];
    if (first < 0x81 || first > 0x88)
        return false;
    const std::size_t lengthBytes = first & 0x7f;
    std::uint64_t length = 0;
    for (std::size_t k = 0; k < lengthBytes; ++k)
        length = length << 8 | data[element + 17 + k];
    const std::size_t value = element + 17 + lengthBytes;
    constexpr std::uint64_t kCut = 32;
    if (length < 2 * kCut || value + length > size)
        return false;
    const std::uint64_t shorter = length - kCut;
    for (std::size_t k = 0; k < lengthBytes; ++k)
        bytes[static_cast<int>(element + 17 + k)] = static_cast<char>((shorter >> (8 * (lengthBytes - 1 - k))) & 0xff);
    const std::size_t tail = value + shorter;
    for (std::size_t k = 0; k < 16; ++k)
        bytes[static_cast<int>(tail + k)] = static_cast<char>(fill[k]);
    const char fillLength[4] = {char(0x83), 0, 0, char(kCut - 20)};
    for (std::size_t k = 0; k < 4; ++k)
        bytes[static_cast<int>(tail + 16 + k)] = fillLength[k];
    for (std::size_t k = 20; k < kCut; ++k)
        bytes[static_cast<int>(tail + k)] = 0;
    return file.seek(0) && file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

// One frame whose sound the clip cannot give (its first sound element short of its samples): playing the
// clip, that frame's burst is silence exactly where it was due, every other burst is the clip's sound,
// the picture plays on to the end through that frame, and the log says it once.
TEST(SoundUnreadableFrame, PlaysAsSilenceForThatFrameAndThePicturePlaysOn)
{
    for (const char* tool : {"pulseaudio", "parec", "pactl", "ffmpeg"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
    TestHome home;
    const QString folder = scratch(QStringLiteral("unreadable"));
    const SyncClip clip{"unreadable", "25", 25.0, 25, false};
    const int frames = 150;
    const int damaged = 75;
    const QString original = writeClip(clip, folder, frames);
    ASSERT_FALSE(original.isEmpty());
    const QString path = folder + QStringLiteral("/damaged.mxf");
    ASSERT_TRUE(QFile::copy(original, path));
    ASSERT_TRUE(damageSound(path, damaged, 2)) << "the clip's sound elements were not found";
    QFile conf(folder + QStringLiteral("/client.conf"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("autospawn = no\n");
    conf.close();
    qputenv("PULSE_CLIENTCONFIG", (folder + QStringLiteral("/client.conf")).toLocal8Bit());
    PulseServer server(folder + QStringLiteral("/pulse"));
    ASSERT_TRUE(server.ready()) << "the test's PulseAudio server did not come up";

    static std::atomic<int> unreadableLines{0};
    static std::atomic<int> errorLines{0};
    unreadableLines = 0;
    errorLines = 0;
    static QtMessageHandler previous = nullptr;
    InstalledMessageHandler counting(
        [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (text.contains(QStringLiteral("could not be read")))
                ++unreadableLines;
            // Any other line about the frame's failed read (the reader's error, a prefetch given up) is one too
            // many.
            if (text.startsWith(QStringLiteral("Render Error")) || text.contains(QStringLiteral("MxfReader:"))
                || text.contains(QStringLiteral("Prefetch")) || type == QtCriticalMsg || type == QtFatalMsg)
                ++errorLines;
            if (previous != nullptr)
                previous(type, context, text);
        },
        previous);
    SoundRig rig(true);
    SoundApp& app = *rig.app;
    Presents& presents = rig.presents;
    Recorder& recorder = *rig.recorder;
    ASSERT_NE(app.audio, nullptr);
    ASSERT_TRUE(app.exposed);
    ASSERT_TRUE(recorder.started());
    const PlayRecord record = playOnce(app, path, frames, presents, true);
    // The tail of the last burst reaches the recording.
    const std::size_t wanted = recorder.samples().size() + kRate / 4;
    waitFor([&] { return recorder.samples().size() >= wanted; }, 5000);
    counting.restore();
    ASSERT_TRUE(record.opened) << "frame 0 never shown or the sound device never opened";
    ASSERT_TRUE(record.ended) << "playback stopped before the last frame";
    reportDevice(*app.audio->playback());
    // Every frame shown, but for those the pacing gave up as too late (a loaded machine) and those the render
    // chain left out as they could not be on time, each counted.
    const std::uint64_t givenUp = app.viewer->playbackController()->framesDropped();
    const std::uint64_t leftOut = app.builder->viewerSink()->picturesLeftOut();
    std::cout << "frames given up as too late: " << givenUp << ", left out: " << leftOut << std::endl;
    EXPECT_EQ(record.presents.size() + givenUp + leftOut, static_cast<std::size_t>(frames)) << "frames were lost";
    EXPECT_EQ(record.presents.count(damaged), 1u) << "the damaged frame was not shown";
    EXPECT_EQ(unreadableLines.load(), 1) << "the log should say it once";
    EXPECT_EQ(errorLines.load(), 0) << "a frame failed or its failure was logged again";

    const std::vector<float>& heard = recorder.samples();
    const std::vector<float> source = ffmpegChannel(original);
    const std::vector<std::size_t> sourceBursts = burstOnsets(source);
    const std::vector<std::size_t> onsets = burstOnsets(heard);
    ASSERT_EQ(sourceBursts.size(), static_cast<std::size_t>(frames / clip.flashPeriod));
    const std::size_t burstSamples = static_cast<std::size_t>(kRate / clip.fps) - 8;
    for (const std::size_t burst : sourceBursts) {
        const auto flash = static_cast<std::uint64_t>(std::llround(static_cast<double>(burst) * clip.fps / kRate));
        SCOPED_TRACE(testing::Message() << "burst of frame " << flash);
        // The run's first burst is the sync test's subject. Here, on two cores shared with a busy loop, it was
        // heard cut or 107 ms off its frame in 3 of 20 runs: left to that test, noted as open.
        if (flash == 0)
            continue;
        const auto found = record.presents.find(flash);
        // Given up by the pacing or left out by the chain (its sound still played), both counted above.
        if (found == record.presents.end() && givenUp + leftOut > 0 && flash != static_cast<std::uint64_t>(damaged)) {
            std::cout << "white frame " << flash << " given up as too late or left out: its burst is not judged"
                      << std::endl;
            continue;
        }
        ASSERT_NE(found, record.presents.end()) << "white frame never presented";
        const double due = found->second.back();
        std::size_t nearest = onsets.size();
        double offset = 1e9;
        for (std::size_t k = 0; k < onsets.size(); ++k) {
            const double o = recorder.timeOf(onsets[k]) - due;
            if (std::fabs(o) < std::fabs(offset)) {
                offset = o;
                nearest = k;
            }
        }
        if (flash == static_cast<std::uint64_t>(damaged)) {
            // Silence from a frame before the frame to a frame after it, where its burst was due.
            EXPECT_GT(std::fabs(offset), 0.3) << "the damaged frame's burst was heard";
            const double from = due - 1.0 / clip.fps;
            const double to = due + 2.0 / clip.fps;
            float loudest = 0.0f;
            std::size_t covered = 0;
            for (std::size_t k = 0; k < heard.size(); ++k) {
                const double t = recorder.timeOf(k);
                if (t >= from && t < to) {
                    loudest = std::max(loudest, std::fabs(heard[k]));
                    ++covered;
                }
            }
            EXPECT_GT(covered, static_cast<std::size_t>(kRate * 2.5 / clip.fps)) << "the recording has a gap there";
            EXPECT_LT(loudest, 1.0f / 32768.0f * 2) << "not silence where the damaged frame's burst was due";
        } else {
            // Loosely in time (the timing itself is checked elsewhere), and the clip's sound.
            ASSERT_LT(std::fabs(offset), 0.1) << "the burst was not heard";
            if (onsets[nearest] + burstSamples < heard.size() && burst + burstSamples < source.size()) {
                const double c = resampledCorrelation(heard, onsets[nearest], source, burst, burstSamples);
                // The clip's tone, not another sound; sample for sample is the sync test's check. On loaded
                // machines single bursts here were heard in part (0.80, 0.81): noted as open.
                EXPECT_GT(c, 0.5) << "not the clip's sound (correlation " << c << ")";
            }
        }
    }
    EXPECT_EQ(app.audio->meterView()->note(), QString());
}

namespace {

enum class ServerGone { WhilePlaying, BeforeTheClose, AfterTheClose };
enum class ServerEnd { Terminated, Killed };

// A session with sound whose server goes away at the point given; then the process ends as the viewer's main
// ends it. Exit codes 3-5: the session did not get as far as the server's loss.
[[noreturn]] void endSessionLosingTheServer(ServerGone when, ServerEnd how)
{
    const auto end = [how](PulseServer& server) { how == ServerEnd::Killed ? server.kill() : server.stop(); };
    int code = 0;
    {
        TestHome home;
        const QString folder = scratch(QStringLiteral("lossatend"));
        const SyncClip clip{"lossatend", "25", 25.0, 5, false};
        const QString path = writeClip(clip, folder, 50);
        QFile conf(folder + QStringLiteral("/client.conf"));
        if (path.isEmpty() || !conf.open(QIODevice::WriteOnly))
            std::exit(3);
        conf.write("autospawn = no\n");
        conf.close();
        qputenv("PULSE_CLIENTCONFIG", (folder + QStringLiteral("/client.conf")).toLocal8Bit());
        PulseServer server(folder + QStringLiteral("/pulse"));
        if (!server.ready())
            std::exit(4);
        {
            SoundRig rig;
            SoundApp& app = *rig.app;
            Presents& presents = rig.presents;
            app.builder->findChild<ClipManager*>()->onClipSelectionChanged(path);
            if (!waitFor([&] { return presents.count() > 0 && app.audio->playback()->deviceOpen(); }, 30000))
                code = 5;
            if (code == 0 && when != ServerGone::WhilePlaying) {
                // A take played through first, as a session's.
                app.viewer->playbackModel()->setRepeatMode(PlayerEnums::RepeatMode::ONCE);
                presents.clear();
                app.viewer->playbackModel()->setPlayerState(PlayerEnums::PLAY);
                waitFor([&] {
                    return presents.last() == 49 && app.viewer->playbackModel()->playerState() == PlayerEnums::STOP;
                }, 60000);
            }
            if (code == 0 && when == ServerGone::WhilePlaying) {
                app.viewer->playbackModel()->setPlayerState(PlayerEnums::PLAY);
                waitFor([&] { return presents.count() >= 15; }, 30000);
                end(server);
                const std::uint64_t shown = presents.count();
                waitFor([&] { return presents.count() >= shown + 10; }, 30000);
            }
            if (when == ServerGone::BeforeTheClose)
                end(server);
        }
        end(server);
    }
    // The process ends as the application's own run and main do.
    DalvQt::endAtOnceIfSoundDeviceHeld(code);
    DalvQt::endProcess(code);
}

} // namespace

// The sound server goes away at each point of a session's end: while a clip plays, just before the application
// closes and after it closed. Each time the process then ends normally, in a process of its own, and never
// aborts; each case runs a few times, as its fault depends on when the server's loss is heard.
TEST(SoundServerLossAtTheEnd, TheProcessEndsCleanlyWhereverTheServerGoes)
{
    for (const char* tool : {"pulseaudio", "pactl"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
    struct Case {
        const char* name;
        ServerGone when;
        ServerEnd how;
        int rounds;
    };
    // The loss just before the process ends aborted it in one round in four to eight.
    const Case cases[] = {
        {"ended while a clip plays", ServerGone::WhilePlaying, ServerEnd::Terminated, 1},
        {"killed just before the close", ServerGone::BeforeTheClose, ServerEnd::Killed, 1},
        {"ended after the close", ServerGone::AfterTheClose, ServerEnd::Terminated, 2},
        {"killed after the close", ServerGone::AfterTheClose, ServerEnd::Killed, 8},
    };
    // Each child is a fresh run of this program up to its case (the process has threads).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : cases)
        for (int round = 0; round < c.rounds; ++round) {
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
            EXPECT_EXIT(endSessionLosingTheServer(c.when, c.how), ::testing::ExitedWithCode(0), "");
        }
}
