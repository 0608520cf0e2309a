#include "Presentation/FileSystem/ClipSourceRowInfoProvider.h"

#include "BoundaryLayer/Caches/ClipSourceCache.h"
#include "BoundaryLayer/Caches/ExtendedClipSource.h"
#include "BoundaryLayer/LookDescriptorUtils.h"
#include "Utils/VolumeLanes.h"

#include <QFutureWatcher>

#include <exception>
#include <utility>

ClipSourceRowInfoProvider::ClipSourceRowInfoProvider(QObject* parent, FileStampReader::StatFunction stat)
    : IClipRowInfoProvider(parent)
    , mClipSourceCache(new DalvQt::ClipSourceCache(this))
    , mTracker(new FileChangeTracker(kCheckIntervalMs, kMaxKept, std::move(stat), this))
{
    connect(mTracker, &FileChangeTracker::readyToRead, this, &ClipSourceRowInfoProvider::onReadyToRead);
    connect(mTracker, &FileChangeTracker::changed, this, &ClipSourceRowInfoProvider::onChanged);
    connect(mTracker, &FileChangeTracker::dropped, this, [this](const QString& path) {
        // The row went, or other rows were used since: the state is not kept.
        if (!cancelPending(path))
            mGone.insert(path);
        forget(path);
    });
}

bool ClipSourceRowInfoProvider::cancelPending(const QString& path)
{
    if (mOpen.contains(path))
        return false;
    mWaiting.removeAll(path);
    mNotAnswering.remove(path);
    mPending.remove(path);
    return true;
}

// The cache, a child, waits for its opens; their watchers go first and report nothing.
ClipSourceRowInfoProvider::~ClipSourceRowInfoProvider()
{
    for (auto* watcher : findChildren<QFutureWatcherBase*>(Qt::FindDirectChildrenOnly))
        watcher->disconnect(this);
}

std::optional<ClipRowInfo> ClipSourceRowInfoProvider::rowInfo(const QString& path)
{
    // Only the states of followed files are kept; one asked for is in use.
    if (!mTracker->isFollowed(path) || mPending.contains(path))
        return std::nullopt;
    mTracker->markUsed(path);
    if (mFailed.contains(path))
        return ClipRowInfo{ClipFormat::Unknown, false, true};
    // Its volume did not answer: no state is known, none is made up; asked again once it answers.
    if (mNotAnswering.contains(path))
        return ClipRowInfo{};
    if (const auto known = mKnown.constFind(path); known != mKnown.constEnd())
        return *known;
    return std::nullopt;
}

void ClipSourceRowInfoProvider::requestInfo(const QString& path, const QModelIndex& row)
{
    if (mPending.contains(path))
        return;
    if (mTracker->isFollowed(path)) {
        if (mFailed.contains(path) || mKnown.contains(path) || mNotAnswering.contains(path)) {
            emit infoReady(path);
            return;
        }
        mTracker->stopFollowing(path);
    }
    mPending.insert(path);
    // The opening waits for the file's size and time: a change after them is seen by the next check.
    mTracker->follow(path, row);
}

void ClipSourceRowInfoProvider::onReadyToRead(const QString& path)
{
    if (!mPending.contains(path) || mWaiting.contains(path) || mOpen.contains(path))
        return;
    if (openingsOn(volumeOf(path)) < kMaxOpenings)
        startOpening(path);
    else
        mWaiting.append(path);
}

void ClipSourceRowInfoProvider::onChanged(const QString& path)
{
    if (!cancelPending(path)) {
        // Read while it changed: forgotten once the opening ends, and asked for again.
        mStale.insert(path);
        return;
    }
    forget(path);
    emit infoReady(path);
}

QString ClipSourceRowInfoProvider::volumeOf(const QString& path)
{
    return VolumeLanes::shared().volumeOf(path);
}

int ClipSourceRowInfoProvider::openingsOn(const QString& volume) const
{
    int count = 0;
    for (const QString& open : std::as_const(mOpen))
        count += mOpenVolumes.value(open) == volume ? 1 : 0;
    return count;
}

void ClipSourceRowInfoProvider::startWaiting()
{
    // The rows asked for last are the ones on screen now; each volume has openings of its own.
    for (qsizetype i = mWaiting.size() - 1; i >= 0 && i < mWaiting.size(); --i) {
        if (openingsOn(volumeOf(mWaiting[i])) < kMaxOpenings)
            startOpening(mWaiting.takeAt(i));
    }
}

void ClipSourceRowInfoProvider::startOpening(const QString& path)
{
    mOpen.insert(path);
    mOpenVolumes.insert(path, volumeOf(path));
    using Watcher = QFutureWatcher<std::shared_ptr<DalvQt::ExtendedClipSource>>;
    auto* watcher = new Watcher(this);
    connect(watcher, &Watcher::finished, this, [this, watcher, path] {
        mOpen.remove(path);
        mOpenVolumes.remove(path);
        mPending.remove(path);
        watcher->deleteLater();
        const auto future = watcher->future();
        const bool gone = mGone.remove(path);
        if (gone || mStale.remove(path)) {
            mTracker->stopFollowing(path);
            forget(path);
        } else if (future.resultCount() == 0) {
            mNotAnswering.insert(path);
        } else if (!future.result()) {
            mFailed.insert(path);
        } else {
            // The state is taken once; the reader is let go, so a listed volume holds no open file.
            mKnown.insert(path, toRowInfo(*future.result()));
        }
        mClipSourceCache->removeClipSource(path);
        startWaiting();
        // A row that went is not looked up: its file may be on a share that stalls.
        if (!gone)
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
    // Every state is checked again: a clip read while it was still being copied shows as needing recovery
    // or broken until its file settles.
    mTracker->check();
    // A volume that answers again is asked again for the states it did not give.
    const QSet<QString> unanswered = mNotAnswering;
    for (const QString& path : unanswered) {
        if (!VolumeLanes::shared().isAnswering(path))
            continue;
        mNotAnswering.remove(path);
        emit infoReady(path);
    }
}

void ClipSourceRowInfoProvider::forget(const QString& path)
{
    mClipSourceCache->removeClipSource(path);
    mKnown.remove(path);
    mFailed.remove(path);
    mNotAnswering.remove(path);
}
