#include "Presentation/FileSystem/ClipSourceRowInfoProvider.h"

#include "BoundaryLayer/Caches/ClipSourceCache.h"
#include "BoundaryLayer/Caches/ExtendedClipSource.h"
#include "BoundaryLayer/LookDescriptorUtils.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QTimer>

#include <exception>

ClipSourceRowInfoProvider::ClipSourceRowInfoProvider(QObject* parent)
    : IClipRowInfoProvider(parent)
    , mClipSourceCache(new DalvQt::ClipSourceCache(this))
    , mPurgeTimer(new QTimer(this))
{
    connect(mPurgeTimer, &QTimer::timeout, this, &ClipSourceRowInfoProvider::purgeRecoveredClips);
    mPurgeTimer->start(kCheckIntervalMs);
}

// The cache, a child, waits for its opens; their watchers go first and report nothing.
ClipSourceRowInfoProvider::~ClipSourceRowInfoProvider()
{
    for (auto* watcher : findChildren<QFutureWatcherBase*>(Qt::FindDirectChildrenOnly))
        watcher->disconnect(this);
}

std::optional<ClipRowInfo> ClipSourceRowInfoProvider::rowInfo(const QString& path)
{
    if (mFailed.contains(path))
        return ClipRowInfo{ClipFormat::Unknown, false, true};
    if (const auto known = mKnown.constFind(path); known != mKnown.constEnd())
        return *known;
    // The source can be in the cache a moment before its probe has ended: the state is taken once it has.
    if (mPending.contains(path))
        return std::nullopt;
    const std::shared_ptr<DalvQt::ExtendedClipSource> source = mClipSourceCache->findClipSource(path);
    if (!source)
        return std::nullopt;
    // Asked on every paint of the row: the source's answers (a codec family query of a clip that needs
    // recovery throws) are taken once.
    const ClipRowInfo info = toRowInfo(*source);
    mKnown.insert(path, info);
    return info;
}

void ClipSourceRowInfoProvider::requestInfo(const QString& path)
{
    if (mFailed.contains(path) || mClipSourceCache->findClipSource(path)) {
        emit infoReady(path);
        return;
    }
    if (mPending.contains(path))
        return;
    mPending.insert(path);
    if (mOpening < kMaxOpenings)
        startOpening(path);
    else
        mWaiting.append(path);
}

void ClipSourceRowInfoProvider::startOpening(const QString& path)
{
    ++mOpening;
    mStamps.insert(path, stampOf(path));
    using Watcher = QFutureWatcher<std::shared_ptr<DalvQt::ExtendedClipSource>>;
    auto* watcher = new Watcher(this);
    connect(watcher, &Watcher::finished, this, [this, watcher, path] {
        --mOpening;
        mPending.remove(path);
        watcher->deleteLater();
        const auto future = watcher->future();
        if (future.resultCount() == 0 || !future.result())
            mFailed.insert(path);
        // The rows asked for last are the ones on screen now.
        while (mOpening < kMaxOpenings && !mWaiting.isEmpty())
            startOpening(mWaiting.takeLast());
        emit infoReady(path);
    });
    watcher->setFuture(mClipSourceCache->getClipSource(path, false));
}

ClipRowInfo ClipSourceRowInfoProvider::toRowInfo(DalvQt::ExtendedClipSource& source)
{
    ClipRowInfo info;
    info.needsRecovery = source.updateRecovery(false) || source.recoveryCheckFailed();
    // No source, or one whose metadata cannot be read: no picture can be shown.
    if (source.hasNoSource() || (source.openFailure() && !info.needsRecovery)) {
        info.broken = true;
        return info;
    }
    if (!source.clipSource())
        return info;
    try {
        info.format = static_cast<ClipFormat>(DalvQt::clipRowKind(static_cast<int>(source.getCodecFamily())));
    } catch (const std::exception&) {
        info.format = ClipFormat::Unknown;
    }
    return info;
}

void ClipSourceRowInfoProvider::purgeRecoveredClips()
{
    QSet<QString> paths(mFailed);
    for (const QString& path : mClipSourceCache->cachedPaths())
        paths.insert(path);
    // Every state is checked again: a clip read while it was still being copied shows as needing recovery
    // or broken until its file settles.
    for (const QString& path : paths) {
        if (mPending.contains(path))
            continue;
        if (mStamps.contains(path) && mStamps.value(path) == stampOf(path))
            continue;
        forget(path);
        emit infoReady(path);
    }
}

void ClipSourceRowInfoProvider::forget(const QString& path)
{
    mClipSourceCache->removeClipSource(path);
    mKnown.remove(path);
    mFailed.remove(path);
    mStamps.remove(path);
}

ClipSourceRowInfoProvider::Stamp ClipSourceRowInfoProvider::stampOf(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return {true, info.size(), info.lastModified()};
}
