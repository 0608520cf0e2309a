#include "Core/Rendering/RenderEngine.h"

#include "BoundaryLayer/Caches/ClipFileStamp.h"
#include "BoundaryLayer/Caches/IClipCache.h"
#include "Core/Rendering/RecoveryOutputFile.h"
#include "DalvLib/ErrorValue.h"
#include "DalvLib/HostMemBlock.h"
#include "DalvLib/Input/AudioFrameBuffer.h"
#include "DalvLib/Output/ClipSinkFactory/ClipSinkFactory.h"
#include "Utils/DalvQtErrorValue.h"
#include "Utils/TimeMeasure.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPromise>
#include <QStorageInfo>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

// The rate meter's value as a whole rate; a rate that is not a finite positive number gives 0.
std::uint64_t wholeRate(double fps)
{
    if (!std::isfinite(fps) || fps <= 0.0)
        return 0;
    if (fps >= 18446744073709549568.0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(fps);
}

// Frame 0's size x frames x 11 / 10; sizes and counts come from the clip, so a product that does not fit
// asks for more than any drive has.
std::uint64_t requiredBytes(std::uint64_t frameBytes, std::uint64_t frames)
{
    std::uint64_t product = 0;
    if (__builtin_mul_overflow(frameBytes, frames, &product) || __builtin_mul_overflow(product, 11u, &product))
        return std::numeric_limits<std::uint64_t>::max();
    return product / 10;
}

const QString kReplacedDuringRecovery = QStringLiteral("The clip's file was replaced while it was being recovered.");

// How often the clip's path is asked after a recovery while it cannot be, and the waits in between.
constexpr int kSourceCheckAttempts = 5;
constexpr unsigned long kSourceCheckWaitsMs[kSourceCheckAttempts - 1] = {100, 250, 500, 1000};

// The job's hold on its clip's source, let go when the job body ends, however it ends; the source is
// named in the outcome, so the clip cache can let it go too once the job has ended.
struct SourceHold {
    std::weak_ptr<DalvQt::ExtendedClipSource>& released;
    std::shared_ptr<DalvQt::ExtendedClipSource> source;

    ~SourceHold()
    {
        released = source;
        source.reset();
    }
};

RenderEngine::StorageState queryStorage(const QString& folder)
{
    const QStorageInfo info(folder);
    return {info.isValid(), info.isReady(), info.bytesTotal(), info.bytesAvailable()};
}

} // namespace

struct RenderEngine::JobControl {
    QPromise<void> promise;
    std::atomic<bool> taken{false};
    std::atomic<pid_t> thread{0}; // the worker's kernel thread id, once a worker took the job
};

RenderEngine::RenderEngine(std::shared_ptr<DalvQt::IClipCache> clipCache, QObject* parent)
    : QObject(parent)
    , mClipCache(std::move(clipCache))
    , mStorageProbe(&queryStorage)
    , mStampProbe([](const QString& path, int* error) { return DalvQt::ClipFileStamp::of(path, error); })
{
    qRegisterMetaType<RenderEngine::RenderJob>("RenderEngine::RenderJob");
    mPool.setObjectName(QStringLiteral("RecoveryJobs"));
    mPool.setMaxThreadCount(std::max(4, 2 * QThread::idealThreadCount()));
}

RenderEngine::~RenderEngine()
{
    // The workers need neither this lock nor the GUI thread to end, and a cancel wakes a paused job.
    const std::lock_guard lock(mJobsMutex);
    for (auto it = mJobs.begin(); it != mJobs.end(); ++it) {
        if (!it->watcher->isFinished()) {
            stop(*it);
            it->watcher->waitForFinished();
        }
    }
    mPool.waitForDone();
}

bool RenderEngine::shutDown(int waitMs, int stillMs)
{
    mShutDown = true;
    cancelAll();
    // A job waiting for a thread starts only to find itself cancelled; a running one closes its file first.
    constexpr int kPollMs = 20;
    QElapsedTimer all;
    all.start();
    QElapsedTimer still;
    still.start();
    std::uint64_t last = mSteps.load();
    std::map<pid_t, std::optional<ThreadCpuTrace>> traces = workerTraces();
    while (!mPool.waitForDone(kPollMs)) {
        // A worker that ran since the last look still gets answers, if slowly: closing a file on a share
        // that answers each request late is a long step, one held by a share that stopped does not run.
        std::map<pid_t, std::optional<ThreadCpuTrace>> now = workerTraces();
        bool ran = false;
        for (const auto& [thread, trace] : now) {
            const auto before = traces.find(thread);
            ran = ran || (trace && before != traces.end() && before->second && *trace != *before->second);
        }
        traces = std::move(now);
        if (const std::uint64_t steps = mSteps.load(); steps != last || ran) {
            last = steps;
            still.restart();
        }
        if (all.elapsed() >= waitMs || still.elapsed() >= stillMs) {
            qWarning() << "A recovery held by its file system did not end within" << all.elapsed()
                       << "ms of the quit; it is left to end on its own.";
            return false;
        }
    }
    return true;
}

void RenderEngine::StartGate::open()
{
    {
        const std::lock_guard lock(mutex);
        isOpen = true;
    }
    opened.notify_all();
}

void RenderEngine::StartGate::wait()
{
    std::unique_lock lock(mutex);
    opened.wait(lock, [this] { return isOpen; });
}

void RenderEngine::setStorageProbe(StorageProbe probe) { mStorageProbe = std::move(probe); }

void RenderEngine::setNoticeHandler(NoticeHandler handler) { mNoticeHandler = std::move(handler); }

void RenderEngine::setStampProbe(StampProbe probe) { mStampProbe = std::move(probe); }

bool RenderEngine::hasJob(const QString& outputPath) const
{
    const std::lock_guard lock(mJobsMutex);
    return mJobs.contains(outputPath);
}

void RenderEngine::stop(JobEntry& entry)
{
    entry.watcher->cancel();
    entry.gate->open();
    // Nothing of it has run: it ends now, through its watcher like every job, and its task, when the pool
    // comes to it, finds it taken.
    if (!entry.control->taken.exchange(true))
        entry.control->promise.finish();
}

void RenderEngine::cancelAll()
{
    const std::lock_guard lock(mJobsMutex);
    for (JobEntry& entry : mJobs) {
        if (!entry.watcher->isFinished())
            stop(entry);
    }
}

void RenderEngine::cancel(const QString& outputPath)
{
    const std::lock_guard lock(mJobsMutex);
    const auto it = mJobs.find(outputPath);
    if (it != mJobs.end() && !it->watcher->isFinished())
        stop(*it);
}

namespace {

bool isHeld(const QFutureWatcher<void>& watcher) { return watcher.isSuspended() || watcher.isSuspending(); }

} // namespace

void RenderEngine::holdJobs(bool hold, const std::function<bool(const QString& outputPath)>& pick)
{
    std::vector<RenderJob> waiting;
    {
        const std::lock_guard lock(mJobsMutex);
        for (auto it = mJobs.cbegin(); it != mJobs.cend(); ++it) {
            const JobEntry& entry = *it;
            if (!pick(it.key()) || entry.watcher->isFinished() || isHeld(*entry.watcher) == hold)
                continue;
            if (hold)
                entry.watcher->suspend();
            else
                entry.watcher->resume();
            if (!entry.control->taken.load()) {
                RenderJob job = entry.job;
                job.status = hold ? 2 : 0;
                waiting.push_back(job);
            }
        }
    }
    // Outside the lock: receivers ask the engine about its jobs.
    for (const RenderJob& job : waiting)
        emit renderJobUpdated(job);
}

void RenderEngine::pauseAll()
{
    holdJobs(true, [](const QString&) { return true; });
}

void RenderEngine::resumeAll()
{
    holdJobs(false, [](const QString&) { return true; });
}

void RenderEngine::pause(const QString& outputPath)
{
    holdJobs(true, [&](const QString& path) { return path == outputPath; });
}

void RenderEngine::resume(const QString& outputPath)
{
    holdJobs(false, [&](const QString& path) { return path == outputPath; });
}

void RenderEngine::onClipToRecoverRequested(const QString& clipPath, const QString& outputPath)
{
    if (mShutDown) {
        qWarning() << "Recovery of" << clipPath << "not started: the application is quitting";
        return;
    }
    // Whether the clip exists is asked by the job when it starts: the clip may lie on a share that stalls.
    {
        const std::lock_guard lock(mJobsMutex);
        if (mJobs.contains(outputPath)) {
            qWarning() << "Recovery already running for" << outputPath;
            notify(NoticeType::Warning, QStringLiteral("Recovery in progress"),
                   QStringLiteral("The clip is already being recovered to \"%1\".").arg(outputPath));
            return;
        }
    }
    const RenderJob job{outputPath, clipPath, 0, 0, 0, 0, {}, false};
    const auto outcome = std::make_shared<JobOutcome>();
    const auto gate = std::make_shared<StartGate>();
    const auto control = std::make_shared<JobControl>();
    control->promise.start();
    removeFinishedJobs();

    QSharedPointer<QFutureWatcher<void>> watcher(new QFutureWatcher<void>());
    auto* rateMeter = new TimeMeasure(1, watcher.data());
    // A weak reference: the watcher owns this connection.
    const QWeakPointer<QFutureWatcher<void>> weakWatcher = watcher;
    connect(watcher.data(), &QFutureWatcher<void>::finished, this, [this, job, weakWatcher, outcome] {
        const QSharedPointer<QFutureWatcher<void>> finished = weakWatcher.toStrongRef();
        {
            const std::lock_guard lock(mJobsMutex);
            const auto it = mJobs.find(job.outputPath);
            if (it != mJobs.end() && it->watcher == finished)
                it->endHandled = true;
        }
        // The call holds the watcher until the final update has gone out.
        QMetaObject::invokeMethod(
            this,
            [this, job, finished, outcome] {
                RenderJob last = job;
                // What became of the file: a cancel that came after the last frame still published the
                // whole clip.
                last.status = outcome->published ? 4 : 3;
                last.keptPath = outcome->keptPath;
                last.keptUnchecked = outcome->unchecked && !outcome->keptPath.isEmpty();
                // An ended job holds no file of its clip: the source the cache kept for it goes unless
                // someone else (the shown clip) holds it.
                mClipCache->releaseClipSource(job.clipPath, outcome->source);
                removeFinishedJobs();
                emit renderJobUpdated(last);
            },
            Qt::QueuedConnection);
    });
    {
        const std::lock_guard lock(mJobsMutex);
        mJobs.insert(outputPath, JobEntry{job, watcher, control, gate, rateMeter});
    }
    watcher->setFuture(control->promise.future());
    // The promise is finished only once the job body has returned, so everything it held (its source, its
    // files) is let go before its final update.
    mPool.start([this, job, rateMeter, outcome, gate, control] {
        if (control->taken.exchange(true))
            return;
        control->thread = ::gettid();
        try {
            runJob(control->promise, job, rateMeter, outcome.get(), gate);
        } catch (...) {
            control->promise.future().cancel();
            qCritical() << "Unknown Exception caught during rendering:" << job.clipPath;
        }
        ++mSteps;
        control->promise.finish();
    });
    // The job has its row at once, waiting, though the pool may start it only when another job ends; its
    // worker's updates are posted, so they all come after this one.
    emit renderJobUpdated(job);
}

std::map<pid_t, std::optional<ThreadCpuTrace>> RenderEngine::workerTraces() const
{
    std::vector<pid_t> threads;
    {
        const std::lock_guard lock(mJobsMutex);
        for (const JobEntry& entry : mJobs)
            if (const pid_t thread = entry.control->thread.load(); thread != 0 && !entry.watcher->isFinished())
                threads.push_back(thread);
    }
    std::map<pid_t, std::optional<ThreadCpuTrace>> traces;
    for (const pid_t thread : threads)
        traces[thread] = ThreadCpuTrace::of(thread);
    return traces;
}

void RenderEngine::removeFinishedJobs()
{
    const std::lock_guard lock(mJobsMutex);
    for (auto it = mJobs.begin(); it != mJobs.end();) {
        if (it->watcher->isFinished() && it->endHandled)
            it = mJobs.erase(it);
        else
            ++it;
    }
}

void RenderEngine::postUpdate(const RenderJob& job)
{
    QMetaObject::invokeMethod(this, [this, job] { emit renderJobUpdated(job); }, Qt::QueuedConnection);
}

void RenderEngine::announceStart(const RenderJob& job, const std::shared_ptr<StartGate>& gate)
{
    QMetaObject::invokeMethod(
        this,
        [this, job, gate] {
            emit renderJobUpdated(job);
            gate->open();
        },
        Qt::QueuedConnection);
    qDebug() << "Recovery of" << job.clipPath << "waits until its start is shown";
    gate->wait();
}

void RenderEngine::notify(NoticeType type, const QString& title, const QString& text)
{
    if (mNoticeHandler) {
        mNoticeHandler(type, title, text);
        return;
    }
    if (type == NoticeType::Critical)
        qCritical().noquote() << title + QStringLiteral(": ") + text;
    else
        qWarning().noquote() << title + QStringLiteral(": ") + text;
}

void RenderEngine::postNotice(const QString& title, const QString& text)
{
    QMetaObject::invokeMethod(
        this, [this, title, text] { notify(NoticeType::Warning, title, text); }, Qt::QueuedConnection);
}

RenderEngine::SourceFate RenderEngine::checkSource(const QString& clipPath, const DalvQt::ExtendedClipSource& source,
                                                   int attempts, const QPromise<void>& promise, QString* why) const
{
    if (!source.fileStamp())
        return SourceFate::Same;
    for (int attempt = 0;; ++attempt) {
        int error = 0;
        const DalvQt::ClipFileStamp now = mStampProbe(clipPath, &error);
        if (error == 0)
            return now == *source.fileStamp() ? SourceFate::Same : SourceFate::Replaced;
        if (error == ENOENT || error == ENOTDIR)
            return SourceFate::Removed;
        qWarning() << "Recovery of" << clipPath << "could not check its clip:" << std::strerror(error);
        if (attempt + 1 >= attempts || promise.isCanceled()) {
            *why = QString::fromLocal8Bit(std::strerror(error));
            return SourceFate::Unchecked;
        }
        QThread::msleep(kSourceCheckWaitsMs[std::min(attempt, kSourceCheckAttempts - 2)]);
    }
}

void RenderEngine::postFailureNotice(const RenderJob& job, const QString& reason)
{
    const QString text = QStringLiteral("The clip \"%1\" could not be recovered to \"%2\".\n%3")
                             .arg(job.clipPath, job.outputPath, reason);
    QMetaObject::invokeMethod(
        this, [this, text] { notify(NoticeType::Warning, QStringLiteral("Recovery failed"), text); },
        Qt::QueuedConnection);
}

bool RenderEngine::hasEnoughDiskSpace(const QString& outputPath, std::uint64_t requiredBytes, QString* refusal)
{
    const StorageState storage = mStorageProbe(QFileInfo(outputPath).absolutePath());
    if (!storage.valid || !storage.ready) {
        qDebug() << "Drive not ready or invalid.";
        *refusal = QStringLiteral("The drive of the output folder is not ready or invalid.");
        return false;
    }
    qDebug() << "Path:" << outputPath;
    qDebug() << "Total:" << storage.totalBytes / 1048576 << "MB";
    qDebug() << "Available:" << storage.availableBytes / 1048576 << "MB";
    qDebug() << "Input Clip Size:" << (requiredBytes >> 20) << "MB";
    if (storage.availableBytes < 0 || static_cast<std::uint64_t>(storage.availableBytes) <= requiredBytes) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                notify(NoticeType::Critical, QStringLiteral("No disk space"),
                       QStringLiteral("There is not enough free space on this drive."));
            },
            Qt::QueuedConnection);
        return false;
    }
    return true;
}

void RenderEngine::runJob(QPromise<void>& promise, RenderJob job, TimeMeasure* rateMeter, JobOutcome* outcome,
                          const std::shared_ptr<StartGate>& gate)
{
    const QString clipPath = job.clipPath;
    if (!QFileInfo::exists(clipPath)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                notify(NoticeType::Warning, QStringLiteral("Clip not found"),
                       QStringLiteral("The clip to recover can no longer be found. Possible reasons for this could "
                                      "be that it has been renamed, moved, or deleted."));
            },
            Qt::QueuedConnection);
        promise.future().cancel();
        return;
    }
    // Last to go: the sink and the output file are done with before the clip's file is let go.
    SourceHold held{outcome->source, nullptr};
    // Declared before the sink, so a sink that finalises when destroyed is gone before the file is removed.
    std::optional<RecoveryOutputFile> output;
    std::unique_ptr<DalvLib::Output::IClipSink> sink;
    std::unique_ptr<std::uint8_t[]> buffer;
    std::size_t capacity = 0;
    // A job that ends before its start update, whose row only says it failed: its reason is told at once.
    bool started = false;
    // Frames pushed; whether a frame of the clip is being read (else a failure is the writer's); whether
    // the sink was asked to close (after that it is never closed again).
    std::uint64_t written = 0;
    bool reading = false;
    bool closing = false;
    const auto fail = [&](const QString& reason) {
        promise.future().cancel();
        sink.reset();
        output.reset();
        if (!started && !reason.isEmpty())
            postFailureNotice(job, reason);
    };
    // A read that failed because the clip's file went (a share's file deleted on the server): the frames
    // read so far can only be that recording's and may be its last copy, so they stay as the partial.
    const auto keepFramesOfRemovedClip = [&]() {
        QString unchecked;
        if (written == 0 || !reading || closing || !held.source
            || checkSource(clipPath, *held.source, 1, promise, &unchecked) != SourceFate::Removed)
            return false;
        try {
            closing = true;
            sink->close();
            outcome->keptPath = QString::fromStdString(output->publishPartial());
        } catch (const std::exception& e) {
            qCritical() << "Recovery of" << clipPath << "could not keep its frames:" << e.what();
            return false;
        }
        promise.future().cancel();
        postNotice(QStringLiteral("Clip removed during recovery"),
                   QStringLiteral("The clip \"%1\" was removed while it was being recovered, and could be read no "
                                  "further. The %2 frames read are kept in \"%3\".")
                       .arg(clipPath, QString::number(written), outcome->keptPath));
        return true;
    };
    try {
        output.emplace(job.outputPath.toStdString());
        sink = DalvLib::Output::ClipSinkFactory::instance().create(output->path(), {});
        // The clip as its file is now: a file replaced under the same name is read anew.
        held.source = mClipCache->currentClipSource(clipPath);
        DalvQt::ExtendedClipSource* const source = held.source.get();
        DalvLib::StaticMetadata metadata = mClipCache->getStaticMetadata(clipPath);
        QString unchecked;
        if (source && checkSource(clipPath, *source, 1, promise, &unchecked) == SourceFate::Replaced) {
            fail(kReplacedDuringRecovery);
            return;
        }
        if (!source) {
            qCritical() << "Rendering aborted: no clip source for" << clipPath;
            fail(QStringLiteral("The clip cannot be read."));
            return;
        }
        const std::int64_t duration = metadata.clipInfo.clipDuration;
        job.frameCount = duration > 0 ? static_cast<std::uint64_t>(duration) : 0;
        job.status = 0;
        const std::uint64_t firstFrameBytes = job.frameCount > 0 ? source->getImageSize(0) : 0;
        if (metadata.clipInfo.videoCodec == DalvLib::Metadata::VideoCodec::UlvocoreCbeStandardProfile)
            metadata.application.cbeImageSize = firstFrameBytes;
        QString diskRefusal;
        if (!hasEnoughDiskSpace(job.outputPath, requiredBytes(firstFrameBytes, job.frameCount), &diskRefusal)) {
            fail(diskRefusal);
            return;
        }
        started = true;
        announceStart(job, gate);
        // Cancelled before its start was shown: nothing has been written, and nothing will be.
        const bool cancelledAtStart = promise.isCanceled();
        if (!cancelledAtStart)
            sink->open(metadata);

        std::vector<DalvLib::span<const std::uint8_t>> audioSpans;
        bool aborted = false;
        for (std::uint64_t i = 0; cancelledAtStart || i < job.frameCount; ++i) {
            if (promise.isCanceled()) {
                qDebug() << "Processing cancelled at frame" << i << "for" << clipPath;
                job.status = 3;
                emit renderJobUpdated(job);
                aborted = true;
                break;
            }
            if (promise.future().isSuspending()) {
                qDebug() << "Processing paused at frame" << i << "for" << clipPath;
                job.status = 2;
                job.currentFrame = i;
                emit renderJobUpdated(job);
            }
            promise.suspendIfRequested();
            // Aborted while held before its first frame (a job paused while it waited for a thread): it
            // writes nothing.
            if (written == 0 && promise.isCanceled()) {
                qDebug() << "Processing cancelled at frame" << i << "for" << clipPath;
                job.status = 3;
                emit renderJobUpdated(job);
                aborted = true;
                break;
            }

            reading = true;
            DalvLib::DynamicMetadata frameMetadata = mClipCache->getDynamicMetadata(clipPath, i);
            const std::size_t n = source->getImageSize(i);
            if (n > capacity) {
                buffer.reset();
                buffer.reset(new std::uint8_t[n]());
                capacity = n;
            }
            source->readImage(i, DalvLib::span<std::uint8_t>(buffer.get(), n));
            std::optional<DalvLib::Input::AudioFrameBuffer> audio;
            audioSpans.clear();
            if (metadata.audio) {
                audio.emplace(*source, i);
                source->readAudio(i, DalvLib::span<DalvLib::span<std::uint8_t>>(audio->channels.data(),
                                                                                 audio->channels.size()));
                for (const auto& channel : audio->channels)
                    audioSpans.emplace_back(channel.data(), channel.size());
            }
            reading = false;
            auto block = std::make_shared<DalvLib::HostMemBlock>(buffer.get(), n);
            sink->push(i, std::move(block),
                       DalvLib::span<const DalvLib::span<const std::uint8_t>>(audioSpans.data(), audioSpans.size()),
                       frameMetadata, metadata);

            written = i + 1;
            ++mSteps;
            rateMeter->addTimestamp();
            job.framesPerSecond = wholeRate(rateMeter->fps());
            job.currentFrame = i;
            job.status = 1;
            postUpdate(job);
        }
        // Closing finalises the clip: its failure is the job's failure.
        closing = true;
        if (!cancelledAtStart)
            sink->close();
        ++mSteps;
        // Only another file at the path makes the frames another recording's than the name's. A path with
        // nothing at it leaves them that recording's, maybe its last copy; one that cannot be asked leaves
        // it unknown, so they are kept under the name that says the clip is not whole.
        const SourceFate fate = aborted && written == 0
            ? SourceFate::Same
            : checkSource(clipPath, *source, aborted ? 1 : kSourceCheckAttempts, promise, &unchecked);
        const QString frames = QString::number(written);
        if (!aborted && fate == SourceFate::Replaced) {
            const QString reason = kReplacedDuringRecovery
                + QStringLiteral(" The %1 frames read from the earlier file were discarded.").arg(frames);
            postFailureNotice(job, reason);
            fail(reason);
            qCritical() << "Recovery of" << clipPath << "dropped: the file was replaced while it was read.";
            return;
        }
        if (!aborted && fate != SourceFate::Unchecked) {
            output->publish();
            outcome->published = true;
            if (fate == SourceFate::Removed)
                postNotice(QStringLiteral("Clip removed during recovery"),
                           QStringLiteral("The clip \"%1\" was removed while it was being recovered. All %2 frames had "
                                          "been read, and are saved as \"%3\".")
                               .arg(clipPath, frames, job.outputPath));
        } else if (written > 0) {
            // The frames written so far stay, under a name that says the clip is not whole.
            outcome->keptPath = QString::fromStdString(output->publishPartial());
            qDebug() << "Recovery ended after" << written << "frames; kept in" << outcome->keptPath;
            outcome->unchecked = !aborted;
            if (!aborted)
                postNotice(QStringLiteral("Clip not checked"),
                           QStringLiteral("The clip \"%1\" could not be checked after its recovery (%2), so whether its "
                                          "file was replaced meanwhile is not known. The %3 frames read are kept in "
                                          "\"%4\".")
                               .arg(clipPath, unchecked, frames, outcome->keptPath));
            else if (fate == SourceFate::Removed)
                postNotice(QStringLiteral("Clip removed during recovery"),
                           QStringLiteral("The clip \"%1\" was removed while it was being recovered. The %2 frames "
                                          "read before the recovery was aborted are kept in \"%3\".")
                               .arg(clipPath, frames, outcome->keptPath));
        } else {
            output.reset();
        }
    } catch (const DalvQt::DalvQtErrorValue& e) {
        if (keepFramesOfRemovedClip())
            return;
        fail(QString::fromUtf8(e.message()));
        qCritical() << DalvQt::Result(e.code(), e.message(), __FILE__, __LINE__, "Rendering aborted.");
        return;
    } catch (const DalvLib::ErrorValue& e) {
        if (keepFramesOfRemovedClip())
            return;
        fail(QString::fromUtf8(e.message()));
        qCritical() << "Unknown Exception caught during rendering:" << clipPath << e.what();
        return;
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
        qCritical() << "Unknown Exception caught during rendering:" << clipPath << e.what();
        return;
    } catch (...) {
        fail(QStringLiteral("Unknown error."));
        qCritical() << "Unknown Exception caught during rendering:" << clipPath;
        return;
    }
    rateMeter->reset();
    sink.reset();
    buffer.reset();
}
