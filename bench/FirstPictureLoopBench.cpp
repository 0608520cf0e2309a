// The whole application looping a clip at 24 fps in its viewer (run under
// xvfb-run -a -s "-screen 0 1920x1200x24" with VK_ICD_FILENAMES naming lavapipe):
// - BM_Loop24: 24 fps clips of mxfsynth: 3840 x 2160 ProRes 422 HQ and a 4K Vrx clip in proxy mode, each
//   with the Metadata dock shown and hidden; then with the dock hidden ProRes 422 HQ at 1920 x 1080 and
//   ULVORAW, Vrx and ULVOCORE at 4096 x 2160 and 1920 x 1080 at the default full quality (a clip the
//   viewer cannot open is skipped with "the clip did not open"). After one warm-up pass the next frames (1,000 unless
//   DALV_BENCH_LOOP_FRAMES says otherwise) are counted: from the times they were presented (stamped on the
//   render chain's output thread when the viewer sink reports them displayed) late frames (interval over
//   1.5 periods) per 1,000, interval mean, standard deviation and maximum, frames shown per second; the
//   draw of each frame (upload, draw and present, from the sink's announcement after the pacing to its
//   report) mean and maximum; the frame numbers against the loop's sequence (skips and repeats) and the frames the
//   pacing gave up as too late (frames_dropped) and those the render chain left out undecoded, their pictures
//   unable to be on time (pictures_left_out); the clip's time the presents went through over the wall time
//   (clip_time_of_wall: 1 at the clip's rate, below 1 when the clip, with sound the sound heard, fell behind;
//   clip_time_of_wall_in_runs the same without the loop's turns); the GUI
//   thread's lag (from a frame's present to its arrival on the GUI thread) mean and maximum; the GUI
//   thread's busy time per frame split into upload and draw (the viewer sink's draws on the GUI thread),
//   metadata refresh (the metadata manager's per-frame slot) and the rest, and the metadata refresh of one
//   frame timed on its own.
//   Also the longest event-loop pass of the GUI thread (printed with its receiver's class, the event type, the
//   time of it on a core and waiting for one, the rest it was blocked, and the widgets it painted) and the
//   passes over 16 ms (DALV_BENCH_LOG_PASSES_MS=N prints every pass over N ms the same way), the GUI
//   thread's and the whole process's CPU time
//   per frame (with its share in the kernel and the pages faulted in per frame: fresh memory costs both), the time the GUI thread waited on a run queue for a core per frame (the kernel's schedstat)
//   and the cores the process used (CPU time over wall time). Upload and draw count only what runs on the
//   GUI thread: while a clip plays the viewer sink draws on the render chain's output thread.
//   Goal: late frames per 1,000 at most mpv's (aim 0); metadata refresh at most 0.05 of the period; no
//   extra late frames with the dock shown. Upload and draw alone are app_viewer_bench's BM_WrapperRender.
// - BM_LoopFeatures: a feature switched off and on in turns A B B A (turn 0 and 3 off, 1 and 2 on) in one run,
//   on 4K ProRes 422 HQ, ULVORAW and Vrx clips (the scopes also on 1080p ProRes and ULVORAW) that carry two
//   frame lines and two sound streams, counted as
//   BM_Loop24 counts: feature 0 the Scopes dock open with its four panes (waveform, parade, histogram,
//   vectorscope) on the Display source, 1 the same on the Log source (ULVORAW and Vrx), 2 frame lines, the
//   info overlay, false colour and a pinned pixel probe at the picture's centre, 3 sound on (to the null sink
//   of a PulseAudio server the program starts itself, as the sound tests do; without pulseaudio the turns run
//   with no server and say so) against muted, 4 a 33-point .cube (a cross-talk and an S-curve the bench writes)
//   dropped on the colour panel's CMT area (ULVORAW and Vrx); sound_device is the share of the playing time
//   the device played. Sound is muted in
//   every other turn. With the dock open the scopes' results per second while playing are counted too
//   (scopes_updates_per_s), and how much of what it is to measure it did (scopes_measured_of_wanted: its
//   updates over the frames shown a second, or over 10 where more were shown; 1 when it kept up), and in every
//   turn the false-colour pictures drawn and the probe's readings per second (false_colour_per_s,
//   probe_readings_per_s), and of the scopes' results and the pictures those of frames never shown
//   (scopes_unshown_per_s, false_colour_unshown_per_s: no present of their frame within a second). DALV_BENCH_FEATURES=
//   a list of feature numbers ("0,2") keeps only those rows; --benchmark_filter=BM_LoopFeatures picks the rows.
//   DALV_BENCH_OVERLAYS= a list of "lines", "info", "falsecolour", "probe" switches only those of feature 2.
// - DALV_BENCH_CORES=N pins the process, and with it mpv, to the first N cores it may use.
// - BM_Mpv: mpv on the same ProRes files (4K and 1080p) (--untimed=no --no-audio --loop-file) with --vo=gpu
//   --gpu-api=vulkan (on the device mpv lists first) and with --vo=null, its frame-drop-count and
//   vo-delayed-frame-count over the playing time of the same number of frames (per 1,000 too, over the
//   warm-up pass and the counted frames); skipped when mpv is not installed.
#include "ClipSynth.h"
#include "Core/ApplicationMain.h"
#include "Core/EmbeddedResources.h"
#include "DalvLib/MxfInitializer.h"
#include "BoundaryLayer/Audio/AudioPlayback.h"
#include "Managers/ApplicationBuilder.h"
#include "Managers/AudioManager.h"
#include "Managers/ClipManager.h"
#include "Managers/ColorPanelManager.h"
#include "Managers/MetadataManager.h"
#include "Managers/ScopesManager.h"
#include "Managers/ViewerManager.h"
#include "Presentation/ClipSettings/ClipSettingsPresenter.h"
#include "Presentation/ColorPanel/CmtTabWidget.h"
#include "Presentation/ColorPanel/ColorPanelView.h"
#include "Presentation/DropArea/DropAreaWidget.h"
#include "Presentation/DropArea/DropFileTableModel.h"
#include "Presentation/DropArea/DropTableView.h"
#include "Presentation/MainWindow/DalvMainWindow.h"
#include "Presentation/MetadataBrowser/MetadataDockWidget.h"
#include "Presentation/Playback/PlaybackControlModel.h"
#include "Presentation/Playback/PlaybackControlPresenter.h"
#include "Presentation/Playback/PlaybackController.h"
#include "Presentation/Overlays/FalseColourWorker.h"
#include "Presentation/Scopes/ScopesModel.h"
#include "Presentation/Scopes/ScopesPresenter.h"
#include "Presentation/Viewer/IMainViewerView.h"
#include "Presentation/Viewer/VulkanRendererWrapper.h"
#include "BoundaryLayer/Caches/CachingClipSource.h"
#include "BoundaryLayer/ViewerSink.h"
#include "Presentation/Style/CustomStyle.h"
#include "TestHome.h"
#include "TestSoundServer.h"
#include "Utils/AppPaths.h"
#include "Utils/AppSettings.h"
#include "Utils/TargetColorSpaces.h"
#include "Utils/UiHelpers.h"
#include "support/ScratchFolder.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QProcess>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPaintEvent>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kPeriodMs = 1000.0 / 24.0;
// Three seconds: a 4K ULVOCORE clip is 40 MB a frame, and at this length (2.9 GB) it stays in the page
// cache, so the rows time the player rather than the disk (ten seconds of it did not stay cached).
constexpr std::uint32_t kClipFrames = 72;

const ScratchFolder& scratch()
{
    return ScratchFolder::get(DALV_BENCH_SCRATCH_PARENT, "dalv_loop_bench");
}

int countedFrames()
{
    const int frames = qEnvironmentVariableIntValue("DALV_BENCH_LOOP_FRAMES");
    return frames > 0 ? frames : 1000;
}

// Runs the event loop, which blocks between events, until the condition holds or the time is up; no
// spinning, so the waits leave the cores to the decoder and the viewer.
bool runUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start(50);
    if (!condition())
        loop.exec();
    return condition();
}

// The looped clips, at 24 fps; the pictures cycle through 24 drawn ones, so writing stays short.
struct LoopClip {
    const char* label;
    DalvTools::SynthPicture picture;
    std::uint32_t width;
    std::uint32_t height;
    bool proxy; // Vrx in proxy mode
};

// Indexed by BM_Loop24's range(0).
constexpr LoopClip kLoopClips[] = {
    {"prores_hq_3840x2160", DalvTools::SynthPicture::ProRes, 3840, 2160, false},
    {"vrx_proxy_4096x2160", DalvTools::SynthPicture::Vrx, 4096, 2160, true},
    {"prores_hq_1920x1080", DalvTools::SynthPicture::ProRes, 1920, 1080, false},
    {"ulvoraw_4096x2160", DalvTools::SynthPicture::UlvoRaw, 4096, 2160, false},
    {"ulvoraw_1920x1080", DalvTools::SynthPicture::UlvoRaw, 1920, 1080, false},
    {"vrx_4096x2160", DalvTools::SynthPicture::Vrx, 4096, 2160, false},
    {"vrx_1920x1080", DalvTools::SynthPicture::Vrx, 1920, 1080, false},
    {"ulvocore_4096x2160", DalvTools::SynthPicture::UlvoCore, 4096, 2160, false},
    {"ulvocore_1920x1080", DalvTools::SynthPicture::UlvoCore, 1920, 1080, false},
};
constexpr std::int64_t kProRes4k = 0;
constexpr std::int64_t kProRes1080 = 2;

std::string clipFileName(const LoopClip& clip)
{
    return std::string(DalvTools::pictureName(clip.picture)) + "-" + std::to_string(clip.width) + "x"
        + std::to_string(clip.height) + ".mxf";
}

// Written once per file (the proxy row shares the full-quality Vrx clip). With features, the clip carries two
// frame lines (2.39:1 and 1.85:1, centred) and two sound streams.
const std::string& loopClip(const LoopClip& clip, bool features = false)
{
    static std::map<std::string, std::string> written;
    std::string name = clipFileName(clip);
    if (features)
        name.insert(name.size() - 4, "-features");
    if (const auto it = written.find(name); it != written.end())
        return it->second;
    static const DalvLib::MxfInitializer library;
    DalvTools::SynthOptions options;
    options.picture = clip.picture;
    options.width = clip.width;
    options.height = clip.height;
    options.frames = kClipFrames;
    options.rateNumerator = 24;
    options.distinctPictures = 24;
    options.proResProfile = 3;
    options.cameraMetadata = true;
    if (features) {
        options.audioStreams = 2;
        const auto centred = [&](const char* line, double aspect) {
            const auto height = static_cast<std::int16_t>(std::min<double>(clip.height, clip.width / aspect));
            return DalvTools::SynthOptions::FrameLine{line, 0, static_cast<std::int16_t>((clip.height - height) / 2),
                static_cast<std::int16_t>(clip.width), height};
        };
        options.frameLines = {centred("2.39", 2.39), centred("1.85", 1.85)};
    }
    std::string path = scratch().file(name);
    try {
        DalvTools::FileSink sink(path);
        DalvTools::writeSyntheticClip(options, sink);
        sink.close();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), error.what());
        path.clear();
    }
    return written.emplace(name, path).first->second;
}

// The cores the process may use; DALV_BENCH_CORES=N keeps the first N of them, for every thread made
// afterwards (main calls this before anything starts a thread) and for the programs it starts.
int pinCores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return static_cast<int>(std::thread::hardware_concurrency());
    const int wanted = qEnvironmentVariableIntValue("DALV_BENCH_CORES");
    if (wanted <= 0 || wanted >= CPU_COUNT(&allowed))
        return CPU_COUNT(&allowed);
    cpu_set_t kept;
    CPU_ZERO(&kept);
    int count = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && count < wanted; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &kept);
            ++count;
        }
    }
    if (sched_setaffinity(0, sizeof kept, &kept) != 0) {
        std::perror("sched_setaffinity");
        return CPU_COUNT(&allowed);
    }
    return count;
}

int gCores = 0;

// Nanoseconds the calling thread has waited on a run queue (ready, not running), from the kernel's
// schedstat; 0 where the kernel does not keep it. The file stays open for the thread that first asks.
double runQueueWaitNs()
{
    thread_local const int file = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    char text[128];
    const ssize_t size = file >= 0 ? ::pread(file, text, sizeof text - 1, 0) : -1;
    if (size <= 0)
        return 0;
    text[size] = '\0';
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    return std::sscanf(text, "%llu %llu", &running, &waiting) == 2 ? static_cast<double>(waiting) : 0;
}

double cpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double threadCpuSeconds()
{
    return cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
}

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The frames the viewer sink reports displayed, stamped on the render chain's output thread: when the
// sink announced the frame (after the pacing, whose slot is connected first) and when its draw ended.
class PresentLog {
public:
    struct Present {
        std::uint64_t frame;
        qint64 drawStartNs;
        qint64 presentNs;
    };

    void connect(DalvQt::ViewerSink* sink)
    {
        QObject::connect(
            sink, &DalvQt::ViewerSink::aboutToDrawFrame, sink,
            [this](std::uint64_t, const DalvLib::StaticMetadata&) { mDrawStartNs = steadyNs(); },
            Qt::DirectConnection);
        QObject::connect(
            sink, &DalvQt::ViewerSink::frameDisplayed, sink,
            [this](std::uint64_t frame, const DalvLib::StaticMetadata&) {
                const qint64 now = steadyNs();
                std::lock_guard lock(mMutex);
                mPresents.push_back({frame, mDrawStartNs, now});
            },
            Qt::DirectConnection);
    }
    void clear()
    {
        std::lock_guard lock(mMutex);
        mPresents.clear();
    }
    std::vector<Present> presents() const
    {
        std::lock_guard lock(mMutex);
        return mPresents;
    }
private:
    qint64 mDrawStartNs = 0; // output thread only
    mutable std::mutex mMutex; // guards mPresents
    std::vector<Present> mPresents;
};

// The frames reaching the GUI thread, with their arrival times.
class FrameClock : public QObject {
public:
    void add(std::uint64_t frame)
    {
        frames.push_back(frame);
        times.push_back(steadyNs());
    }
    void clear()
    {
        frames.clear();
        times.clear();
    }
    std::vector<std::uint64_t> frames;
    std::vector<qint64> times;
};

// How long after its present each frame reached the GUI thread. The report that reaches the GUI thread is
// posted a moment before the present is logged, so a present up to 1 ms after the arrival still counts;
// arrivals of frames presented before the log began have none.
std::vector<qint64> guiLags(const FrameClock& arrivals, const std::vector<PresentLog::Present>& presents)
{
    constexpr qint64 kPostedBeforeLoggedNs = 1000000;
    std::vector<qint64> lags;
    std::size_t from = 0;
    for (std::size_t i = 0; i < arrivals.frames.size(); ++i) {
        for (std::size_t j = from; j < presents.size(); ++j) {
            if (presents[j].presentNs > arrivals.times[i] + kPostedBeforeLoggedNs)
                break;
            if (presents[j].frame == arrivals.frames[i]) {
                lags.push_back(std::max<qint64>(0, arrivals.times[i] - presents[j].presentNs));
                from = j + 1;
                break;
            }
        }
    }
    return lags;
}

// The real builder, with its viewer sink in reach.
class BenchBuilder : public ApplicationBuilder {
public:
    DalvQt::ViewerSink* viewerSink() const { return mViewerSink.get(); }
};

// Times the GUI thread's outermost event deliveries while counting: all of them (the thread's busy
// time: queued calls, timers, input, painting) and those to the viewer sink, whose queued calls are its
// draws (upload, draw and present).
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!counting || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        if (mDepth > 0)
            return nestedNotify(receiver, event);
        const bool draw = event->type() == QEvent::MetaCall && qobject_cast<DalvQt::ViewerSink*>(receiver) != nullptr;
        // Read before the delivery, which may delete both.
        const char* receiverClass = receiver->metaObject()->className();
        // With its parent's class: a timer's own class says little.
        const QObject* parent = receiver->parent();
        const char* parentClass = parent != nullptr ? parent->metaObject()->className() : nullptr;
        const int eventType = static_cast<int>(event->type());
        QElapsedTimer timer;
        const double cpuStart = threadCpuSeconds();
        rusage usageStart{};
        getrusage(RUSAGE_THREAD, &usageStart);
        const double queuedStart = runQueueWaitNs();
        const double monotonicStart = cpuSeconds(CLOCK_MONOTONIC);
        mPaints = {};
        timer.start();
        ++mDepth;
        const bool handled = QApplication::notify(receiver, event);
        --mDepth;
        const qint64 elapsed = timer.nsecsElapsed();
        busyNs += elapsed;
        if (elapsed > maxPassNs || (logPassNs > 0 && elapsed > logPassNs)) {
            rusage usage{};
            getrusage(RUSAGE_THREAD, &usage);
            const auto systemMs = [](const rusage& u) { return u.ru_stime.tv_sec * 1e3 + u.ru_stime.tv_usec / 1e3; };
            char text[400];
            std::snprintf(text, sizeof text,
                "%s%s%s event %d: %.1f ms on a core (%.1f ms of it in the kernel, %ld page faults, %ld waits, %ld "
                "preemptions), %.1f ms waiting for one; %d widgets painted, %.0f kilopixels, in %.1f ms; from %.6f s "
                "monotonic",
                receiverClass, parentClass != nullptr ? " of " : "", parentClass != nullptr ? parentClass : "", eventType,
                (threadCpuSeconds() - cpuStart) * 1e3, systemMs(usage) - systemMs(usageStart),
                (usage.ru_minflt - usageStart.ru_minflt) + (usage.ru_majflt - usageStart.ru_majflt),
                usage.ru_nvcsw - usageStart.ru_nvcsw, usage.ru_nivcsw - usageStart.ru_nivcsw,
                (runQueueWaitNs() - queuedStart) / 1e6, mPaints.widgets, mPaints.pixels / 1e3, mPaints.ns / 1e6, monotonicStart);
            if (elapsed > maxPassNs) {
                maxPassNs = elapsed;
                maxPassWhat = text;
            }
            if (logPassNs > 0 && elapsed > logPassNs)
                std::fprintf(stderr, "pass %.1f ms: %s\n", elapsed / 1e6, text);
        }
        passesOver16ms += elapsed > 16000000 ? 1 : 0;
        if (draw)
            drawNs += elapsed;
        return handled;
    }

    // Read and written on the GUI thread only.
    bool counting = false;
    qint64 busyNs = 0;
    qint64 drawNs = 0;
    qint64 maxPassNs = 0;
    std::string maxPassWhat; // the receiver's class and the event type of the longest pass
    int passesOver16ms = 0;
    // Every pass longer than this is logged (DALV_BENCH_LOG_PASSES_MS); 0 logs none.
    qint64 logPassNs = [] {
        const char* ms = std::getenv("DALV_BENCH_LOG_PASSES_MS");
        return ms != nullptr ? static_cast<qint64>(std::atof(ms) * 1e6) : 0;
    }();

private:
    // Paint events inside an outermost pass: how many, their summed area (a parent and a child painting
    // the same place count twice) and how long.
    bool nestedNotify(QObject* receiver, QEvent* event)
    {
        if (event->type() != QEvent::Paint)
            return QApplication::notify(receiver, event);
        double pixels = 0;
        for (const QRect& rect : static_cast<QPaintEvent*>(event)->region())
            pixels += static_cast<double>(rect.width()) * rect.height();
        QElapsedTimer timer;
        timer.start();
        ++mPaintDepth;
        const bool handled = QApplication::notify(receiver, event);
        --mPaintDepth;
        // Nested paints (a widget painting its children) count once, at the outermost one.
        if (mPaintDepth == 0)
            mPaints.ns += timer.nsecsElapsed();
        ++mPaints.widgets;
        mPaints.pixels += pixels;
        return handled;
    }

    struct Paints {
        int widgets = 0;
        double pixels = 0;
        qint64 ns = 0;
    };
    int mDepth = 0;
    int mPaintDepth = 0;
    Paints mPaints;
};

TimedApplication* timedApplication()
{
    return static_cast<TimedApplication*>(QCoreApplication::instance());
}

// The application as main builds it, once per process (the renderer takes one surface per process).
struct Application {
    TestHome home;
    std::unique_ptr<DalvMainWindow> window;
    std::unique_ptr<BenchBuilder> builder;
    ViewerManager* viewer = nullptr;
    ClipManager* clips = nullptr;
    MetadataManager* metadata = nullptr;
    ScopesManager* scopes = nullptr;
    ScopesModel* scopesModel = nullptr;
    // The Scopes dock's results shown while counting.
    int scopesResults = 0;
    // While counting: when each scopes result was shown and the frame it measured (GUI thread), and when each
    // false-colour picture went over the image and its frame (the drawing thread, under measuredMutex).
    std::vector<std::pair<qint64, std::uint64_t>> scopesMeasured;
    std::mutex measuredMutex;
    std::atomic<bool> recordPictures{false};
    std::vector<std::pair<qint64, std::uint64_t>> picturesMeasured;
    // The viewer's render wrapper, and the probe's readings while counting.
    VulkanRendererWrapper* wrapper = nullptr;
    int probeReadings = 0;
    PresentLog presents;
    FrameClock frames;
    // The metadata manager's per-frame refresh, timed while counting.
    qint64 metadataNs = 0;
    bool ready = false;

    Application()
    {
        registerEmbeddedResources();
        QApplication::setStyle(new CustomStyle);
        QApplication::setPalette(QApplication::style()->standardPalette());
        loadApplicationFonts();
        AppSettings::setLastWelcomeVersion(QLatin1String(AppPaths::kVersion));
        window = std::make_unique<DalvMainWindow>();
        builder = std::make_unique<BenchBuilder>();
        builder->build();
        builder->setup(window.get());
        // After the viewer manager's slots, so the draw is stamped after the pacing.
        presents.connect(builder->viewerSink());
        viewer = builder->findChild<ViewerManager*>();
        clips = builder->findChild<ClipManager*>();
        metadata = builder->findChild<MetadataManager*>();
        scopes = builder->findChild<ScopesManager*>();
        scopesModel = builder->findChild<ScopesModel*>();
        wrapper = builder->findChild<VulkanRendererWrapper*>();
        if (wrapper == nullptr || viewer == nullptr || clips == nullptr || metadata == nullptr || scopes == nullptr || scopesModel == nullptr
            || scopes->presenter() == nullptr)
            return;
        QObject::connect(scopes->presenter(), &ScopesPresenter::resultShown, &frames, [this] {
            if (timedApplication()->counting) {
                ++scopesResults;
                scopesMeasured.emplace_back(steadyNs(), scopes->presenter()->lastResult().frameNumber);
            }
        });
        wrapper->setFalseColourShownHook([this](const FalseColourPicture& picture, std::uint64_t) {
            if (!recordPictures.load())
                return;
            std::lock_guard lock(measuredMutex);
            picturesMeasured.emplace_back(steadyNs(), picture.frameNumber);
        });
        QObject::connect(wrapper, &VulkanRendererWrapper::probeRead, &frames, [this] {
            if (timedApplication()->counting)
                ++probeReadings;
        });
        QObject::connect(viewer, &ViewerManager::frameDisplayed, &frames, &FrameClock::add, Qt::QueuedConnection);
        // The refresh goes through a timed call (it was the signal's only direct receiver).
        QObject::disconnect(viewer, &ViewerManager::frameDisplayed, metadata, &MetadataManager::onFrameDisplayed);
        QObject::connect(viewer, &ViewerManager::frameDisplayed, metadata, [this](std::uint64_t frame) {
            QElapsedTimer timer;
            timer.start();
            metadata->onFrameDisplayed(frame);
            if (timedApplication()->counting)
                metadataNs += timer.nsecsElapsed();
        });
        window->resize(1600, 900);
        window->show();
        ready = QTest::qWaitForWindowExposed(window.get())
            && runUntil([&] { return !frames.frames.empty(); }, 120000);
    }
};

std::unique_ptr<Application> gApplication;

// Runs the event loop until done holds while frames keep arriving; false when no frame comes for 30 s.
bool runWhilePlaying(const FrameClock& frames, const std::function<bool()>& done)
{
    constexpr qint64 kStallMs = 30000;
    std::size_t seen = frames.frames.size();
    QElapsedTimer stall;
    stall.start();
    runUntil(
        [&] {
            if (frames.frames.size() != seen) {
                seen = frames.frames.size();
                stall.restart();
            }
            return done() || stall.elapsed() > kStallMs;
        },
        7200000);
    return done();
}

Application* application(benchmark::State& state)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        state.SkipWithError("no X display (run under xvfb-run -a)");
        return nullptr;
    }
    if (!gApplication)
        gApplication = std::make_unique<Application>();
    if (!gApplication->ready) {
        state.SkipWithError("the application did not show its first frame");
        return nullptr;
    }
    return gApplication.get();
}

struct Intervals {
    double late = 0;
    double meanMs = 0;
    double sdMs = 0;
    double maxMs = 0;
};

struct MeanMax {
    double meanMs = 0;
    double maxMs = 0;
};

MeanMax meanMax(const std::vector<qint64>& ns)
{
    MeanMax result;
    if (ns.empty())
        return result;
    double sum = 0;
    for (const qint64 v : ns) {
        sum += static_cast<double>(v) / 1e6;
        result.maxMs = std::max(result.maxMs, static_cast<double>(v) / 1e6);
    }
    result.meanMs = sum / static_cast<double>(ns.size());
    return result;
}

// Against a forward loop over the clip: a frame that comes again at once is a repeat, any other frame
// than the next one (the first after the last) a skip.
struct Sequence {
    int skips = 0;
    int repeats = 0;
    // Frames of the loop gone through from the first present to the last.
    std::uint64_t advanced = 0;
    // The same within the loop's runs (from a present to the next of a later frame), and the wall time between them.
    std::uint64_t advancedInRuns = 0;
    qint64 inRunsNs = 0;
};

Sequence checkSequence(const std::vector<PresentLog::Present>& presents, std::uint64_t clipFrames)
{
    Sequence result;
    for (std::size_t i = 1; i < presents.size(); ++i) {
        const std::uint64_t before = presents[i - 1].frame;
        const std::uint64_t frame = presents[i].frame;
        if (frame == before)
            ++result.repeats;
        else if (frame != (before + 1) % clipFrames)
            ++result.skips;
        if (before < clipFrames && frame < clipFrames)
            result.advanced += (frame + clipFrames - before) % clipFrames;
        if (frame > before) {
            result.advancedInRuns += frame - before;
            result.inRunsNs += presents[i].presentNs - presents[i - 1].presentNs;
        }
    }
    return result;
}

Intervals intervals(const std::vector<qint64>& times)
{
    Intervals result;
    if (times.size() < 2)
        return result;
    std::vector<double> ms;
    for (std::size_t i = 1; i < times.size(); ++i)
        ms.push_back(static_cast<double>(times[i] - times[i - 1]) / 1e6);
    double sum = 0;
    for (const double v : ms) {
        sum += v;
        result.maxMs = std::max(result.maxMs, v);
        result.late += v > 1.5 * kPeriodMs ? 1 : 0;
    }
    result.meanMs = sum / static_cast<double>(ms.size());
    double squares = 0;
    for (const double v : ms)
        squares += (v - result.meanMs) * (v - result.meanMs);
    result.sdMs = std::sqrt(squares / static_cast<double>(ms.size()));
    result.late = result.late * 1000.0 / static_cast<double>(ms.size());
    return result;
}

// Opens the clip in the viewer and waits for its first frame; false (the state skipped) when it does not open.
bool openLoopClip(Application* app, benchmark::State& state, const std::string& clip)
{
    const QString path = QString::fromStdString(clip);
    // A clip opened before keeps its bundle: the wait is for its caching source, installed right before
    // it becomes active, and a frame drawn after that.
    app->frames.clear();
    // The clip of the row before draws no new frame when selected again.
    const bool alreadyOpen = app->clips->cachingClipSource() && app->clips->cachingClipSource()->getPath() == clip;
    app->clips->onClipSelectionChanged(path);
    const auto opened = [&] {
        if (alreadyOpen)
            return true;
        const auto& caching = app->clips->cachingClipSource();
        // Frames of the clip before do not count.
        if (!caching || caching->getPath() != clip) {
            app->frames.clear();
            return false;
        }
        return !app->frames.frames.empty();
    };
    if (!runUntil(opened, 120000)) {
        state.SkipWithError("the clip did not open");
        return false;
    }
    return true;
}

// Plays the open clip in a loop: one warm-up pass, then the counted frames, whose figures become the state's
// counters. False (the state skipped with the reason) when the frames stop coming.
bool countLoop(Application* app, benchmark::State& state, const LoopClip& kind, const std::string& what)
{
    PlaybackControlModel* model = app->viewer->playbackModel();
    const int counted = countedFrames();
    app->frames.clear();
    model->setPlayerState(PlayerEnums::PLAY);
    // One pass over the clip warms the caches and the decoder.
    if (!runWhilePlaying(app->frames, [&] { return app->frames.frames.size() >= kClipFrames; })) {
        model->setPlayerState(PlayerEnums::STOP);
        state.SkipWithError("the warm-up pass did not end (no frame for 30 s)");
        return false;
    }
    const double warmUpSeconds
        = static_cast<double>(app->frames.times.back() - app->frames.times.front()) / 1e9;
    state.counters["warm_up_fps"] = warmUpSeconds > 0 ? (kClipFrames - 1) / warmUpSeconds : 0;
    std::fprintf(stderr, "%s, %s, %d cores: warm-up pass at %.2f fps, counting %d frames\n", kind.label,
        what.c_str(), gCores, warmUpSeconds > 0 ? (kClipFrames - 1) / warmUpSeconds : 0.0, counted);
    app->frames.clear();
    app->presents.clear();
    TimedApplication* timed = timedApplication();
    timed->busyNs = 0;
    timed->drawNs = 0;
    timed->maxPassNs = 0;
    timed->maxPassWhat.clear();
    timed->passesOver16ms = 0;
    app->metadataNs = 0;
    app->scopesResults = 0;
    app->scopesMeasured.clear();
    {
        std::lock_guard lock(app->measuredMutex);
        app->picturesMeasured.clear();
    }
    app->recordPictures = true;
    app->probeReadings = 0;
    const std::uint64_t falseColourStart = app->wrapper->falseColourPictures();
    const double processStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    rusage processUsageStart{};
    getrusage(RUSAGE_SELF, &processUsageStart);
    const double guiStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double guiWaitStart = runQueueWaitNs();
    const std::uint64_t droppedStart = app->viewer->playbackController()->framesDropped();
    const std::uint64_t leftOutStart = app->builder->viewerSink()->picturesLeftOut();
    timed->counting = true;
    const bool done
        = runWhilePlaying(app->frames, [&] { return static_cast<int>(app->frames.frames.size()) > counted; });
    timed->counting = false;
    const double processCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
    rusage processUsage{};
    getrusage(RUSAGE_SELF, &processUsage);
    const double guiCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - guiStart;
    const double guiRunQueueNs = runQueueWaitNs() - guiWaitStart;
    const qint64 busyNs = timed->busyNs;
    app->recordPictures = false;
    const int scopesResults = app->scopesResults;
    const int probeReadings = app->probeReadings;
    const std::uint64_t falseColourPictures = app->wrapper->falseColourPictures() - falseColourStart;
    model->setPlayerState(PlayerEnums::STOP);
    if (!done) {
        state.SkipWithError("the counted frames did not arrive");
        return false;
    }
    // The counted frames as presented: as many as reached the GUI thread.
    std::vector<PresentLog::Present> presents = app->presents.presents();
    const std::vector<qint64> lags = guiLags(app->frames, presents);
    if (presents.size() > app->frames.frames.size())
        presents.resize(app->frames.frames.size());
    if (presents.size() < 2) {
        state.SkipWithError("no presents were reported");
        return false;
    }
    std::vector<qint64> presentTimes;
    std::vector<qint64> drawNs;
    for (const PresentLog::Present& p : presents) {
        presentTimes.push_back(p.presentNs);
        drawNs.push_back(p.presentNs - p.drawStartNs);
    }
    const Intervals i = intervals(presentTimes);
    const double wall = static_cast<double>(presentTimes.back() - presentTimes.front()) / 1e9;
    state.SetIterationTime(wall);
    state.counters["late_per_1000"] = i.late;
    state.counters["interval_mean_ms"] = i.meanMs;
    state.counters["interval_sd_ms"] = i.sdMs;
    state.counters["interval_max_ms"] = i.maxMs;
    // A player that falls behind without skipping has no late intervals but shows fewer frames.
    state.counters["shown_fps"] = i.meanMs > 0 ? 1000.0 / i.meanMs : 0;
    const double perFrame = 1e6 * counted;
    state.counters["gui_busy_ms_per_frame"] = static_cast<double>(busyNs) / perFrame;
    const MeanMax draw = meanMax(drawNs);
    state.counters["draw_ms"] = draw.meanMs;
    state.counters["draw_max_ms"] = draw.maxMs;
    const Sequence sequence = checkSequence(presents, kClipFrames);
    state.counters["skips"] = sequence.skips;
    // The clip's time the presents went through (frames left out or given up count) over the wall time: 1 when
    // the clip plays at its rate, less when the picture (with sound: the sound heard) fell behind the clock.
    state.counters["clip_time_of_wall"] = wall > 0 ? sequence.advanced * kPeriodMs / 1e3 / wall : 0;
    // Without the turns of the loop (a new run each, waiting for its first frame).
    state.counters["clip_time_of_wall_in_runs"]
        = sequence.inRunsNs > 0 ? sequence.advancedInRuns * kPeriodMs * 1e6 / static_cast<double>(sequence.inRunsNs) : 0;
    // Frames the pacing gave up as too late (only while sound leads the picture).
    state.counters["frames_dropped"] = static_cast<double>(app->viewer->playbackController()->framesDropped() - droppedStart);
    // Frames the render chain did not decode, their pictures unable to be on time (only while sound leads).
    state.counters["pictures_left_out"]
        = static_cast<double>(app->builder->viewerSink()->picturesLeftOut() - leftOutStart);
    state.counters["repeats"] = sequence.repeats;
    const MeanMax lag = meanMax(lags);
    state.counters["gui_lag_ms"] = lag.meanMs;
    state.counters["gui_lag_max_ms"] = lag.maxMs;
    std::fprintf(stderr,
        "%s: presents every %.2f ms (sd %.2f, max %.1f), %.0f late per 1,000; draw %.1f ms (max %.1f); %d skips, %d "
        "repeats; GUI lag %.1f ms (max %.1f)\n",
        kind.label, i.meanMs, i.sdMs, i.maxMs, i.late, draw.meanMs, draw.maxMs, sequence.skips, sequence.repeats,
        lag.meanMs, lag.maxMs);
    state.counters["gui_upload_draw_ms_per_frame"] = static_cast<double>(timed->drawNs) / perFrame;
    state.counters["gui_metadata_ms_per_frame"] = static_cast<double>(app->metadataNs) / perFrame;
    state.counters["gui_rest_ms_per_frame"]
        = static_cast<double>(busyNs - timed->drawNs - app->metadataNs) / perFrame;
    state.counters["gui_metadata_of_period"] = static_cast<double>(app->metadataNs) / perFrame / kPeriodMs;
    state.counters["gui_max_pass_ms"] = static_cast<double>(timed->maxPassNs) / 1e6;
    state.counters["gui_passes_over_16ms"] = timed->passesOver16ms;
    std::fprintf(stderr, "%s: longest GUI pass %.1f ms (%s), %d passes over 16 ms\n", kind.label,
        static_cast<double>(timed->maxPassNs) / 1e6, timed->maxPassWhat.c_str(), timed->passesOver16ms);
    state.counters["gui_cpu_ms_per_frame"] = guiCpu * 1e3 / counted;
    state.counters["gui_run_queue_ms_per_frame"] = guiRunQueueNs / perFrame;
    state.counters["process_cpu_ms_per_frame"] = processCpu * 1e3 / counted;
    // Of it in the kernel (page clearing of fresh memory, system calls), and the pages faulted in.
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    state.counters["process_sys_ms_per_frame"]
        = (seconds(processUsage.ru_stime) - seconds(processUsageStart.ru_stime)) * 1e3 / counted;
    state.counters["page_faults_per_frame"]
        = double(processUsage.ru_minflt - processUsageStart.ru_minflt + processUsage.ru_majflt - processUsageStart.ru_majflt)
        / counted;
    state.counters["cores_used"] = wall > 0 ? processCpu / wall : 0;
    state.counters["cores"] = gCores;
    state.counters["scopes_updates_per_s"] = wall > 0 ? scopesResults / wall : 0;
    // What the dock is to measure while playing: every frame shown, or 10 a second where more are shown; 1 when
    // it measured that many (0 with the dock closed).
    const double shownPerSecond = wall > 0 ? static_cast<double>(presents.size() - 1) / wall : 0;
    const double wanted = std::min(shownPerSecond, 10.0);
    state.counters["scopes_measured_of_wanted"] = wanted > 0 && wall > 0 ? scopesResults / wall / wanted : 0;
    state.counters["false_colour_per_s"] = wall > 0 ? static_cast<double>(falseColourPictures) / wall : 0;
    state.counters["probe_readings_per_s"] = wall > 0 ? probeReadings / wall : 0;
    // Results and pictures of frames never shown: no present of their frame within a second of them (the clip's
    // numbers come again only after three seconds).
    const auto unshown = [&](const std::vector<std::pair<qint64, std::uint64_t>>& measured) {
        constexpr qint64 kNearNs = 1000000000;
        int count = 0;
        for (const auto& [at, frame] : measured) {
            const bool shown = std::any_of(presents.begin(), presents.end(), [&](const PresentLog::Present& p) {
                return p.frame == frame && std::abs(p.presentNs - at) <= kNearNs;
            });
            count += shown ? 0 : 1;
        }
        return wall > 0 ? count / wall : 0;
    };
    state.counters["scopes_unshown_per_s"] = unshown(app->scopesMeasured);
    {
        std::lock_guard lock(app->measuredMutex);
        state.counters["false_colour_unshown_per_s"] = unshown(app->picturesMeasured);
    }
    return true;
}

// range(0): the clip, an index of kLoopClips; range(1): the Metadata dock shown.
void BM_Loop24(benchmark::State& state)
{
    const LoopClip& kind = kLoopClips[state.range(0)];
    const bool vrx = kind.proxy;
    const bool dockShown = state.range(1) == 1;
    state.SetLabel(kind.label);
    const std::string& clip = loopClip(kind);
    if (clip.empty()) {
        state.SkipWithError("no mxfsynth clip");
        return;
    }
    Application* app = application(state);
    if (app == nullptr)
        return;
    if (!openLoopClip(app, state, clip))
        return;
    if (vrx)
        app->clips->clipSettingsPresenter()->onProxyModeEdited(ClipEnums::ProxyMode::ON);
    app->metadata->dock()->setVisible(dockShown);
    PlaybackControlModel* model = app->viewer->playbackModel();
    emit app->viewer->playbackPresenter()->selectedFrameChanged(0);
    app->viewer->playbackController()->onSelectedFrameRateChanged(PlayerEnums::FPS_24);
    model->setRepeatMode(PlayerEnums::RepeatMode::REPEAT);
    const int counted = countedFrames();
    for (auto _ : state) {
        if (!countLoop(app, state, kind, dockShown ? "dock shown" : "dock hidden"))
            return;
    }
    // The dock's per-frame work alone: the manager refreshing its model for a frame, 48 times.
    QElapsedTimer refresh;
    refresh.start();
    for (std::uint64_t frame = 0; frame < 48; ++frame)
        app->metadata->onFrameDisplayed(frame);
    const double refreshMs = static_cast<double>(refresh.nsecsElapsed()) / 1e6 / 48;
    state.counters["metadata_refresh_ms"] = refreshMs;
    state.counters["metadata_refresh_of_period"] = refreshMs / kPeriodMs;
    state.counters["frames"] = counted;
    if (vrx)
        app->clips->clipSettingsPresenter()->onProxyModeEdited(ClipEnums::ProxyMode::OFF);
    app->metadata->dock()->setVisible(true);
}

// What BM_LoopFeatures switches, by its range(1).
enum class Feature : std::int64_t { ScopesDisplay = 0, ScopesLog = 1, Overlays = 2, Sound = 3, Cube = 4 };
constexpr const char* kFeatureNames[] = {"scopes (Display)", "scopes (Log)", "overlays and probe", "sound", "a .cube in the look"};

// The target colour space the cube was dropped with.
std::string gCubeTarget;

// A 33-point creative cube (a cross-talk, then an S-curve of the codes) written once to the scratch folder.
const QString& lookCube()
{
    static const QString path = [] {
        const QString file = QString::fromStdString(scratch().file("look.cube"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        constexpr int n = 33;
        QByteArray text = "TITLE \"loop bench\"\nLUT_3D_SIZE 33\n";
        const auto curve = [](double v) { return std::clamp(v - 0.3 * std::sin(2.0 * M_PI * v) / (2.0 * M_PI), 0.0, 1.0); };
        for (int b = 0; b < n; ++b) {
            for (int g = 0; g < n; ++g) {
                for (int r = 0; r < n; ++r) {
                    const double x[3] = {r / double(n - 1), g / double(n - 1), b / double(n - 1)};
                    const double y[3] = {curve(0.86 * x[0] + 0.1 * x[1] + 0.04 * x[2]),
                        curve(0.06 * x[0] + 0.88 * x[1] + 0.06 * x[2]), curve(0.03 * x[0] + 0.12 * x[1] + 0.85 * x[2])};
                    text += QByteArray::number(y[0], 'f', 6) + ' ' + QByteArray::number(y[1], 'f', 6) + ' '
                        + QByteArray::number(y[2], 'f', 6) + '\n';
                }
            }
        }
        return out.write(text) == text.size() ? file : QString();
    }();
    return path;
}

// True when the pulseaudio server of main runs (sound goes to its null sink).
bool gSoundServer = false;

// In the window's widgets, or among the managers' and presenters' objects (the toolbar's actions belong to its
// presenter).
QAction* actionNamed(Application* app, const char* name)
{
    const QString objectName = QString::fromLatin1(name);
    if (QAction* action = app->window->findChild<QAction*>(objectName))
        return action;
    return app->builder->findChild<QAction*>(objectName);
}

// Sets the feature on or off as a user would (the dock, the toolbar's and the overlay menu's actions, a click
// of the probe); sound stays muted unless it is the feature switched on. False when a control is missing.
bool setFeature(Application* app, Feature feature, bool on)
{
    QAction* mute = actionNamed(app, "MuteAction");
    if (mute == nullptr)
        return false;
    mute->setChecked(!(feature == Feature::Sound && on));
    switch (feature) {
    case Feature::ScopesDisplay:
    case Feature::ScopesLog: {
        ScopesSettings settings = app->scopesModel->settings();
        settings.panes = {ScopeKind::Waveform, ScopeKind::Parade, ScopeKind::Histogram, ScopeKind::Vectorscope};
        settings.source = feature == Feature::ScopesLog ? ScopeSource::Log : ScopeSource::Display;
        settings.area.reset();
        app->scopesModel->setSettings(settings);
        app->scopes->dock()->setVisible(on);
        return true;
    }
    case Feature::Overlays: {
        // DALV_BENCH_OVERLAYS=a list of "lines", "info", "falsecolour", "probe" keeps only those on.
        const QStringList kept = qEnvironmentVariable("DALV_BENCH_OVERLAYS").split(QLatin1Char(','), Qt::SkipEmptyParts);
        const std::pair<const char*, const char*> items[] = {{"lines", "ShowFramelinesButton"}, {"info", "ShowInfoButton"},
            {"falsecolour", "FalseColourAction"}, {"probe", "PixelProbeAction"}};
        for (const auto& [item, name] : items) {
            QAction* action = actionNamed(app, name);
            if (action == nullptr)
                return false;
            if (!kept.isEmpty() && !kept.contains(QLatin1String(item)))
                continue;
            // As a click does: the overlay menu's choices follow triggered, which setChecked does not emit.
            if (action->isChecked() != on)
                action->trigger();
        }
        if (on && (kept.isEmpty() || kept.contains(QLatin1String("probe")))) {
            QWidget* viewer = app->window->findChild<QWidget*>(QStringLiteral("CentralMainViewer"));
            if (viewer == nullptr)
                return false;
            const QPointF centre(viewer->width() / 2.0, viewer->height() / 2.0);
            app->viewer->view()->probe(centre, centre, IMainViewerView::ProbeAction::Pin);
        }
        return true;
    }
    case Feature::Sound:
        return true;
    case Feature::Cube: {
        // As a drop on the colour panel's CMT area with the clip's log as its input.
        auto* panel = app->builder->findChild<ColorPanelManager*>();
        if (panel == nullptr || panel->view() == nullptr || lookCube().isEmpty())
            return false;
        DropAreaWidget* area = panel->view()->cmtTab()->lutDropArea();
        DropFileTableModel* files = area->findChild<DropTableView*>()->fileModel();
        if (!on) {
            if (files->rowCount() > 0)
                area->removeFile(lookCube());
            return true;
        }
        if (files->rowCount() == 0)
            files->addFile(lookCube());
        if (files->rowCount() != 1)
            return false;
        // The first target the clip's working colour space takes (a Tonra3 clip takes no Tonra target).
        for (const DalvQt::Types::ColorSpace target : TargetColorSpaces::all()) {
            files->setData(files->index(0, DropFileTableModel::OptionColumn), TargetColorSpaces::label(target));
            if (runUntil([&] { return panel->ulvoCmtSelection() == QStringLiteral("3d-lut"); }, 500)) {
                gCubeTarget = TargetColorSpaces::label(target).toStdString();
                return true;
            }
        }
        return false;
    }
    }
    return false;
}

// range(0): the clip, an index of kLoopClips; range(1): the feature; range(2): the turn (0 and 3 off, 1 and 2 on).
void BM_LoopFeatures(benchmark::State& state)
{
    const LoopClip& kind = kLoopClips[state.range(0)];
    const auto feature = static_cast<Feature>(state.range(1));
    const bool on = state.range(2) == 1 || state.range(2) == 2;
    std::string what = std::string(kFeatureNames[state.range(1)]) + (on ? " on" : " off");
    if (feature == Feature::Sound && !gSoundServer)
        what += " (no sound server)";
    state.SetLabel(std::string(kind.label) + ", " + what);
    const std::string& clip = loopClip(kind, true);
    if (clip.empty()) {
        state.SkipWithError("no mxfsynth clip");
        return;
    }
    Application* app = application(state);
    if (app == nullptr || !openLoopClip(app, state, clip))
        return;
    app->metadata->dock()->setVisible(false);
    if (!setFeature(app, feature, on)) {
        state.SkipWithError("a control of the feature is missing");
        return;
    }
    if (feature == Feature::Cube && on)
        state.SetLabel(std::string(kind.label) + ", " + what + " (to " + gCubeTarget + ")");
    PlaybackControlModel* model = app->viewer->playbackModel();
    emit app->viewer->playbackPresenter()->selectedFrameChanged(0);
    app->viewer->playbackController()->onSelectedFrameRateChanged(PlayerEnums::FPS_24);
    model->setRepeatMode(PlayerEnums::RepeatMode::REPEAT);
    // The share of the turn's playing time the sound device played (a sound turn's figures count only with it),
    // read while it plays: at the stop the device drops what it holds and opens again, so a reading after the
    // turn found it closed or playing by chance.
    const AudioManager* audio = app->builder->findChild<AudioManager*>();
    int playingReads = 0;
    int devicePlayingReads = 0;
    QTimer deviceReads;
    QObject::connect(&deviceReads, &QTimer::timeout, [&] {
        if (model->playerState() != PlayerEnums::PLAY)
            return;
        ++playingReads;
        if (audio != nullptr && audio->playback() != nullptr && audio->playback()->deviceOpen())
            ++devicePlayingReads;
    });
    if (feature == Feature::Sound)
        deviceReads.start(50);
    for (auto _ : state) {
        if (!countLoop(app, state, kind, what))
            break;
    }
    deviceReads.stop();
    state.counters["feature_on"] = on ? 1 : 0;
    state.counters["frames"] = countedFrames();
    if (feature == Feature::Sound)
        state.counters["sound_device"] = playingReads > 0 ? static_cast<double>(devicePlayingReads) / playingReads : 0.0;
    setFeature(app, feature, false);
}

// Rows of DALV_BENCH_FEATURES (all without it): ProRes (no log signal) without the Log source, Vrx and the
// 1080p clips with the scopes only; each feature's four turns one after another.
void featureArgs(benchmark::internal::Benchmark* b)
{
    const QString wanted = qEnvironmentVariable("DALV_BENCH_FEATURES");
    const auto kept = [&](Feature f) {
        return wanted.isEmpty()
            || wanted.split(QLatin1Char(','), Qt::SkipEmptyParts).contains(QString::number(static_cast<int>(f)));
    };
    constexpr std::int64_t kUlvoRaw4k = 3;
    constexpr std::int64_t kVrx4k = 5;
    constexpr std::int64_t kUlvoRaw1080 = 4;
    const std::pair<std::int64_t, std::vector<Feature>> rows[] = {
        {kProRes4k, {Feature::ScopesDisplay, Feature::Overlays, Feature::Sound}},
        {kUlvoRaw4k, {Feature::ScopesDisplay, Feature::ScopesLog, Feature::Overlays, Feature::Sound, Feature::Cube}},
        {kVrx4k, {Feature::ScopesDisplay, Feature::ScopesLog, Feature::Overlays, Feature::Cube}},
        // 1080p, which plays at its rate on four cores: the scopes' updates a second there.
        {kProRes1080, {Feature::ScopesDisplay}},
        {kUlvoRaw1080, {Feature::ScopesDisplay, Feature::ScopesLog}},
    };
    for (const auto& [clip, features] : rows) {
        for (const Feature f : features) {
            if (!kept(f))
                continue;
            for (std::int64_t turn = 0; turn < 4; ++turn)
                b->Args({clip, static_cast<std::int64_t>(f), turn});
        }
    }
}

// A PulseAudio server of the program's own with one null sink, in a private runtime folder (as the sound tests
// start theirs); the application's sound goes there. Not started without pulseaudio.
class PulseServer {
public:
    PulseServer()
    {
        if (TestSoundServer::available())
            mServer = std::make_unique<TestSoundServer>(QString::fromStdString(scratch().file("pulse")), QStringLiteral("dalvbench"));
    }
    bool ready() const { return mServer && mServer->ready(); }

private:
    std::unique_ptr<TestSoundServer> mServer;
};

// The first Vulkan device mpv lists; libplacebo passes over a software device such as lavapipe unless
// it is named. Empty when mpv lists none.
std::string mpvVulkanDevice()
{
    std::string device;
    if (FILE* pipe = popen("mpv --no-config --vulkan-device=help 2>/dev/null", "r")) {
        char line[512];
        while (device.empty() && std::fgets(line, sizeof line, pipe) != nullptr) {
            const std::string text(line);
            const auto open = text.find('\'');
            const auto close = open == std::string::npos ? open : text.find('\'', open + 1);
            if (close != std::string::npos)
                device = text.substr(open + 1, close - open - 1);
        }
        pclose(pipe);
    }
    return device;
}

// mpv's own counters, read by a script after the playing time of the warm-up pass and the counted frames
// (mpv does not stop on --frames while it loops the file): range(0) 0 --vo=gpu with Vulkan, 1 --vo=null;
// range(1) the ProRes clip, an index of kLoopClips.
void BM_Mpv(benchmark::State& state)
{
    const LoopClip& kind = kLoopClips[state.range(1)];
    state.SetLabel(kind.label);
    const std::string& clip = loopClip(kind);
    if (std::system("command -v mpv >/dev/null 2>&1") != 0) {
        state.SkipWithError("mpv not installed");
        return;
    }
    if (clip.empty()) {
        state.SkipWithError("no mxfsynth clip");
        return;
    }
    const int frames = static_cast<int>(kClipFrames) + countedFrames();
    const double seconds = frames * kPeriodMs / 1000.0;
    std::string vo = "--vo=null";
    if (state.range(0) == 0) {
        const std::string device = mpvVulkanDevice();
        if (device.empty() || device.find('\'') != std::string::npos) {
            state.SkipWithError("mpv lists no Vulkan device");
            return;
        }
        vo = "--vo=gpu --gpu-api=vulkan --vulkan-device='" + device + "'";
    }
    const std::string script = scratch().file("counters.lua");
    if (FILE* file = std::fopen(script.c_str(), "w")) {
        std::fputs("local seconds = tonumber(mp.get_opt('counted-seconds'))\n"
                   "mp.register_event('file-loaded', function()\n"
                   "  mp.add_timeout(seconds, function()\n"
                   "    io.stdout:write(string.format('%d %d\\n', mp.get_property_number('frame-drop-count', -1),\n"
                   "      mp.get_property_number('vo-delayed-frame-count', -1)))\n"
                   "    io.stdout:flush()\n"
                   "    mp.command('quit')\n"
                   "  end)\n"
                   "end)\n",
            file);
        std::fclose(file);
    }
    // timeout ends an mpv that hangs; its counters are then missing (-1).
    const std::string command = "timeout " + std::to_string(static_cast<int>(seconds) + 300)
        + " mpv --no-config --really-quiet --untimed=no --no-audio --loop-file=inf " + vo
        + " --script-opts=counted-seconds=" + std::to_string(seconds) + " --script='" + script + "' '" + clip
        + "' 2>/dev/null | tail -n 1";
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            state.SkipWithError("mpv did not start");
            return;
        }
        double dropped = -1;
        double delayed = -1;
        if (std::fscanf(pipe, "%lf %lf", &dropped, &delayed) != 2)
            dropped = delayed = -1;
        pclose(pipe);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        state.counters["frame_drop_count"] = dropped;
        state.counters["vo_delayed_frame_count"] = delayed;
        state.counters["frames"] = frames;
        state.counters["dropped_per_1000"] = dropped >= 0 ? dropped * 1000.0 / frames : -1;
        state.counters["delayed_per_1000"] = delayed >= 0 ? delayed * 1000.0 / frames : -1;
        state.counters["cores"] = gCores;
    }
}

// mpv first: its figures do not wait for the application's slower rows.
BENCHMARK(BM_Mpv)
    ->ArgsProduct({{0, 1}, {kProRes4k, kProRes1080}})
    ->ArgNames({"null_vo", "clip"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// The first four rows with the dock shown and hidden, the others with it hidden.
void loopArgs(benchmark::internal::Benchmark* b)
{
    for (std::int64_t clip = 0; clip < static_cast<std::int64_t>(std::size(kLoopClips)); ++clip) {
        if (clip <= 1)
            b->Args({clip, 0})->Args({clip, 1});
        else
            b->Args({clip, 0});
    }
}
BENCHMARK(BM_Loop24)
    ->Apply(loopArgs)
    ->ArgNames({"clip", "dock"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_LoopFeatures)
    ->Apply(featureArgs)
    ->ArgNames({"clip", "feature", "turn"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    gCores = pinCores();
    if (qEnvironmentVariableIsSet("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 0);
    else
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    DalvQt::prepareQtPlatform();
    TimedApplication qtApplication(argc, argv);
    // Before the application's sound output looks for a server.
    const PulseServer pulse;
    gSoundServer = pulse.ready();
    if (!gSoundServer)
        std::fprintf(stderr, "no PulseAudio server of its own (pulseaudio and pactl are needed): sound rows play to none\n");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The application's quit clean-up before the window and the builder go.
    if (gApplication) {
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        gApplication.reset();
    }
    return 0;
}
