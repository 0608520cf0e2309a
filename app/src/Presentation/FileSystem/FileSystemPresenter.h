#pragma once

#include "Presentation/FileSystem/FileKindProbe.h"
#include "Presentation/FileSystem/FileSequence.h"
#include "Presentation/FileSystem/MountedVolumes.h"

#include <QItemSelection>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class FileSelectionCoordinator;
class FileSelectionModel;
class FileSystemProxyModel;
class FileSystemView;
class MountedVolumesWatcher;
class QAbstractItemModel;
class QDropEvent;
class QFileSystemModel;
class QItemSelectionModel;
class QTimer;
class QTreeView;
class TreePathFinder;

// The file browser's presenter: owns the trees of the default clips, the user's folder and the mounted
// volumes, turns a selected file into currentClipChanged (a frame file as its sequence's "%07d"
// pattern) once the path was found to name a file off the GUI thread, tells whether the selected clip
// can be recovered, asks for the folder of a recovered clip (the folder, the clip and the free names
// are looked at off the GUI thread) and selects dropped files. A file or root folder asked for by its
// path is found among the rows its tree has listed, its folders listed first when need be (off the GUI
// thread), so a path on a share that stalls never holds the window. The view is not owned and may go
// first. GUI thread.
class FileSystemPresenter : public QObject {
    Q_OBJECT

public:
    // Asks for the folder of a recovered clip, starting in startFolder; none when cancelled.
    using FolderChooser = std::function<std::optional<QString>(const QString& startFolder)>;
    // Shows a warning to the user.
    using WarningHandler = std::function<void(const QString& title, const QString& text)>;

    // How often the list of mounted volumes is read again (off the GUI thread).
    static constexpr int kVolumeCheckMs = 2000;
    static constexpr int kDefaultClipSelectDelayMs = 200;

    FileSystemPresenter(FileSystemView* view, QObject* parent = nullptr);
    ~FileSystemPresenter() override;

    FileSystemView* view() const { return mView; }

    // The clip name filters (others hidden), no custom folder icons, writable, folders, files and
    // drives without "." and "..", case ignored; icons that need no reading of the files.
    static void configureFileSystemModel(QFileSystemModel* model);

    // Shows the home folder of the settings in the user-directory tree.
    void updateHomeDirectory();
    // Whether an output path is in use already (a running recovery job, an open clip); the recovered
    // clip then gets the next free name.
    void setRecoveryOutputCheck(std::function<bool(const QString& path)> check);
    // Seams of "Save recovered Clip"; the defaults are the "MXF Clip Recovery" folder dialog and message
    // boxes.
    void setRecoveryFolderChooser(FolderChooser chooser) { mFolderChooser = std::move(chooser); }
    void setWarningHandler(WarningHandler handler) { mWarningHandler = std::move(handler); }

    // How a selected row's path is found to be a file, off the GUI thread (tests); empty: stat it.
    void setClipProbe(FileKindProbe::Function probe) { mClipProbe = std::move(probe); }
    // How the trees' folders are probed before they are listed (tests); empty: stat them.
    void setFolderProbe(const FileKindProbe::Function& probe);

    // Drops the delayed selection of the default clip after the start: another clip came first.
    void cancelDefaultClipSelection();
    // A selection asked for is still waiting for the folders on its way to be listed.
    bool isSelectionPending() const;
    // Counts the selections asked for and the rows chosen in the trees, so a caller that learns its
    // path first can tell whether another selection came meanwhile.
    quint64 selectionRequests() const { return mSelectionRequests; }

    void selectFileInUserDirTree(const QString& path);
    void selectFileInDrivesTree(const QString& path);
    void selectFileInDefaultClipsTree(const QString& path);

    QFileSystemModel* defaultClipsModel() const { return mDefaultClipsModel; }
    QFileSystemModel* userDirModel() const { return mUserDirModel; }
    QFileSystemModel* drivesModel() const { return mDrivesModel; }
    FileSystemProxyModel* defaultClipsProxy() const { return mDefaultClipsProxy; }
    FileSystemProxyModel* userDirProxy() const { return mUserDirProxy; }
    FileSystemProxyModel* drivesProxy() const { return mDrivesProxy; }
    QString selectedPath() const { return mSelectedPath; }
    bool recoveryFlag() const { return mRecoveryFlag; }
    const FileSequence::SequenceMap& sequenceMap() const { return mSequenceMap; }

    // A file-open event with a file selects it in the user-directory tree and is consumed.
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void currentClipChanged(QString clipPath);
    // The file selected last lies on a volume that is not answering: nothing was opened.
    void clipNotAnswering(QString clipPath);
    void clipToRecoverRequested(QString clipPath, QString outputPath);
    void recoveryPossible(bool recoveryPossible);

public slots:
    void onSaveSelectedRecoveryClip();
    void triggerSelectFileInTree(QString clipPath, bool isHome = true);
    void currentSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void onViewDestroyed();
    void onSequenceFileDetected(QString filePath);
    void onClipToRecoverSelected(QString clipPath);
    void onFilesDropped(QDropEvent* event);
    // A verification ended: the failed clips' rows are marked in every tree, the passed ones' marks go.
    void onClipsVerified(const QStringList& passedClips, const QStringList& failedClips);
    // Asks for the mounted volumes to be read again now; the answer comes later (onVolumesRead).
    void refreshVolumes();
    // Re-roots the drives tree when the volumes changed.
    void onVolumesRead(const QStringList& volumes);
    // A mount that went or came (another number at its point, a volume mounted again): every tree lists
    // what it listed there again.
    void onMountIdsRead(const MountedVolumes::MountIds& ids);

private:
    // What a tree's path finder looks for.
    enum FindPurpose { kSelectRow, kShowRoot };

    // Selects the path's row once the model has listed its way to it; a later request replaces it.
    void selectIn(QFileSystemModel* model, FileSelectionModel* selection, const QString& path, bool scroll);
    void selectRow(QFileSystemModel* model, FileSelectionModel* selection, const QModelIndex& source, bool scroll);
    void cancelPendingSelection();
    // The steps of "Save recovered Clip": the folder asked for (again after a read-only one), then the clip
    // and the free names looked at off this thread.
    void askRecoveryFolder(const QString& clipPath, const QString& startFolder);
    void onRecoveryFolderChecked(const QString& clipPath, const QString& chosen, bool usable, bool clipExists);
    void warn(const QString& title, const QString& text);
    void showDrives();
    using TreeSetter = void (FileSystemView::*)(QAbstractItemModel*, QItemSelectionModel*, const QModelIndex&);
    void showTree(QTreeView* tree, TreeSetter setter, FileSystemProxyModel* proxy, FileSelectionModel* selection,
        const QModelIndex& sourceRoot);
    void emitCurrentClip(QString path);

    FileSystemView* mView;
    QFileSystemModel* mDefaultClipsModel;
    FileSelectionModel* mDefaultClipsSelection = nullptr;
    QFileSystemModel* mUserDirModel;
    FileSelectionModel* mUserDirSelection = nullptr;
    QFileSystemModel* mDrivesModel;
    FileSelectionModel* mDrivesSelection = nullptr;
    FileSequence::SequenceMap mSequenceMap;
    QString mSelectedPath;
    bool mRecoveryFlag = false;
    FileSystemProxyModel* mUserDirProxy = nullptr;
    FileSystemProxyModel* mDefaultClipsProxy = nullptr;
    FileSystemProxyModel* mDrivesProxy = nullptr;
    FileSelectionCoordinator* mCoordinator = nullptr;
    QStringList mVolumes;
    MountedVolumesWatcher* mVolumeWatcher = nullptr;
    std::optional<MountedVolumes::MountIds> mMountIds;
    QTimer* mDefaultClipTimer = nullptr;
    TreePathFinder* mDefaultClipsFinder = nullptr;
    TreePathFinder* mUserDirFinder = nullptr;
    TreePathFinder* mDrivesFinder = nullptr;
    // Set while a found row is being selected.
    bool mSelectingRow = false;
    quint64 mSelectionRequests = 0;
    std::function<bool(const QString&)> mRecoveryOutputCheck;
    FolderChooser mFolderChooser;
    WarningHandler mWarningHandler;
    FileKindProbe::Function mClipProbe;
    // The file selected last, until it was found to be one (or not); the files being looked at.
    QString mClipToOpen;
    QSet<QString> mProbingClips;
};
