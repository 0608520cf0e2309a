#include "BoundaryLayer/Caches/ClipSourceCache.h"

#include "BoundaryLayer/DalvLibUtils.h"
#include "Utils/VolumeLanes.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QMap>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QPromise>

namespace DalvQt {

// What the tasks share with the cache; they hold it, so a task that ends after the cache went finds it.
// Lock order: the futures lock, then the sources lock (never held together by a task).
struct ClipSourceCache::Shared {
    mutable QMutex sourcesLock;
    QMap<QString, std::shared_ptr<ExtendedClipSource>> sources; // guarded by sourcesLock
    // Sources an asker let go of while others still held them: found while they live, never kept alive
    // here. Guarded by sourcesLock.
    QMap<QString, std::weak_ptr<ExtendedClipSource>> lent;
    mutable QMutex futuresLock;
    QMap<QString, QFuture<std::shared_ptr<ExtendedClipSource>>> futures; // guarded by futuresLock
    QMutex ownerLock;
    QPointer<ClipSourceCache> owner; // guarded by ownerLock; cleared by the destructor

    std::shared_ptr<ExtendedClipSource> find(const QString& path) const
    {
        QMutexLocker lock(&sourcesLock);
        if (const auto kept = sources.constFind(path); kept != sources.constEnd())
            return *kept;
        return lent.value(path).lock();
    }

    // The source is the path's kept one again (asked for anew, or opened).
    void keep(const QString& path, const std::shared_ptr<ExtendedClipSource>& source)
    {
        QMutexLocker lock(&sourcesLock);
        lent.remove(path);
        sources.insert(path, source);
    }

    void dropFuture(const QString& path)
    {
        QMutexLocker lock(&futuresLock);
        futures.remove(path);
    }

    void announce(const QString& path, const std::shared_ptr<ExtendedClipSource>& source)
    {
        QMutexLocker lock(&ownerLock);
        if (owner)
            QMetaObject::invokeMethod(
                owner.data(), [cache = owner.data(), path, source] { emit cache->clipSourceReady(path, source); },
                Qt::QueuedConnection);
    }
};

namespace {

std::shared_ptr<ExtendedClipSource> openSource(const QString& path, bool recover, bool readAhead)
{
    std::optional<DalvLib::Result> failure;
    std::shared_ptr<DalvLib::Input::IClipSource> opened = DalvLibUtils::createClipSource(path, &failure);
    auto source = std::make_shared<ExtendedClipSource>(std::move(opened), std::move(failure));
    if (recover && source->updateRecovery(false))
        source->tryRecovery();
    source->checkStaticMetadata();
    // What installing the clip asks for is read here, off the asker's thread.
    if (readAhead)
        source->readFirstFrameAhead();
    return source;
}

// The pool task of one ask: the kept source while its file is unchanged, else a new open.
std::shared_ptr<ExtendedClipSource> resolve(
    const std::shared_ptr<ClipSourceCache::Shared>& shared, const QString& path, bool recover, bool readAhead)
{
    try {
        const ClipFileStamp before = ClipFileStamp::of(path);
        if (auto kept = shared->find(path); kept && kept->fileStamp() == before) {
            shared->keep(path, kept);
            shared->dropFuture(path);
            return kept;
        }
        auto source = openSource(path, recover, readAhead);
        // A file that changed while it was read is read again by the next ask.
        ClipFileStamp stamp = before;
        stamp.settled = ClipFileStamp::of(path) == before;
        source->setFileStamp(stamp);
        shared->keep(path, source);
        shared->dropFuture(path);
        shared->announce(path, source);
        return source;
    } catch (const std::exception& e) {
        qDebug() << "ClipSourceCache: opening" << path << "failed:" << e.what();
    } catch (...) {
        qDebug() << "ClipSourceCache: opening" << path << "failed.";
    }
    shared->dropFuture(path);
    return nullptr;
}

} // namespace

ClipSourceCache::ClipSourceCache(QObject* parent)
    : QObject(parent)
    , mShared(std::make_shared<Shared>())
{
    mShared->owner = this;
}

ClipSourceCache::~ClipSourceCache()
{
    {
        QMutexLocker lock(&mShared->ownerLock);
        mShared->owner = nullptr;
    }
    QList<QFuture<std::shared_ptr<ExtendedClipSource>>> pending;
    {
        QMutexLocker futures(&mShared->futuresLock);
        pending = mShared->futures.values();
    }
    const QDeadlineTimer deadline(kDestructionWaitMs);
    for (const auto& future : pending)
        while (!future.isFinished() && !deadline.hasExpired())
            QThread::msleep(5);
}

QFuture<std::shared_ptr<ExtendedClipSource>> ClipSourceCache::getClipSource(
    const QString& path, bool recover, bool readAhead)
{
    return getClipSource(mShared, path, recover, readAhead);
}

QFuture<std::shared_ptr<ExtendedClipSource>> ClipSourceCache::getClipSource(
    const std::shared_ptr<Shared>& shared, const QString& path, bool recover, bool readAhead)
{
    // The task drops its future under this lock, so it is always stored before it is dropped.
    QMutexLocker futures(&shared->futuresLock);
    if (const auto pending = shared->futures.constFind(path); pending != shared->futures.constEnd())
        return *pending;
    auto promise = std::make_shared<QPromise<std::shared_ptr<ExtendedClipSource>>>();
    promise->start();
    auto future = promise->future();
    shared->futures.insert(path, future);
    // A volume that is not answering gives no source at once, and nothing is kept for it.
    VolumeLanes::shared().run(path, [shared, path, recover, readAhead, promise](bool answering) mutable {
        if (answering)
            promise->addResult(resolve(shared, path, recover, readAhead));
        else
            shared->dropFuture(path);
        promise->finish();
        // Its result is a hold on the source: gone with the promise now, not whenever the lane lets the task go
        // (a job's end drops the cache's source only when it and the job's are the last holds).
        promise.reset();
    });
    return future;
}

std::shared_ptr<ExtendedClipSource> ClipSourceCache::findClipSource(const QString& path) const
{
    return mShared->find(path);
}

std::shared_ptr<ExtendedClipSource> ClipSourceCache::findClipSource(
    const std::shared_ptr<Shared>& shared, const QString& path)
{
    return shared->find(path);
}

QList<QString> ClipSourceCache::cachedPaths() const
{
    QMutexLocker sources(&mShared->sourcesLock);
    return mShared->sources.keys();
}

void ClipSourceCache::removeClipSource(const QString& path)
{
    std::shared_ptr<ExtendedClipSource> dropped;
    {
        QMutexLocker sources(&mShared->sourcesLock);
        dropped = mShared->sources.take(path);
        mShared->lent.remove(path);
    }
    // Closing a file on a stalled share waits as long as the share: a reader held only here closes on
    // its volume's lane.
    VolumeLanes::shared().release(path, std::move(dropped));
}

void ClipSourceCache::releaseClipSource(const QString& path, const std::weak_ptr<ExtendedClipSource>& released)
{
    releaseClipSource(mShared, path, released);
}

void ClipSourceCache::releaseClipSource(const std::shared_ptr<Shared>& shared, const QString& path,
                                        const std::weak_ptr<ExtendedClipSource>& released)
{
    std::shared_ptr<ExtendedClipSource> held = released.lock();
    if (!held)
        return;
    std::shared_ptr<ExtendedClipSource> dropped;
    {
        // Other holds may be let go of later (the shown clip, an opening's result still in hand): the table
        // then only finds the source while they live, so the last of them closes it.
        QMutexLocker sources(&shared->sourcesLock);
        const auto kept = shared->sources.constFind(path);
        if (kept != shared->sources.constEnd() && *kept == held) {
            dropped = shared->sources.take(path);
            for (auto it = shared->lent.begin(); it != shared->lent.end();)
                it = it->expired() ? shared->lent.erase(it) : std::next(it);
            shared->lent.insert(path, held);
        }
    }
    // Either may be the last hold by now; the reader closes on its volume's lane.
    dropped.reset();
    VolumeLanes::shared().release(path, std::move(held));
}

} // namespace DalvQt
