#include "BoundaryLayer/Caches/ClipSourceCache.h"

#include "BoundaryLayer/DalvLibUtils.h"

#include <QDebug>
#include <QMetaObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace DalvQt {

ClipSourceCache::ClipSourceCache(QObject* parent) : QObject(parent) {}

ClipSourceCache::~ClipSourceCache()
{
    QList<QFuture<std::shared_ptr<ExtendedClipSource>>> pending;
    {
        QMutexLocker futures(&mFuturesLock);
        pending = mFutures.values();
    }
    for (auto& future : pending)
        future.waitForFinished();
}

QFuture<std::shared_ptr<ExtendedClipSource>> ClipSourceCache::getClipSource(const QString& path, bool recover)
{
    if (auto opened = findClipSource(path))
        return QtConcurrent::run(QThreadPool::globalInstance(), [opened] { return opened; });
    QMutexLocker futures(&mFuturesLock);
    if (const auto pending = mFutures.constFind(path); pending != mFutures.constEnd())
        return *pending;
    // A registration may have finished since the first look; it stores the source before it drops the
    // future, so under the futures lock one of the two is always seen.
    if (auto opened = findClipSource(path))
        return QtConcurrent::run(QThreadPool::globalInstance(), [opened] { return opened; });
    auto future = QtConcurrent::run(QThreadPool::globalInstance(), [this, path, recover] { return open(path, recover); });
    mFutures.insert(path, future);
    return future;
}

std::shared_ptr<ExtendedClipSource> ClipSourceCache::open(const QString& path, bool recover)
{
    try {
        std::optional<DalvLib::Result> failure;
        std::shared_ptr<DalvLib::Input::IClipSource> opened = DalvLibUtils::createClipSource(path, &failure);
        auto source = std::make_shared<ExtendedClipSource>(std::move(opened), std::move(failure));
        if (recover && source->updateRecovery(false))
            source->tryRecovery();
        source->checkStaticMetadata();
        QMetaObject::invokeMethod(
            this, [this, path, source] { registerSource(path, source); }, Qt::QueuedConnection);
        return source;
    } catch (const std::exception& e) {
        qDebug() << "ClipSourceCache: opening" << path << "failed:" << e.what();
    } catch (...) {
        qDebug() << "ClipSourceCache: opening" << path << "failed.";
    }
    QMutexLocker futures(&mFuturesLock);
    mFutures.remove(path);
    return nullptr;
}

void ClipSourceCache::registerSource(const QString& path, const std::shared_ptr<ExtendedClipSource>& source)
{
    {
        QMutexLocker sources(&mSourcesLock);
        mSources.insert(path, source);
    }
    {
        QMutexLocker futures(&mFuturesLock);
        mFutures.remove(path);
    }
    emit clipSourceReady(path, source);
}

std::shared_ptr<ExtendedClipSource> ClipSourceCache::findClipSource(const QString& path) const
{
    QMutexLocker sources(&mSourcesLock);
    return mSources.value(path);
}

QList<QString> ClipSourceCache::cachedPaths() const
{
    QMutexLocker sources(&mSourcesLock);
    return mSources.keys();
}

void ClipSourceCache::removeClipSource(const QString& path)
{
    QMutexLocker sources(&mSourcesLock);
    mSources.remove(path);
}

} // namespace DalvQt
