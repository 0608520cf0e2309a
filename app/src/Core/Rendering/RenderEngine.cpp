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
#include <QFileInfo>
#include <QPromise>
#include <QStorageInfo>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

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

// The file at the path is no longer the one the source was opened from.
bool isReplaced(const QString& clipPath, const DalvQt::ExtendedClipSource& source)
{
    return source.fileStamp() && *source.fileStamp() != DalvQt::ClipFileStamp::of(clipPath);
}

RenderEngine::StorageState queryStorage(const QString& folder)
{
    const QStorageInfo info(folder);
    return {info.isValid(), info.isReady(), info.bytesTotal(), info.bytesAvailable()};
}

} // namespace

RenderEngine::RenderEngine(std::shared_ptr<DalvQt::IClipCache> clipCache, QObject* parent)
    : QObject(parent), mClipCache(std::move(clipCache)), mStorageProbe(&queryStorage)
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
            it->watcher->cancel();
            it->gate->open();
            it->watcher->waitForFinished();
        }
    }
    mPool.waitForDone();
}

bool RenderEngine::shutDown(int waitMs)
{
    mShutDown = true;
    cancelAll();
    // A job waiting for a thread starts only to find itself cancelled; a running one closes its file first.
    if (mPool.waitForDone(waitMs))
        return true;
    qWarning() << "A recovery held by its file system did not end in" << waitMs << "ms; it is left to end on its own.";
    return false;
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

bool RenderEngine::hasJob(const QString& outputPath) const
{
    const std::lock_guard lock(mJobsMutex);
    return mJobs.contains(outputPath);
}

void RenderEngine::cancelAll()
{
    const std::lock_guard lock(mJobsMutex);
    for (const JobEntry& entry : std::as_const(mJobs)) {
        if (!entry.watcher->isFinished()) {
            entry.watcher->cancel();
            entry.gate->open();
        }
    }
}

void RenderEngine::cancel(const QString& outputPath)
{
    const std::lock_guard lock(mJobsMutex);
    const auto it = mJobs.constFind(outputPath);
    if (it != mJobs.cend()) {
        it->watcher->cancel();
        it->gate->open();
    }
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
            if (!entry.begun->load()) {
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
    const RenderJob job{outputPath, clipPath, 0, 0, 0, 0, {}};
    const auto outcome = std::make_shared<JobOutcome>();
    const auto gate = std::make_shared<StartGate>();
    const auto begun = std::make_shared<std::atomic<bool>>(false);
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
                removeFinishedJobs();
                emit renderJobUpdated(last);
            },
            Qt::QueuedConnection);
    });
    {
        const std::lock_guard lock(mJobsMutex);
        mJobs.insert(outputPath, JobEntry{job, watcher, begun, gate, rateMeter});
    }
    watcher->setFuture(
        QtConcurrent::run(&mPool, [this, job, rateMeter, outcome, gate, begun](QPromise<void>& promise) {
            runJob(promise, job, rateMeter, outcome.get(), gate, begun);
        }));
    // The job has its row at once, waiting, though the pool may start it only when another job ends; its
    // worker's updates are posted, so they all come after this one.
    emit renderJobUpdated(job);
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
                          const std::shared_ptr<StartGate>& gate, const std::shared_ptr<std::atomic<bool>>& begun)
{
    begun->store(true);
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
    // Declared before the sink, so a sink that finalises when destroyed is gone before the file is removed.
    std::optional<RecoveryOutputFile> output;
    std::unique_ptr<DalvLib::Output::IClipSink> sink;
    std::unique_ptr<std::uint8_t[]> buffer;
    std::size_t capacity = 0;
    // A job that ends before its start update, whose row only says it failed: its reason is told at once.
    bool started = false;
    const auto fail = [&](const QString& reason) {
        promise.future().cancel();
        sink.reset();
        output.reset();
        if (!started && !reason.isEmpty())
            postFailureNotice(job, reason);
    };
    try {
        output.emplace(job.outputPath.toStdString());
        sink = DalvLib::Output::ClipSinkFactory::instance().create(output->path(), {});
        // The clip as its file is now: a file replaced under the same name is read anew.
        const std::shared_ptr<DalvQt::ExtendedClipSource> source = mClipCache->currentClipSource(clipPath);
        DalvLib::StaticMetadata metadata = mClipCache->getStaticMetadata(clipPath);
        if (source && isReplaced(clipPath, *source)) {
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
        std::uint64_t written = 0;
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
            auto block = std::make_shared<DalvLib::HostMemBlock>(buffer.get(), n);
            sink->push(i, std::move(block),
                       DalvLib::span<const DalvLib::span<const std::uint8_t>>(audioSpans.data(), audioSpans.size()),
                       frameMetadata, metadata);

            written = i + 1;
            rateMeter->addTimestamp();
            job.framesPerSecond = wholeRate(rateMeter->fps());
            job.currentFrame = i;
            job.status = 1;
            postUpdate(job);
        }
        // Closing finalises the clip: its failure is the job's failure.
        if (!cancelledAtStart)
            sink->close();
        // Frames of a file that was replaced meanwhile are not the named clip's.
        if (!aborted && isReplaced(clipPath, *source)) {
            postFailureNotice(job, kReplacedDuringRecovery);
            fail(kReplacedDuringRecovery);
            qCritical() << "Recovery of" << clipPath << "dropped: the file was replaced while it was read.";
            return;
        }
        if (!aborted) {
            output->publish();
            outcome->published = true;
        } else if (written > 0) {
            // The frames written so far stay, under a name that says the clip is not whole.
            outcome->keptPath = QString::fromStdString(output->publishPartial());
            qDebug() << "Recovery aborted after" << written << "frames; kept in" << outcome->keptPath;
        } else {
            output.reset();
        }
    } catch (const DalvQt::DalvQtErrorValue& e) {
        fail(QString::fromUtf8(e.message()));
        qCritical() << DalvQt::Result(e.code(), e.message(), __FILE__, __LINE__, "Rendering aborted.");
        return;
    } catch (const DalvLib::ErrorValue& e) {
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
    promise.finish();
}
