/*
 * Follows files by comparing stamps on a timer and reports by signal when one is ready, has
 * changed or was dropped. An entry starts without a stamp; the first to arrive makes it ready, and
 * a later, different one removes it, so a changed file must be followed again. Each check discards
 * entries whose model row has gone, trims the least recently used and requests new stamps for
 * entries that already have one. First and repeated stamps both arrive in onStampsRead.
 */
#include "Utils/FileChangeTracker.h"

#include <QTimer>

#include <algorithm>
#include <utility>
#include <vector>

// The bound is at least 1, so a path just followed, having the highest use count, survives the
// trim in follow.
FileChangeTracker::FileChangeTracker(
    int intervalMs, int maxPaths, FileStampReader::StatFunction stat, QObject* parent)
    : QObject(parent)
    , mReader(new FileStampReader(std::move(stat), this))
    , mTimer(new QTimer(this))
    , mMaxPaths(std::max(1, maxPaths))
{
    connect(mReader, &FileStampReader::stampsRead, this, &FileChangeTracker::onStampsRead);
    connect(mTimer, &QTimer::timeout, this, &FileChangeTracker::check);
    mTimer->start(intervalMs);
}

FileChangeTracker::~FileChangeTracker() = default;

void FileChangeTracker::follow(const QString& path, const QModelIndex& row)
{
    const auto found = mEntries.find(path);
    if (found != mEntries.end()) {
        // A path already followed only has its use renewed; it keeps its first row and stamp.
        found->lastUse = ++mUses;
        return;
    }
    // The empty stamp marks a first read under way; check leaves such entries out of its request.
    mEntries.insert(path, Entry{QPersistentModelIndex(row), std::nullopt, ++mUses});
    mReader->readFirst(path);
    // Rows met between two checks (a long scroll) are bounded here too, at twice the bound to keep it rare.
    if (mEntries.size() > 2 * qsizetype(mMaxPaths)) {
        // With a bound of 100, the 201st entry triggers this and the 101 least recently used go,
        // leaving 100.
        std::vector<std::pair<quint64, QString>> byUse;
        byUse.reserve(static_cast<std::size_t>(mEntries.size()));
        for (auto entry = mEntries.cbegin(); entry != mEntries.cend(); ++entry)
            byUse.emplace_back(entry->lastUse, entry.key());
        std::sort(byUse.begin(), byUse.end());
        const std::size_t excess = byUse.size() - static_cast<std::size_t>(mMaxPaths);
        QStringList gone;
        for (std::size_t i = 0; i < excess; ++i) {
            mEntries.remove(byUse[i].second);
            gone << byUse[i].second;
        }
        // Emitted after the removals, so a handler may call follow without disturbing a walk over
        // the entries.
        for (const QString& path : gone)
            emit dropped(path);
    }
}

void FileChangeTracker::markUsed(const QString& path)
{
    const auto found = mEntries.find(path);
    if (found != mEntries.end())
        found->lastUse = ++mUses;
}

bool FileChangeTracker::isReadable(const QString& path) const
{
    const auto found = mEntries.constFind(path);
    return found != mEntries.cend() && found->stamp.has_value();
}

// Emits no dropped signal; a stamp that still arrives for the path is ignored.
void FileChangeTracker::stopFollowing(const QString& path)
{
    mEntries.remove(path);
}

void FileChangeTracker::check()
{
    QStringList gone;
    std::vector<std::pair<quint64, QString>> byUse;
    for (auto entry = mEntries.begin(); entry != mEntries.end();) {
        // A persistent index turns invalid when the model removes its row, which ends the
        // following.
        if (!entry->row.isValid()) {
            gone << entry.key();
            entry = mEntries.erase(entry);
            continue;
        }
        byUse.emplace_back(entry->lastUse, entry.key());
        ++entry;
    }
    if (byUse.size() > static_cast<std::size_t>(mMaxPaths)) {
        std::sort(byUse.begin(), byUse.end());
        const std::size_t excess = byUse.size() - static_cast<std::size_t>(mMaxPaths);
        for (std::size_t i = 0; i < excess; ++i) {
            mEntries.remove(byUse[i].second);
            gone << byUse[i].second;
        }
    }
    QStringList paths;
    for (auto entry = mEntries.cbegin(); entry != mEntries.cend(); ++entry) {
        if (entry->stamp)
            paths << entry.key();
    }
    // Set before the read is requested, so that arriving stamps can be counted off against it.
    mChecking = QSet<QString>(paths.cbegin(), paths.cend());
    mReader->read(paths);
    for (const QString& path : gone)
        emit dropped(path);
    // No stamps will arrive to complete an empty check, so it is finished here.
    if (paths.isEmpty())
        emit checked();
}

void FileChangeTracker::onStampsRead(const FileStampReader::Stamps& stamps)
{
    QStringList ready;
    QStringList changedPaths;
    // Stamps from first reads arrive here too; outside a check they must not emit checked.
    const bool wasChecking = !mChecking.isEmpty();
    for (auto stamp = stamps.cbegin(); stamp != stamps.cend(); ++stamp) {
        // Counted off even when the entry is gone, so a path dropped during a check does not hold
        // up its end.
        mChecking.remove(stamp.key());
        const auto entry = mEntries.find(stamp.key());
        if (entry == mEntries.end())
            continue;
        if (!entry->stamp) {
            entry->stamp = stamp.value();
            ready << stamp.key();
        } else if (*entry->stamp != stamp.value()) {
            // Removed before changed is emitted, so a handler can follow the path afresh and get a
            // new first stamp.
            mEntries.erase(entry);
            changedPaths << stamp.key();
        }
    }
    // The handlers may follow and drop files: the entries are no longer walked.
    for (const QString& path : ready)
        emit readyToRead(path);
    for (const QString& path : changedPaths)
        emit changed(path);
    // Comes after this batch's changes are reported, and only once the last awaited path has
    // arrived.
    if (wasChecking && mChecking.isEmpty())
        emit checked();
}
