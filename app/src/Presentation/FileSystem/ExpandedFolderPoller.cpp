/*
 * Polls expanded folders with a timer and lists one again when the digest or entry count of its
 * contents differs from the last read. Expanding a row puts its folder into the map, due at once;
 * tick() starts the reads that are due, and each answer returns through onRead(), which sets the
 * next due time. Reads run off the GUI thread and carry a path and a generation number, so an
 * answer is matched against the map again before it touches a folder. updateTimer() lets the timer
 * run only while the tree is visible and the map holds something.
 */
#include "Presentation/FileSystem/ExpandedFolderPoller.h"

#include "Presentation/FileSystem/FileKindProbe.h"
#include "Presentation/FileSystem/FileSystemProxyModel.h"
#include "Utils/FolderListing.h"
#include "Utils/VolumeLanes.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileSystemModel>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <chrono>

ExpandedFolderPoller::ExpandedFolderPoller(QTreeView* tree, QObject* parent)
    : QObject(parent)
    , mTree(tree)
    , mTimer(new QTimer(this))
{
    connect(mTimer, &QTimer::timeout, this, &ExpandedFolderPoller::tick);
    connect(mTree, &QTreeView::expanded, this, &ExpandedFolderPoller::onExpanded);
    connect(mTree, &QTreeView::collapsed, this, &ExpandedFolderPoller::onCollapsed);
    connect(mTree, &QObject::destroyed, this, [this] {
        // The tree may go before the poller: the null pointer keeps the destructor off it, and
        // with the map empty, answers still on their way are dropped.
        mTree = nullptr;
        mFolders.clear();
        mTimer->stop();
    });
    mTree->installEventFilter(this);
    setPeriod(kPeriodMs);
}

ExpandedFolderPoller::~ExpandedFolderPoller()
{
    if (mTree != nullptr)
        mTree->removeEventFilter(this);
}

void ExpandedFolderPoller::setPeriod(int milliseconds)
{
    mPeriodMs = std::clamp(milliseconds, 10, kMaxPeriodMs);
    // Ticks come at half the period, within 5 to 1000 ms: a period of 100 gives 50, the default
    // 3000 gives 1000.
    mTimer->setInterval(std::clamp(mPeriodMs / 2, 5, 1000));
    for (Folder& folder : mFolders)
        folder.periodMs = mPeriodMs;
}

bool ExpandedFolderPoller::isActive() const { return mTimer->isActive(); }

bool ExpandedFolderPoller::eventFilter(QObject* watched, QEvent* event)
{
    // Whether the tree is shown is known once the event was handled.
    if (watched == mTree && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        QTimer::singleShot(0, this, &ExpandedFolderPoller::updateTimer);
    return QObject::eventFilter(watched, event);
}

qint64 ExpandedFolderPoller::now() const
{
    using namespace std::chrono;
    // The steady clock keeps due times right when the wall clock is set.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void ExpandedFolderPoller::onExpanded(const QModelIndex& row)
{
    const QString path = row.data(QFileSystemModel::FilePathRole).toString();
    if (path.isEmpty())
        return;
    // The mount table only: no call on the folder's volume.
    const bool unnotified = mUnnotified
        ? mUnnotified(path)
        : !FolderListing::kernelSeesEveryChange(VolumeLanes::shared().fileSystemTypeOf(path).toStdString());
    if (!unnotified)
        return;
    Folder& folder = mFolders[path];
    // A folder already kept starts over: without a digest, its first read only sets what later
    // ones are compared with.
    folder = Folder{};
    folder.row = QPersistentModelIndex(row);
    folder.periodMs = mPeriodMs;
    // Read at once: what the folder holds as its expand lists it.
    folder.dueMs = now();
    folder.generation = ++mGenerations;
    updateTimer();
}

void ExpandedFolderPoller::onCollapsed(const QModelIndex& row)
{
    // The folders expanded below it are kept, and read again once they are shown again.
    mFolders.remove(row.data(QFileSystemModel::FilePathRole).toString());
    updateTimer();
}

void ExpandedFolderPoller::updateTimer()
{
    const bool active = mTree != nullptr && mTree->isVisible() && !mFolders.isEmpty();
    // Starting a running timer would restart its interval, so expands in quick succession could
    // put off the tick.
    if (active && !mTimer->isActive())
        mTimer->start();
    else if (!active)
        mTimer->stop();
}

bool ExpandedFolderPoller::isShown(const QPersistentModelIndex& row) const
{
    // The tree must not be asked about an index of another model. tick() has already ruled out a
    // null mTree.
    if (!row.isValid() || row.model() != mTree->model())
        return false;
    const QModelIndex root = mTree->rootIndex();
    QModelIndex at = row;
    while (at.isValid() && at != root) {
        if (!mTree->isExpanded(at))
            return false;
        at = at.parent();
    }
    // The walk ends at the root or at an invalid index. A row outside the root's subtree ends
    // invalid and is not shown; with no root set both are invalid, thus equal.
    return at == root;
}

void ExpandedFolderPoller::tick()
{
    if (mTree == nullptr || !mTree->isVisible()) {
        updateTimer();
        return;
    }
    const qint64 at = now();
    for (auto folder = mFolders.begin(); folder != mFolders.end();) {
        // A folder whose row went (removed, or another model given to the tree) is kept no more.
        if (!folder->row.isValid() || folder->row.model() != mTree->model()) {
            // erase() gives the next entry, so the increment below is skipped.
            folder = mFolders.erase(folder);
            continue;
        }
        // A folder hidden under a collapsed one keeps its past due time and is read at the first
        // tick after it shows again. Answers come through the event loop, so mFolders does not
        // change during this loop.
        if (!folder->reading && folder->dueMs <= at && isShown(folder->row))
            readFolder(folder.key(), *folder);
        ++folder;
    }
    updateTimer();
}

void ExpandedFolderPoller::readFolder(const QString& path, Folder& folder)
{
    folder.reading = true;
    // Copied because the Folder may be erased or moved within the hash before the answer comes.
    const quint64 generation = folder.generation;
    FileKindProbe::runOffThread(
        path,
        [this, path, generation]() -> std::function<void()> {
            QElapsedTimer took;
            took.start();
            const FolderListing listing = FolderListing::read(QFile::encodeName(path).toStdString());
            // Only the listing is timed; waiting for the lane does not count as slowness.
            const qint64 ms = took.elapsed();
            const bool read = listing.status() == FolderListing::Status::Read;
            return [this, path, generation, read, digest = listing.digest(), entries = listing.entries(), ms] {
                onRead(path, generation, read, digest, entries, ms);
            };
        },
        this, [this, path, generation] { onRead(path, generation, false, 0, 0, 0); }, FileKindProbe::Target::Folder);
}

void ExpandedFolderPoller::onRead(
    const QString& path, quint64 generation, bool read, std::uint64_t digest, std::size_t entries, qint64 ms)
{
    const auto found = mFolders.find(path);
    // If the folder was collapsed and expanded during a read, the entry holds a newer generation,
    // and the old answer must not clear its reading flag or set its digest.
    if (found == mFolders.end() || found->generation != generation)
        return;
    Folder& folder = *found;
    folder.reading = false;
    ++mReadsAnswered;
    // A volume slow to answer, or not answering, is asked less often; one answering promptly again at the usual pace.
    folder.periodMs = read && ms <= kSlowReadMs ? mPeriodMs : std::min(folder.periodMs * 2, kMaxPeriodMs);
    // Counted from the answer, not the start of the read. From 3000 ms, slow reads in a row wait
    // 6000, 12000, 24000, 48000 and then 60000.
    folder.dueMs = now() + folder.periodMs;
    // A failed read keeps the old digest, so a change made meanwhile is still found by the next
    // good one.
    if (!read)
        return;
    const bool changed = folder.digest && (*folder.digest != digest || *folder.entries != entries);
    folder.digest = digest;
    folder.entries = entries;
    if (!changed || mTree == nullptr)
        return;
    if (auto* proxy = qobject_cast<FileSystemProxyModel*>(mTree->model()); proxy != nullptr) {
        ++mRelists;
        proxy->relistFolder(path);
    }
}
