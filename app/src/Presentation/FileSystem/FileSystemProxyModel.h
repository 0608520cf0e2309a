#pragma once

#include "Presentation/FileSystem/FileKindProbe.h"
#include "Presentation/FileSystem/FileSequence.h"
#include "Presentation/FileSystem/IClipRowInfoProvider.h"
#include "Presentation/FileSystem/MountedVolumes.h"

#include <QHash>
#include <QPersistentModelIndex>
#include <QIcon>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QFileSystemModel;

// One file browser tree over its QFileSystemModel: hides rows on volumes that are not ready and all frame
// files of a sequence but its first, which is named by its frame range; shows MXF clips that need recovery
// (orange) or are broken (red) with icon and tooltip, their states probed through the row-state provider.
// Role 260 ("recovery") gives a row's needs-recovery flag once its state was shown; role 261 ("beingRead")
// whether the row's file or folder is being read off the GUI thread (a folder before it is listed, a
// selected clip before it is opened), which the row also tells in grey italics and its tool tip. A
// folder is listed only once it answered a probe off the GUI thread; a row whose volume is not answering,
// or too slow to list, says so in red in its tool tip. A clip whose last verification failed is shown in
// its own colour and tool tip until it passes again. The sequence map is the
// presenter's, not owned. GUI thread.
class FileSystemProxyModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    static constexpr int RecoveryRole = 260;
    static constexpr int BeingReadRole = 261;
    // A folder is listed once a probe of it answered within this time.
    static constexpr int kPromptAnswerMs = 250;
    // A folder that answered too slowly is probed again after a wait that doubles up to this.
    static constexpr int kSlowProbeMaxWaitMs = 30000;

    FileSystemProxyModel(QAbstractItemModel* source, FileSequence::SequenceMap* map, QObject* parent = nullptr);
    FileSystemProxyModel(QAbstractItemModel* source, FileSequence::SequenceMap* map,
        std::unique_ptr<IClipRowInfoProvider> provider, QObject* parent = nullptr);
    ~FileSystemProxyModel() override;

    static QString recoveryCacheKey(const QString& path);
    bool isRecoveryPossible(const QString& path) const;
    // The row stands for a sequence of frame files (its name is a frame range).
    bool isSequenceRow(const QModelIndex& index) const;
    // Restricts the tree to the volumes' roots, what lies in them and the folders on the way to them.
    void setVolumeRoots(const QStringList& roots);
    // The mounts and their readiness, read elsewhere; until the first table every row counts as ready.
    void setMountTable(const MountedVolumes::MountTable& mounts);
    IClipRowInfoProvider* rowInfoProvider() const { return mProvider.get(); }
    // The row of the path tells that it is being read, or no longer.
    void setBeingRead(const QString& path, bool beingRead);
    bool isBeingRead(const QString& path) const { return mBeingRead.contains(path); }
    // The clip's row (a frame folder's sequence row) tells that its last verification failed, or no longer.
    void setVerificationFailed(const QString& clip, bool failed);
    bool isVerificationFailed(const QString& path) const;
    // The row of the path tells that its volume is not answering, or no longer.
    void setNotAnswering(const QString& path, bool notAnswering);
    // The row tells why it is not listed or opened (empty: nothing).
    void setRowNotice(const QString& path, const QString& notice);
    // How a folder is probed before it is listed (tests); an empty function stats it.
    void setFolderProbe(FileKindProbe::Function probe) { mFolderProbe = std::move(probe); }
    // Learns off the GUI thread whether a folder may be written: for a folder the source model holds
    // without having listed its parent (a tree's or the model's root), whose permissions the model would
    // read on this thread. folderWritable answers once it is known.
    void learnFolderWritability(const QString& folder);
    std::optional<bool> folderWritable(const QString& folder) const;

    // A folder not listed yet is first probed off the GUI thread, then listed by the source model.
    void fetchMore(const QModelIndex& parent) override;
    // Lists a folder the source model has listed once more, so that what was added or went since shows as it
    // is now (the model lists a folder only once, and its watch neither crosses a re-mount nor sees a share's
    // changes made elsewhere): the folder first answers a probe off the GUI thread, as for its first listing,
    // and then whether it is empty. A folder never listed is left to its first expand.
    void relistFolder(const QString& folder);
    // The same for the folder and every folder listed below it (a volume mounted again).
    void relistTree(const QString& folder);

    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void sequenceFileDetected(QString filePath);

public slots:
    void onClipInfoReady(QString path);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    struct FolderEntries {
        std::size_t groups = 0;
        std::size_t frames = 0;
        // Per group: its first file's name and its entries.
        std::vector<std::pair<std::string, std::vector<FileSequence::SequenceEntry>>> byGroup;
    };

    // source: the row in the source model.
    std::optional<QVariant> rowStateData(const QString& path, const QModelIndex& source, int role) const;
    std::optional<QVariant> sequenceData(const std::string& folder, const std::string& name, int role) const;
    // The folder's entries, rebuilt only when its groups or frames changed.
    const FolderEntries& folderEntries(const std::string& folder) const;
    bool isUsableStorage(const QString& path) const;
    const QIcon& brokenIcon() const;
    // Folders whose sequence rows may show another name now; refreshed on the next event-loop turn.
    void markSequenceFolder(const QString& folder) const;
    void refreshSequenceRows();
    void emitRowChanged(const QString& path, const QList<int>& roles);
    // row: the folder's row in the source model.
    void probeFolder(const QPersistentModelIndex& row, const QString& folder);
    // The probe of a folder being listed again answered promptly: whether it is empty is learnt off the GUI
    // thread, then the model lists it again.
    void relistAnswered(const QPersistentModelIndex& row, const QString& folder);
    void listAgain(const QPersistentModelIndex& row, const QString& folder, bool empty);
    void endProbe(const QString& folder);

    FileSequence::SequenceMap* mMap;
    std::unique_ptr<IClipRowInfoProvider> mProvider;
    mutable QHash<QString, QVariant> mRecoveryCache;

    mutable std::unordered_map<std::string, FolderEntries> mFolderEntries;
    MountedVolumes::MountTable mMounts;
    mutable QSet<QString> mChangedFolders;
    mutable bool mRefreshQueued = false;
    mutable QIcon mBrokenIcon;
    std::optional<QStringList> mVolumeRoots;
    QSet<QString> mBeingRead;
    // Clips, or folders of frame files, whose last verification failed.
    QSet<QString> mVerificationFailed;
    // Rows that tell why they are not listed or opened.
    QHash<QString, QString> mRowNotices;
    QHash<QString, int> mSlowProbes;
    QSet<QString> mProbingFolders;
    // Folders being listed again; folders found empty when listed again, whose former rows are hidden (the
    // model drops the rows of a listed folder only when its new listing names other files).
    QSet<QString> mRelisting;
    QSet<QString> mRelistAgain;
    QSet<QString> mEmptyFolders;
    QHash<QString, bool> mWritableFolders;
    QSet<QString> mLearningWritability;
    FileKindProbe::Function mFolderProbe;
};
