#pragma once

#include <QFutureWatcher>
#include <QHash>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QThreadPool>

#include "BoundaryLayer/Caches/ClipFileStamp.h"
#include "Utils/ThreadCpuTrace.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

template <typename T>
class QPromise;
class TimeMeasure;

namespace DalvQt {
class ExtendedClipSource;
class IClipCache;
}

// Recovers clips: one background job per output path reads a clip frame by frame through the shared
// clip cache and writes it through a clip sink into a hidden file beside the output, named as the output
// when the job ends (never replacing a file); an aborted job's frames are kept under the output's
// partial name (RecoveryOutputName::partialPath). Jobs run on a thread pool of the engine's own, so they
// never hold the threads of Qt's global pool, which painting and clip openings wait for. The engine lives
// on the GUI thread: construction, requests, the control operations and the destructor run there;
// updates of a job's start and frames are posted to it, its pause and its loop's cancellation are emitted
// on the worker, and its final update comes from the GUI thread, last and exactly once. A job that has
// ended holds no file of its clip, and hands the clip's source back to the clip cache.
class RenderEngine : public QObject {
    Q_OBJECT
public:
    // Status: 0 started, 1 running (a frame was written), 2 paused, 3 cancelled or failed, 4 finished. The
    // final update says what became of the file: 4 when the whole clip was published, else 3.
    struct RenderJob {
        QString outputPath;
        QString clipPath;
        int status = 0;
        std::uint64_t frameCount = 0;
        std::uint64_t framesPerSecond = 0;
        std::uint64_t currentFrame = 0;
        // The file that keeps the frames of an aborted job, in its final update; empty otherwise.
        QString keptPath;
        // In the final update of a job whose frames were all read: they were kept (keptPath) because the
        // clip could not be checked after its recovery, not because the job was aborted.
        bool keptUnchecked = false;
    };

    // What the disk check learns of the output's drive.
    struct StorageState {
        bool valid = false;
        bool ready = false;
        std::int64_t totalBytes = 0;
        std::int64_t availableBytes = 0;
    };
    // Asked on worker threads with the output's absolute folder; the default asks QStorageInfo.
    using StorageProbe = std::function<StorageState(const QString& folder)>;

    enum class NoticeType { Warning, Critical };
    // Shows a message to the user on the GUI thread; the default writes it to the log.
    using NoticeHandler = std::function<void(NoticeType type, const QString& title, const QString& text)>;

    // Stats the clip's path on the job's worker, the errno in *error; the default is ClipFileStamp::of.
    using StampProbe = std::function<DalvQt::ClipFileStamp(const QString& path, int* error)>;
    // How long shutDown waits for the jobs, in all; and how long it waits while no job moves on (writes a
    // frame, closes its file, ends, or its worker runs at all: ThreadCpuTrace): jobs held by a share that
    // stopped answering are left then, so the whole quit stays within a few seconds whatever a share does.
    static constexpr int kShutDownWaitMs = 2000;
    static constexpr int kShutDownStillMs = 800;

    RenderEngine(std::shared_ptr<DalvQt::IClipCache> clipCache, QObject* parent);
    // Cancels every unfinished job and waits for it.
    ~RenderEngine() override;

    // Ends every job as Abort does and waits for them, waitMs in all, stillMs while none moves on: a running
    // or paused job keeps its frames as the partial, a waiting one leaves nothing. Requests after it are
    // refused. False when a job still runs then (held by a file system that stalls): it is left to end on
    // its own, its output still under its hidden name (gone at the next start) or, if it ends later, under
    // the partial's; the engine, which it uses, must not be destroyed. GUI thread.
    bool shutDown(int waitMs = kShutDownWaitMs, int stillMs = kShutDownStillMs);

    // Seams; set before the first request.
    void setStorageProbe(StorageProbe probe);
    void setNoticeHandler(NoticeHandler handler);
    void setStampProbe(StampProbe probe);

    // True while the output path has a job entry (running, or finished and not yet removed).
    bool hasJob(const QString& outputPath) const;

    // The pool the jobs run on; its thread count bounds how many run at once: twice as many as there are
    // cores (a recovery waits on the drives as much as on a core), never fewer than four, unless told
    // otherwise. More jobs wait in the pool, before their start update, until one ends; they are announced
    // (status 0, counts 0) when requested like every job, and a pause or resume of one is told at once.
    QThreadPool* jobPool() { return &mPool; }

    // A job still waiting for a thread ends at once (its final update follows); a running one ends at its
    // next frame.
    void cancelAll();
    void cancel(const QString& outputPath);
    // Pausing holds running jobs and leaves paused ones paused; resuming wakes paused jobs and leaves
    // running ones running. A path not in the table does nothing.
    void pauseAll();
    void resumeAll();
    void pause(const QString& outputPath);
    void resume(const QString& outputPath);

signals:
    void renderJobUpdated(RenderEngine::RenderJob job);

public slots:
    // Enters the job and announces it at once; whether the clip exists is asked by the job itself (the
    // "Clip not found" warning comes from there, posted), as the clip may lie on a share that stalls.
    void onClipToRecoverRequested(const QString& clipPath, const QString& outputPath);

private:
    // A job writes its first byte only after its start update has been delivered on the GUI thread, so
    // its row exists before its file grows; a cancel opens the gate too. Any thread.
    struct StartGate {
        void open();
        void wait();

        std::mutex mutex;
        std::condition_variable opened;
        bool isOpen = false; // guarded by mutex
    };

    // What a job's entry and its pool task share (defined with the engine).
    struct JobControl;

    struct JobEntry {
        RenderJob job; // as announced when it was requested
        QSharedPointer<QFutureWatcher<void>> watcher;
        // Taken by the worker when the pool starts the job (until then the GUI thread tells its pauses), or
        // by a cancel while it waits, which ends it there.
        std::shared_ptr<JobControl> control;
        std::shared_ptr<StartGate> gate;
        TimeMeasure* rateMeter = nullptr; // child of the watcher; used only by the job's worker
        // Set once the watcher's finished signal has been handled: a future that has ended reports
        // finished before that, and dropping the watcher then would lose the job's final update.
        bool endHandled = false;
    };

    // What a job left on disk; written by its worker before the job's future finishes, read after it did.
    struct JobOutcome {
        bool published = false; // the whole clip stands under the output path
        QString keptPath;       // the file that keeps an aborted job's frames
        bool unchecked = false; // kept there because the clip could not be checked after its last frame
        // The clip's source the job read, given back to the clip cache once the job has ended.
        std::weak_ptr<DalvQt::ExtendedClipSource> source;
    };

    // What the check of the clip's path after a recovery found.
    enum class SourceFate {
        Same,      // the file the source was opened from
        Replaced,  // another file stands at the path
        Removed,   // nothing stands at the path
        Unchecked, // the path could not be asked; *why says why
    };

    void runJob(QPromise<void>& promise, RenderJob job, TimeMeasure* rateMeter, JobOutcome* outcome,
                const std::shared_ptr<StartGate>& gate);
    // Cancels the entry's job; one still waiting for a thread ends here. Under mJobsMutex, GUI thread.
    static void stop(JobEntry& entry);
    // Stats the path up to `attempts` times while it cannot be asked, waiting longer each time (a share
    // that hiccups), and stops early once the job is cancelled. Worker thread.
    SourceFate checkSource(const QString& clipPath, const DalvQt::ExtendedClipSource& source, int attempts,
                           const QPromise<void>& promise, QString* why) const;
    // Pauses or resumes the entries `pick` chooses; a job still waiting in the pool is told paused (or
    // waiting again) at once, as its worker cannot tell it yet. GUI thread.
    void holdJobs(bool hold, const std::function<bool(const QString& outputPath)>& pick);
    void postUpdate(const RenderJob& job);
    // Posts the start update and waits until the GUI thread has delivered it (or the job was cancelled).
    void announceStart(const RenderJob& job, const std::shared_ptr<StartGate>& gate);
    void removeFinishedJobs();
    // The CPU traces of the workers of unfinished jobs, by thread. Any thread.
    std::map<pid_t, std::optional<ThreadCpuTrace>> workerTraces() const;
    // False with the reason to tell in *refusal (empty when a message was shown already).
    bool hasEnoughDiskSpace(const QString& outputPath, std::uint64_t requiredBytes, QString* refusal);
    // Tells the user, on the GUI thread, why a job ended before it wrote anything.
    void postFailureNotice(const RenderJob& job, const QString& reason);
    // Tells the user, on the GUI thread, a warning about a job.
    void postNotice(const QString& title, const QString& text);
    void notify(NoticeType type, const QString& title, const QString& text);

    std::shared_ptr<DalvQt::IClipCache> mClipCache;
    StorageProbe mStorageProbe;
    NoticeHandler mNoticeHandler;
    StampProbe mStampProbe;
    mutable std::mutex mJobsMutex;        // guards mJobs only
    QHash<QString, JobEntry> mJobs;
    bool mShutDown = false; // GUI thread
    // Counts the jobs' steps (a frame written, a file closed, a job ended); any thread.
    std::atomic<std::uint64_t> mSteps{0};
    // Last, so it is joined before anything a job uses goes.
    QThreadPool mPool;
};

Q_DECLARE_METATYPE(RenderEngine::RenderJob)
