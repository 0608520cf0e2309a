/*
 * Filters and decorates the rows of a file-system model, so that frame files show as one row per
 * sequence and clips show their state by icon, colour and tooltip. Filtering reports an unknown
 * frame file by a signal, reads the shared sequence map again right after it, and queues a refresh
 * of that folder's rows. Data is answered in layers, from notices and reading marks down to the
 * source model's own value. Listing a folder, for the first time or again, goes through a probe
 * before the source model is asked. State is kept by path, so it outlives the rows it describes.
 */
#include "Presentation/FileSystem/FileSystemProxyModel.h"

#include "Core/Rendering/RecoveryOutputName.h"
#include "Presentation/FileSystem/ClipSourceRowInfoProvider.h"
#include "Presentation/FileSystem/MountedVolumes.h"
#include "Presentation/FileSystem/TreePathFinder.h"
#include "Presentation/Style/Icons.h"
#include "Utils/VolumeLanes.h"

#include <QBrush>
#include <QColor>
#include <QFileSystemModel>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// Shared by broken clips, sequences with gaps and rows that carry a notice, and the tint of the
// broken icon too.
const QColor kBrokenColour(222, 0, 0);
const QColor kNeedsRecoveryColour(255, 127, 0);
const QColor kPartialColour(230, 200, 0);
const QColor kVerificationFailedColour(225, 60, 200);

QString brokenText() { return FileSystemProxyModel::tr("This clip is broken and cannot be recovered."); }

QString needsRecoveryText()
{
    return FileSystemProxyModel::tr("This clip needs recovery: its metadata is damaged but can be repaired.");
}

QString verificationFailedText()
{
    return FileSystemProxyModel::tr("This clip failed verification: some of its frames do not match, or could not be "
                                    "read. The Verification panel lists them.");
}

QString partialText()
{
    return FileSystemProxyModel::tr("This clip is a partial recovery: it holds only the frames written before its "
                                    "recovery was aborted.");
}

// The frames of an aborted recovery, kept under a name that says so.
bool isPartialRecovery(const QString& path)
{
    // Without a slash lastIndexOf gives -1, so mid(0) takes the whole string as the name.
    return RecoveryOutputName::isPartialName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
}

// Works on the text alone: "/a/b.mxf" gives "/a", "/a" gives "/", and a name without a slash gives
// an empty string, which callers take as "no folder".
QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// The roles that depend on a clip's state. data() hands every role but these and the display role
// straight to the base class once its own marks are dealt with.
bool isStateRole(int role)
{
    return role == Qt::DecorationRole || role == Qt::ToolTipRole || role == Qt::ForegroundRole;
}

const QColor kBeingReadColour(128, 128, 128);

// What the source model's listing (made on its own thread) learnt of the row: a file. No file-system call:
// a row it has no information for yet is no file here.
bool isListedFile(const QFileSystemModel& files, const QModelIndex& source)
{
    const QFileInfo listed = files.fileInfo(source);
    return !listed.filePath().isEmpty() && !files.isDir(source) && listed.isFile();
}

// The model lists a folder again only once it no longer counts as listed, which only a change of its root
// path away from the folder does. Both paths are rows the model holds, whose information it has: no call on
// the files here but the watch it moves.
void markUnlisted(QFileSystemModel& files, const QString& folder)
{
    const QString root = files.rootPath();
    // The root path has to move somewhere else and back. With the root at "/" and the folder "/a"
    // it goes to "/a" and returns; when "/a" is itself the root it goes to its parent "/". For "/"
    // as both there is no other place, and nothing is done.
    const QString interim = folder != root ? folder : folderOf(folder);
    if (interim.isEmpty() || interim == root)
        return;
    files.setRootPath(interim);
    files.setRootPath(root);
}

} // namespace

FileSystemProxyModel::FileSystemProxyModel(QAbstractItemModel* source, FileSequence::SequenceMap* map, QObject* parent)
    : FileSystemProxyModel(source, map, std::make_unique<ClipSourceRowInfoProvider>(), parent)
{
}

// The provider is taken over, but the map is only pointed to: it must not be null and must stay
// alive while the proxy is used, as filtering, data and the refresh all read it.
FileSystemProxyModel::FileSystemProxyModel(QAbstractItemModel* source, FileSequence::SequenceMap* map,
    std::unique_ptr<IClipRowInfoProvider> provider, QObject* parent)
    : QSortFilterProxyModel(parent)
    , mMap(map)
    , mProvider(std::move(provider))
{
    setSourceModel(source);
    connect(mProvider.get(), &IClipRowInfoProvider::infoReady, this, &FileSystemProxyModel::onClipInfoReady);
    // Files the model found in a folder found empty before (its watch saw them come): its rows show again,
    // the model's new listing of it dropping the former ones.
    connect(source, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent) {
        if (mEmptyFolders.isEmpty())
            return;
        const QString folder = parent.data(QFileSystemModel::FilePathRole).toString();
        if (!mEmptyFolders.contains(folder))
            return;
        // Queued because the source is still in the middle of its insertion, when the filter
        // should not be rebuilt. Several insertions into one folder may queue several calls;
        // remove() is true for the first only, so the filter is run again once.
        QMetaObject::invokeMethod(this, [this, folder] {
            if (mEmptyFolders.remove(folder))
                invalidateFilter();
        }, Qt::QueuedConnection);
    });
}

FileSystemProxyModel::~FileSystemProxyModel() = default;

// rowStateData writes and isRecoveryPossible reads under this key, so both must build it here.
QString FileSystemProxyModel::recoveryCacheKey(const QString& path)
{
    return path + QStringLiteral("|/") + QString::number(RecoveryRole);
}

bool FileSystemProxyModel::isRecoveryPossible(const QString& path) const
{
    // A path with no entry gives an invalid QVariant, which reads as false: a clip whose
    // information has not come yet counts as not recoverable.
    return mRecoveryCache.value(recoveryCacheKey(path)).toBool();
}

// Until the first call no row is tested against the roots. Once called, even with an empty list,
// the filter tests every path against them.
void FileSystemProxyModel::setVolumeRoots(const QStringList& roots)
{
    mVolumeRoots = roots;
    invalidateFilter();
}

void FileSystemProxyModel::setMountTable(const MountedVolumes::MountTable& mounts)
{
    // An equal table ends here, since invalidating the filter sends the rows through
    // filterAcceptsRow again.
    if (mounts == mMounts)
        return;
    mMounts = mounts;
    invalidateFilter();
}

bool FileSystemProxyModel::isUsableStorage(const QString& path) const
{
    return MountedVolumes::isReady(mMounts, path);
}

bool FileSystemProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex source = sourceModel()->index(sourceRow, 0, sourceParent);
    const QString path = source.data(QFileSystemModel::FilePathRole).toString();
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (files == nullptr)
        return false;
    if (!isUsableStorage(path))
        return false;
    // The model may still hold the former rows of a folder that was found empty by listAgain, so
    // they are hidden here. The path is cut only while such a folder exists.
    if (!mEmptyFolders.isEmpty() && mEmptyFolders.contains(folderOf(path)))
        return false;
    if (mVolumeRoots && !MountedVolumes::isOnVolumePath(path, *mVolumeRoots))
        return false;

    const std::string name = source.data(QFileSystemModel::FileNameRole).toString().toStdString();
    // Anything not named like a frame is accepted here, folders included; the rest of the method
    // is about sequences only.
    if (!FileSequence::isFrameFile(name))
        return true;
    // Only a file the listing found joins a sequence; the row is filtered again once its information is in.
    if (!isListedFile(*files, source))
        return false;
    const std::string filePath = path.toStdString();
    // With no sequence known at all, the first frame file met is reported and shown without asking
    // whether it is the first of its group.
    if (mMap->empty()) {
        emit const_cast<FileSystemProxyModel*>(this)->sequenceFileDetected(path);
        markSequenceFolder(folderOf(path));
        return true;
    }
    // Of a known group only the first file's row is shown and the other frames are hidden, so a
    // group of 100 frames takes one row.
    if (FileSequence::isFirstFile(*mMap, filePath))
        return true;
    if (FileSequence::isKnownFrame(*mMap, filePath))
        return false;
    // The test below reads the map after this signal, so it finds a new group only if a directly
    // connected slot has added the file by then. The cast is needed because filtering is const and
    // signals are not.
    emit const_cast<FileSystemProxyModel*>(this)->sequenceFileDetected(path);
    markSequenceFolder(folderOf(path));
    // A file that started a new sequence stands for it at once.
    return FileSequence::isFirstFile(*mMap, filePath);
}

// Rebuilds a folder's entries only when its counts changed. Two groups of 100 and 50 frames are
// remembered as 2 and 150; one more frame makes 151, and the entries are built again. The
// reference points into the cache, so use it before the folder is asked for again.
const FileSystemProxyModel::FolderEntries& FileSystemProxyModel::folderEntries(const std::string& folder) const
{
    std::size_t groups = 0;
    std::size_t frames = 0;
    const auto [begin, end] = mMap->equal_range(folder);
    for (auto group = begin; group != end; ++group) {
        ++groups;
        frames += group->second.frames.size();
    }
    FolderEntries& cached = mFolderEntries[folder];
    // Groups and frames are only ever added, so equal counts mean an unchanged folder.
    if (cached.groups == groups && cached.frames == frames && groups != 0)
        return cached;
    cached.groups = groups;
    cached.frames = frames;
    cached.byGroup.clear();
    for (auto group = begin; group != end; ++group) {
        // Each group goes through buildEntries in a map of its own, so that the entries that come
        // out can be filed under that group's first file name.
        FileSequence::SequenceMap one;
        one.emplace(folder, group->second);
        std::vector<FileSequence::SequenceEntry> entries;
        FileSequence::buildEntries(one, entries);
        cached.byGroup.emplace_back(group->second.firstFileName, std::move(entries));
    }
    return cached;
}

// Returns nullopt when the sequence has nothing to say for the role, for example the colour of a
// sequence without gaps; data() then goes on with its later layers.
std::optional<QVariant> FileSystemProxyModel::sequenceData(
    const std::string& folder, const std::string& name, int role) const
{
    const FolderEntries& entries = folderEntries(folder);
    // The row's own group; a row that is no first file takes the folder's first entries.
    const std::vector<FileSequence::SequenceEntry>* chosen = nullptr;
    for (const auto& [firstFile, groupEntries] : entries.byGroup) {
        if (firstFile == name) {
            chosen = &groupEntries;
            break;
        }
    }
    // Declared outside the branch because chosen may point to it until the loop below ends.
    std::vector<FileSequence::SequenceEntry> all;
    if (chosen == nullptr) {
        for (const auto& group : entries.byGroup)
            all.insert(all.end(), group.second.begin(), group.second.end());
        chosen = &all;
    }
    // The display name comes from the first entry and ends the loop at once. The state roles go on
    // until an entry with gaps is found, so a gap in the third of three entries still marks the
    // row as broken.
    for (const FileSequence::SequenceEntry& entry : *chosen) {
        switch (role) {
        case Qt::DisplayRole:
            return QVariant(QString::fromStdString(entry.displayName));
        case Qt::DecorationRole:
            if (entry.hasGaps)
                return QVariant(brokenIcon());
            break;
        case Qt::ToolTipRole:
            if (entry.hasGaps)
                return QVariant(brokenText());
            break;
        case Qt::ForegroundRole:
            if (entry.hasGaps)
                return QVariant(QBrush(kBrokenColour));
            break;
        default:
            break;
        }
    }
    return std::nullopt;
}

// The order of the checks is the order of precedence: a notice, then the reading mark, then a
// failed verification, then sequence gaps, then the clip's own state, then the icon by suffix.
// Moving a block changes which state the user sees.
QVariant FileSystemProxyModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const QModelIndex source = mapToSource(index);
    if (role == RecoveryRole)
        return isRecoveryPossible(source.data(QFileSystemModel::FilePathRole).toString());
    if (role == BeingReadRole)
        return isBeingRead(source.data(QFileSystemModel::FilePathRole).toString());
    if ((!mBeingRead.isEmpty() || !mRowNotices.isEmpty())
        && (role == Qt::ToolTipRole || role == Qt::ForegroundRole || role == Qt::FontRole)) {
        const QString path = source.data(QFileSystemModel::FilePathRole).toString();
        // A notice wins over the reading mark for text and colour, but leaves the font alone: a
        // row with both shows the notice in italics.
        if (const auto notice = mRowNotices.constFind(path); notice != mRowNotices.constEnd() && role != Qt::FontRole)
            return role == Qt::ToolTipRole ? QVariant(*notice) : QVariant(QBrush(kBrokenColour));
        if (mBeingRead.contains(path)) {
            if (role == Qt::ToolTipRole)
                return tr("This item is being read.");
            if (role == Qt::ForegroundRole)
                return QBrush(kBeingReadColour);
            QFont font = QSortFilterProxyModel::data(index, role).value<QFont>();
            font.setItalic(true);
            return font;
        }
    }
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (files == nullptr)
        return {};
    if (role != Qt::DisplayRole && !isStateRole(role))
        return QSortFilterProxyModel::data(index, role);
    // Replaces only the tooltip and the colour; the icon still comes from the sequence or the
    // clip's state below.
    if (!mVerificationFailed.isEmpty() && (role == Qt::ToolTipRole || role == Qt::ForegroundRole)
        && isVerificationFailed(source.data(QFileSystemModel::FilePathRole).toString())) {
        return role == Qt::ToolTipRole ? QVariant(verificationFailedText()) : QVariant(QBrush(kVerificationFailedColour));
    }

    const QString name = source.data(QFileSystemModel::FileNameRole).toString();
    const QString path = source.data(QFileSystemModel::FilePathRole).toString();
    const QString folder = folderOf(path);
    if (folder.isEmpty())
        return QSortFilterProxyModel::data(index, role);
    const std::string stdName = name.toStdString();
    if (FileSequence::isFrameFile(stdName)) {
        if (auto value = sequenceData(folder.toStdString(), stdName, role))
            return *value;
    }
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || files->isDir(source))
        return QSortFilterProxyModel::data(index, role);
    // "Take.MXF" gives "mxf" and is looked up as "*.mxf". The lookup minds case, so the model's
    // name filters must be in lower case and of this form for a clip to get its icon.
    const QString suffix = name.mid(dot + 1).toLower();
    if (!files->nameFilters().contains(QStringLiteral("*.") + suffix))
        return QSortFilterProxyModel::data(index, role);
    if (suffix == QLatin1String("mxf") && isStateRole(role)) {
        if (auto value = rowStateData(path, source, role))
            return *value;
    }
    // Also the icon of an MXF clip whose information is still awaited, as rowStateData gives
    // nothing until then.
    if (role == Qt::DecorationRole)
        return Icons::clipFormat(clipFormatFromSuffix(suffix));
    return QSortFilterProxyModel::data(index, role);
}

std::optional<QVariant> FileSystemProxyModel::rowStateData(
    const QString& path, const QModelIndex& source, int role) const
{
    // A miss asks the provider and gives no value. When infoReady comes, onClipInfoReady announces
    // the row as changed and the view asks here again. Until then each repaint may request the
    // same path anew.
    const std::optional<ClipRowInfo> info = mProvider->rowInfo(path);
    if (!info) {
        mProvider->requestInfo(path, source);
        return std::nullopt;
    }
    // Recoverable clips are stored as true and intact ones as false. A broken clip without a
    // recovery writes nothing.
    if (!info->broken || info->needsRecovery)
        mRecoveryCache.insert(recoveryCacheKey(path), info->needsRecovery);
    switch (role) {
    case Qt::ToolTipRole:
        // Recovery is tested before broken, here and for the colour, so a clip with both flags is
        // shown as repairable. The partial mark comes last and appears only on a clip that is
        // otherwise in order.
        if (info->needsRecovery)
            return QVariant(needsRecoveryText());
        if (info->broken)
            return QVariant(brokenText());
        if (isPartialRecovery(path))
            return QVariant(partialText());
        return std::nullopt;
    case Qt::DecorationRole:
        return QVariant(Icons::clipFormat(info->format));
    // Only the foreground role gets here, since data() calls this for the three state roles alone.
    default:
        if (info->needsRecovery)
            return QVariant(QBrush(kNeedsRecoveryColour));
        if (info->broken)
            return QVariant(QBrush(kBrokenColour));
        if (isPartialRecovery(path))
            return QVariant(QBrush(kPartialColour));
        return std::nullopt;
    }
}

bool FileSystemProxyModel::isSequenceRow(const QModelIndex& index) const
{
    if (!index.isValid())
        return false;
    // The file name and path are taken from column 0, so an index in any column of the row gives
    // the same answer.
    const QModelIndex source = mapToSource(index.siblingAtColumn(0));
    const std::string name = source.data(QFileSystemModel::FileNameRole).toString().toStdString();
    if (!FileSequence::isFrameFile(name))
        return false;
    const auto [folder, fileName] = FileSequence::splitPath(source.data(QFileSystemModel::FilePathRole).toString().toStdString());
    const auto [begin, end] = mMap->equal_range(folder);
    for (auto group = begin; group != end; ++group) {
        if (group->second.firstFileName == fileName && !group->second.frames.empty())
            return true;
    }
    return false;
}

Qt::ItemFlags FileSystemProxyModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = QSortFilterProxyModel::flags(index);
    // Renaming a sequence row would rename its first frame file only.
    if (index.column() == 0 && !isSequenceRow(index))
        result |= Qt::ItemIsEditable;
    else
        result &= ~Qt::ItemIsEditable;
    return result;
}

bool FileSystemProxyModel::hasChildren(const QModelIndex& parent) const
{
    // A folder being listed again keeps its arrow.
    if (parent.isValid() && !mRelisting.isEmpty()
        && mRelisting.contains(mapToSource(parent).data(QFileSystemModel::FilePathRole).toString()))
        return true;
    return QSortFilterProxyModel::hasChildren(parent);
}

QHash<int, QByteArray> FileSystemProxyModel::roleNames() const
{
    QHash<int, QByteArray> names = sourceModel() != nullptr ? sourceModel()->roleNames() : QSortFilterProxyModel::roleNames();
    names.insert(RecoveryRole, QByteArrayLiteral("recovery"));
    names.insert(BeingReadRole, QByteArrayLiteral("beingRead"));
    return names;
}

void FileSystemProxyModel::onClipInfoReady(QString path)
{
    emitRowChanged(path, {Qt::DecorationRole, Qt::ForegroundRole, Qt::ToolTipRole});
}

void FileSystemProxyModel::emitRowChanged(const QString& path, const QList<int>& roles)
{
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (files == nullptr)
        return;
    // A row that is not listed or is filtered out maps to an invalid index, and nothing is
    // emitted. Its state is kept by path all the same and is read when the row appears.
    const QModelIndex index = mapFromSource(TreePathFinder::listedRow(*files, path));
    if (index.isValid())
        emit dataChanged(index, index, roles);
}

void FileSystemProxyModel::setBeingRead(const QString& path, bool beingRead)
{
    // The marks are a set and not a count: a single false ends the mark, however many times true
    // was given. An unchanged state emits nothing.
    if (path.isEmpty() || beingRead == mBeingRead.contains(path))
        return;
    if (beingRead)
        mBeingRead.insert(path);
    else
        mBeingRead.remove(path);
    emitRowChanged(path, {Qt::ToolTipRole, Qt::ForegroundRole, Qt::FontRole, BeingReadRole});
}

bool FileSystemProxyModel::isVerificationFailed(const QString& path) const
{
    // With "/v/take" in the set, the folder's own row fails, and so does a frame file directly in
    // it; a file there with another kind of name does not.
    if (mVerificationFailed.contains(path))
        return true;
    // A frame file's sequence row stands for its folder, the clip.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 && FileSequence::isFrameFile(path.mid(slash + 1).toStdString())
        && mVerificationFailed.contains(folderOf(path));
}

void FileSystemProxyModel::setVerificationFailed(const QString& clip, bool failed)
{
    // Brings "/v//take/" to "/v/take", the form the model's paths have; otherwise the lookups by
    // path would miss it.
    const QString path = QDir::cleanPath(clip);
    if (path.isEmpty() || failed == mVerificationFailed.contains(path))
        return;
    if (failed)
        mVerificationFailed.insert(path);
    else
        mVerificationFailed.remove(path);
    const QList<int> roles{Qt::ToolTipRole, Qt::ForegroundRole};
    emitRowChanged(path, roles);
    // The sequence rows of a folder of frame files.
    const auto [begin, end] = mMap->equal_range(path.toStdString());
    for (auto group = begin; group != end; ++group)
        emitRowChanged(QDir(path).filePath(QString::fromStdString(group->second.firstFileName)), roles);
}

void FileSystemProxyModel::setNotAnswering(const QString& path, bool notAnswering)
{
    // Shares the single notice of the row, so passing false clears whatever notice stands there,
    // the one about a slow volume included.
    setRowNotice(path, notAnswering ? VolumeLanes::notAnsweringText() : QString());
}

void FileSystemProxyModel::setRowNotice(const QString& path, const QString& notice)
{
    // A path without an entry gives a null string, which equals an empty one, so clearing a notice
    // that is not there does nothing.
    if (path.isEmpty() || mRowNotices.value(path) == notice)
        return;
    if (!notice.isEmpty())
        mRowNotices.insert(path, notice);
    else
        mRowNotices.remove(path);
    emitRowChanged(path, {Qt::ToolTipRole, Qt::ForegroundRole});
}

void FileSystemProxyModel::fetchMore(const QModelIndex& parent)
{
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    const QModelIndex source = mapToSource(parent);
    // The invalid root and sources that are no file-system model have no folder to probe and take
    // the base class's way.
    if (files == nullptr || !source.isValid()) {
        QSortFilterProxyModel::fetchMore(parent);
        return;
    }
    if (!files->canFetchMore(source))
        return;
    const QString folder = files->filePath(source);
    // A view may ask again while the answer is awaited; one probe per folder is enough.
    if (mProbingFolders.contains(folder))
        return;
    mProbingFolders.insert(folder);
    setBeingRead(folder, true);
    // The index is made persistent because rows can move or go before the probe answers.
    probeFolder(QPersistentModelIndex(source), folder);
}

// The model's listing starts on this thread with calls on the folder (it watches the folder for changes):
// it is started only once the folder answered a probe elsewhere at once, so a share that stalls, or
// answers slowly, holds a lane thread and not the window. Until then the folder is probed again, each time
// after a longer wait; a folder whose row went is probed no more.
void FileSystemProxyModel::probeFolder(const QPersistentModelIndex& row, const QString& folder)
{
    // Each answer ends in one of four ways: the probe is given up, repeated after a wait, handed
    // to relistAnswered, or followed by the first listing. The folder must leave mProbingFolders
    // in the end, or fetchMore and relistFolder would turn it away from then on.
    FileKindProbe::run(mFolderProbe, folder, this, [this, row, folder](FileKindProbe::Kind kind, qint64 ms) {
        // Its volume is not answering: the row says so, and a later expand asks again.
        const bool answered = kind != FileKindProbe::Kind::NotAnswering;
        setNotAnswering(folder, !answered);
        // A folder that went is dropped by its parent's listing.
        if (!answered || !row.isValid() || (mRelisting.contains(folder) && kind != FileKindProbe::Kind::Folder)) {
            mSlowProbes.remove(folder);
            endProbe(folder);
            return;
        }
        if (ms > kPromptAnswerMs) {
            // Too slow to be listed here: the row says so, and the folder is probed again, less often.
            const int slow = ++mSlowProbes[folder];
            setRowNotice(folder, tr("The volume is too slow to list."));
            // The wait doubles with each slow answer: twice kPromptAnswerMs after the first, four
            // times after the second, up to 128 times from the seventh on, and not above
            // kSlowProbeMaxWaitMs. Capping the shift at 7 keeps it from overflowing as the count
            // grows.
            const int waitMs = std::min(kPromptAnswerMs << std::min(slow, 7), kSlowProbeMaxWaitMs);
            QTimer::singleShot(waitMs, this, [this, row, folder] {
                // The folder stays in mProbingFolders during the wait, which keeps a second probe
                // from starting beside this one.
                if (mProbingFolders.contains(folder))
                    probeFolder(row, folder);
            });
            return;
        }
        mSlowProbes.remove(folder);
        setRowNotice(folder, QString());
        // A folder to be listed again needs one more look off this thread, to learn whether it is
        // empty; it keeps its marks until listAgain or the failure handler ends them.
        if (mRelisting.contains(folder)) {
            relistAnswered(row, folder);
            return;
        }
        // endProbe is not needed here: a repeat is noted only for folders in mRelisting, and those
        // have left above.
        mProbingFolders.remove(folder);
        setBeingRead(folder, false);
        // The folder's own row, while the model still lists it.
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (files == nullptr || !row.isValid() || row.model() != files)
            return;
        // Taken anew from the persistent index, in column 0. canFetchMore is asked again because
        // the folder may have been listed while the probe ran.
        const QModelIndex source = files->index(row.row(), 0, row.parent());
        if (files->canFetchMore(source))
            files->fetchMore(source);
    }, FileKindProbe::Target::Folder);
}

void FileSystemProxyModel::endProbe(const QString& folder)
{
    mRelisting.remove(folder);
    mProbingFolders.remove(folder);
    setBeingRead(folder, false);
    // Asked again while it was being probed (a volume mounted again meanwhile): once more.
    if (mRelistAgain.remove(folder))
        QTimer::singleShot(0, this, [this, folder] { relistFolder(folder); });
}

void FileSystemProxyModel::relistFolder(const QString& folder)
{
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    if (files == nullptr || folder.isEmpty())
        return;
    // A repeat is noted only while the folder is being listed again. A first listing still under
    // way will read the present contents anyway. Several requests become one, as the note is a
    // set.
    if (mProbingFolders.contains(folder)) {
        if (mRelisting.contains(folder))
            mRelistAgain.insert(folder);
        return;
    }
    const QModelIndex source = TreePathFinder::listedRow(*files, folder);
    // A folder that can still be fetched has not been listed, so there is nothing to renew; it is
    // read when it is expanded.
    if (!source.isValid() || !files->isDir(source) || files->canFetchMore(source))
        return;
    mProbingFolders.insert(folder);
    mRelisting.insert(folder);
    setBeingRead(folder, true);
    probeFolder(QPersistentModelIndex(source), folder);
}

void FileSystemProxyModel::relistTree(const QString& folder)
{
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (files == nullptr)
        return;
    const QModelIndex top = TreePathFinder::listedRow(*files, folder);
    if (!top.isValid())
        return;
    // What the model holds, no file-system call: the folders it listed.
    QStringList folders;
    // Walks down with a list used as a stack and enters listed folders only: with "/v" and "/v/a"
    // listed and "/v/b" not, it gathers the first two. The folders are gathered before any is
    // listed again, so the model is not changed by this during the walk.
    QList<QModelIndex> pending{top};
    while (!pending.isEmpty()) {
        const QModelIndex next = pending.takeLast();
        if (!files->isDir(next) || files->canFetchMore(next))
            continue;
        folders << files->filePath(next);
        for (int row = 0; row < files->rowCount(next); ++row)
            pending << files->index(row, 0, next);
    }
    for (const QString& listed : folders)
        relistFolder(listed);
}

void FileSystemProxyModel::relistAnswered(const QPersistentModelIndex& row, const QString& folder)
{
    // The first function makes the calls that may block and touches no member; what it learns
    // travels in the function it returns, which does the work on the proxy.
    FileKindProbe::runOffThread(
        folder,
        [this, row, folder]() -> std::function<void()> {
            // Hidden and system entries count as contents, so a folder with nothing but a hidden
            // file is not taken for empty.
            const QFileInfo info(folder);
            // A folder that cannot be read is not taken for an empty one.
            const bool empty = info.isDir() && info.isReadable()
                && QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
            return [this, row, folder, empty] { listAgain(row, folder, empty); };
        },
        this,
        [this, folder] {
            // Without ending the probe here the folder would keep its reading mark and could not
            // be asked for again.
            setNotAnswering(folder, true);
            endProbe(folder);
        },
        FileKindProbe::Target::Folder);
}

void FileSystemProxyModel::listAgain(const QPersistentModelIndex& row, const QString& folder, bool empty)
{
    // Comes before the listing, so that the folder no longer counts as being probed when the
    // model's signals arrive.
    endProbe(folder);
    // The filter is run again only when the folder changed between empty and not empty.
    if (empty != mEmptyFolders.contains(folder)) {
        if (empty)
            mEmptyFolders.insert(folder);
        else
            mEmptyFolders.remove(folder);
        invalidateFilter();
    }
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    if (files == nullptr || !row.isValid() || row.model() != files)
        return;
    const QModelIndex source = files->index(row.row(), 0, row.parent());
    // A folder that still counts as listed would not be read again, so that state is dropped
    // first. The second check is needed because markUnlisted may have had no other root to move
    // to; then nothing is fetched.
    if (!files->canFetchMore(source))
        markUnlisted(*files, folder);
    if (files->canFetchMore(source))
        files->fetchMore(source);
}

// Looks at the folder anew on each call, except while an earlier look is under way. A look that
// fails removes only the pending mark, so a former answer stays.
void FileSystemProxyModel::learnFolderWritability(const QString& folder)
{
    if (folder.isEmpty() || mLearningWritability.contains(folder))
        return;
    mLearningWritability.insert(folder);
    FileKindProbe::runOffThread(
        folder,
        [this, folder]() -> std::function<void()> {
            const QFileInfo info(folder);
            // A path that is missing or is no folder is remembered as not writable.
            const bool writable = info.isDir() && info.isWritable();
            return [this, folder, writable] {
                mLearningWritability.remove(folder);
                mWritableFolders.insert(folder, writable);
            };
        },
        this, [this, folder] { mLearningWritability.remove(folder); }, FileKindProbe::Target::Folder);
}

// nullopt means not learnt yet, which a caller must keep apart from false, a folder found not
// writable.
std::optional<bool> FileSystemProxyModel::folderWritable(const QString& folder) const
{
    const auto found = mWritableFolders.constFind(folder);
    if (found == mWritableFolders.constEnd())
        return std::nullopt;
    return found.value();
}

const QIcon& FileSystemProxyModel::brokenIcon() const
{
    if (mBrokenIcon.isNull())
        mBrokenIcon = Icons::clipBroken(kBrokenColour);
    return mBrokenIcon;
}

// Called in the middle of filtering, when the rows are still being mapped, so the change is
// announced later from the event loop. The flag joins the calls: a thousand frames reported in one
// pass lead to one refresh.
void FileSystemProxyModel::markSequenceFolder(const QString& folder) const
{
    mChangedFolders.insert(folder);
    if (mRefreshQueued)
        return;
    mRefreshQueued = true;
    QTimer::singleShot(0, this, [self = const_cast<FileSystemProxyModel*>(this)] { self->refreshSequenceRows(); });
}

void FileSystemProxyModel::refreshSequenceRows()
{
    // The flag and the set are reset before anything is emitted, so a folder marked during the
    // signals queues a new pass and does not alter the set being walked.
    mRefreshQueued = false;
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    const QSet<QString> folders = std::exchange(mChangedFolders, {});
    if (files == nullptr)
        return;
    for (const QString& folder : folders) {
        const auto [begin, end] = mMap->equal_range(folder.toStdString());
        for (auto group = begin; group != end; ++group) {
            // Only first files have a visible row to refresh. The display role is among those
            // announced because the sequence's name may change as frames join it.
            const QString first = QDir(folder).filePath(QString::fromStdString(group->second.firstFileName));
            const QModelIndex index = mapFromSource(TreePathFinder::listedRow(*files, first));
            if (index.isValid())
                emit dataChanged(index, index, {Qt::DisplayRole, Qt::DecorationRole, Qt::ToolTipRole, Qt::ForegroundRole});
        }
    }
}
