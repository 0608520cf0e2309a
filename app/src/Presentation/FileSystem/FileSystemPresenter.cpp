#include "Presentation/FileSystem/FileSystemPresenter.h"

#include "Core/Rendering/RecoveryLeftovers.h"
#include "Core/Rendering/RecoveryOutputSearch.h"
#include "Presentation/Dialogs/CustomMessageBox.h"
#include "Presentation/FileSystem/ExpandedFolderPoller.h"
#include "Presentation/FileSystem/FileSelectionCoordinator.h"
#include "Presentation/FileSystem/FileSelectionModel.h"
#include "Presentation/FileSystem/FileSystemIconProvider.h"
#include "Presentation/FileSystem/FileSystemProxyModel.h"
#include "Presentation/FileSystem/FileSystemView.h"
#include "Presentation/FileSystem/MountedVolumes.h"
#include "Presentation/FileSystem/MountedVolumesWatcher.h"
#include "Presentation/FileSystem/TreePathFinder.h"
#include "Utils/AppPaths.h"
#include "Utils/AppSettings.h"
#include "Utils/FileDialogs.h"
#include "Utils/Result.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QFileSystemModel>
#include <QFutureWatcher>
#include <QMimeData>
#include <QPointer>
#include <QScopedValueRollback>
#include <QStorageInfo>
#include <QThreadPool>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace {

// Looks of "Save recovered Clip" at folders and clips that may stall keep their threads: the pool is never
// joined (a look may outlast the presenter) and never Qt's global one.
constexpr int kRecoveryLookThreads = 8;

QThreadPool* recoveryPool()
{
    static QThreadPool* const pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(kRecoveryLookThreads);
        return created;
    }();
    return pool;
}

std::optional<QString> chooseRecoveryFolder(const QString& startFolder)
{
    QFileDialog dialog(nullptr, FileSystemPresenter::tr("MXF Clip Recovery"), startFolder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.selectedFiles().value(0);
}

} // namespace

FileSystemPresenter::FileSystemPresenter(FileSystemView* view, QObject* parent)
    : QObject(parent)
    , mView(view)
    , mDefaultClipsModel(nullptr)
    , mUserDirModel(nullptr)
    , mDrivesModel(nullptr)
    , mFolderChooser(&chooseRecoveryFolder)
    , mWarningHandler(
          [](const QString& title, const QString& text) { CustomMessageBox::warning(nullptr, title, text); })
{
    if (mView != nullptr)
        connect(mView, &QObject::destroyed, this, &FileSystemPresenter::onViewDestroyed);

    mDefaultClipsModel = new QFileSystemModel(this);
    mUserDirModel = new QFileSystemModel(this);
    mDrivesModel = new QFileSystemModel(this);
    for (QFileSystemModel* model : {mDefaultClipsModel, mUserDirModel, mDrivesModel})
        configureFileSystemModel(model);

    const QString fileSystemRoot = QStorageInfo::root().rootPath();
    mUserDirModel->setRootPath(fileSystemRoot);
    mCoordinator = new FileSelectionCoordinator(this);
    const QString defaultClips = AppPaths::defaultClipsDirectory();
    mDefaultClipsModel->setRootPath(defaultClips);

    auto makeTree = [this](QFileSystemModel* model, FileSelectionModel*& selection) {
        auto* proxy = new FileSystemProxyModel(model, &mSequenceMap, this);
        connect(proxy, &FileSystemProxyModel::sequenceFileDetected, this, &FileSystemPresenter::onSequenceFileDetected,
            Qt::DirectConnection);
        selection = new FileSelectionModel(proxy, mCoordinator, this);
        connect(selection, &QItemSelectionModel::selectionChanged, this, &FileSystemPresenter::currentSelectionChanged);
        return proxy;
    };
    mDefaultClipsProxy = makeTree(mDefaultClipsModel, mDefaultClipsSelection);
    mUserDirProxy = makeTree(mUserDirModel, mUserDirSelection);
    mDrivesProxy = makeTree(mDrivesModel, mDrivesSelection);
    mDrivesProxy->setVolumeRoots(mVolumes);
    // A folder on the way to a path is listed as an expand lists it: through the tree's proxy, once it
    // answered off the GUI thread.
    auto makeFinder = [this](QFileSystemModel* model, FileSystemProxyModel* proxy) {
        return new TreePathFinder(model, [proxy](const QModelIndex& folder) {
            const QModelIndex row = proxy->mapFromSource(folder);
            if (!row.isValid())
                return false;
            proxy->fetchMore(row);
            return true;
        }, this);
    };
    mDefaultClipsFinder = makeFinder(mDefaultClipsModel, mDefaultClipsProxy);
    mUserDirFinder = makeFinder(mUserDirModel, mUserDirProxy);
    mDrivesFinder = makeFinder(mDrivesModel, mDrivesProxy);

    if (mView != nullptr) {
        if (!defaultClips.isEmpty() && QFileInfo(defaultClips).isDir()) {
            mView->setDefaultClipsTreeModel(mDefaultClipsProxy, mDefaultClipsSelection,
                mDefaultClipsProxy->mapFromSource(mDefaultClipsModel->index(defaultClips)));
            mDefaultClipTimer = new QTimer(this);
            mDefaultClipTimer->setSingleShot(true);
            connect(mDefaultClipTimer, &QTimer::timeout, this,
                [this] { selectFileInDefaultClipsTree(AppPaths::defaultClipPath()); });
            mDefaultClipTimer->start(kDefaultClipSelectDelayMs);
        }
        updateHomeDirectory();
        mDrivesModel->setRootPath(fileSystemRoot);
        showDrives();
        connect(mView, &FileSystemView::clipToRecoverSelected, this, &FileSystemPresenter::onClipToRecoverSelected);
        connect(mView, &FileSystemView::filesDropped, this, &FileSystemPresenter::onFilesDropped);
        // An expand lists what the folder holds now; its first one lists it through the proxy's fetchMore.
        for (QTreeView* tree : {mView->defaultClipsTree(), mView->userDirTree(), mView->drivesTree()}) {
            connect(tree, &QTreeView::expanded, this, [tree](const QModelIndex& row) {
                if (auto* proxy = qobject_cast<FileSystemProxyModel*>(tree->model()); proxy != nullptr)
                    proxy->relistFolder(row.data(QFileSystemModel::FilePathRole).toString());
            });
            // A folder of a share stays as the share holds it while it is expanded.
            new ExpandedFolderPoller(tree, this);
        }
    }
    // The volumes are read off this thread; the drives tree stays empty until the first answer.
    mVolumeWatcher = new MountedVolumesWatcher(kVolumeCheckMs, this);
    connect(mVolumeWatcher, &MountedVolumesWatcher::volumesRead, this, &FileSystemPresenter::onVolumesRead);
    connect(mVolumeWatcher, &MountedVolumesWatcher::mountIdsRead, this, &FileSystemPresenter::onMountIdsRead);
    for (FileSystemProxyModel* proxy : {mDefaultClipsProxy, mUserDirProxy, mDrivesProxy})
        connect(mVolumeWatcher, &MountedVolumesWatcher::mountsRead, proxy, &FileSystemProxyModel::setMountTable);

    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->installEventFilter(this);
}

FileSystemPresenter::~FileSystemPresenter()
{
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeEventFilter(this);
}

void FileSystemPresenter::configureFileSystemModel(QFileSystemModel* model)
{
    model->setNameFilters({QStringLiteral("*.mxf"), QStringLiteral("*.mov"), QStringLiteral("*.qrv"), QStringLiteral("*.qrx")});
    model->setNameFilterDisables(false);
    model->setOptions(QFileSystemModel::DontUseCustomDirectoryIcons);
    model->setReadOnly(false);
    model->setFilter(QDir::AllDirs | QDir::Dirs | QDir::Files | QDir::Drives | QDir::NoDotAndDotDot);
    model->setIconProvider(FileSystemIconProvider::shared());
    // A listed folder loses what recoveries killed with their process left in it, on a probe thread.
    QObject::connect(model, &QFileSystemModel::directoryLoaded, model, [model](const QString& folder) {
        FileKindProbe::runOffThread(folder,
            [folder]() -> std::function<void()> {
                const RecoveryLeftovers::Swept swept = RecoveryLeftovers::sweep(folder);
                return [swept] {
                    for (const QString& path : swept.removed)
                        qInfo() << "Removed what an ended recovery left:" << path;
                    for (const QString& path : swept.kept)
                        qInfo() << "Kept what an ended recovery wrote as" << path;
                };
            },
            model, {}, FileKindProbe::Target::Folder);
    });
}

void FileSystemPresenter::setRecoveryOutputCheck(std::function<bool(const QString&)> check)
{
    mRecoveryOutputCheck = std::move(check);
}

void FileSystemPresenter::setFolderProbe(const FileKindProbe::Function& probe)
{
    for (FileSystemProxyModel* proxy : {mDefaultClipsProxy, mUserDirProxy, mDrivesProxy})
        proxy->setFolderProbe(probe);
}

// The home folder may be on a share: its row is found among the rows listed, never by asking the model
// for its path. The tree shows its former root until then.
void FileSystemPresenter::updateHomeDirectory()
{
    if (mView == nullptr)
        return;
    mUserDirFinder->find(kShowRoot, AppSettings::homeDirectory(), [this](const QModelIndex& home) {
        if (mView != nullptr)
            showTree(mView->userDirTree(), &FileSystemView::setUserDirTreeModel, mUserDirProxy, mUserDirSelection, home);
    });
}

void FileSystemPresenter::showDrives()
{
    if (mView == nullptr)
        return;
    mDrivesFinder->find(kShowRoot, MountedVolumes::commonParent(mVolumes), [this](const QModelIndex& parent) {
        if (mView != nullptr)
            showTree(mView->drivesTree(), &FileSystemView::setDrivesTreeModel, mDrivesProxy, mDrivesSelection, parent);
    });
}

void FileSystemPresenter::showTree(QTreeView* tree, TreeSetter setter, FileSystemProxyModel* proxy,
    FileSelectionModel* selection, const QModelIndex& sourceRoot)
{
    // The view sorts a tree it is given before it takes the root, which moves the rows of a folder listed
    // whole: the root is mapped once the tree has its model and is sorted.
    if (tree->model() != proxy)
        (mView->*setter)(proxy, selection, QModelIndex());
    (mView->*setter)(proxy, selection, proxy->mapFromSource(sourceRoot));
}

void FileSystemPresenter::refreshVolumes() { mVolumeWatcher->refresh(); }

void FileSystemPresenter::onVolumesRead(const QStringList& volumes)
{
    if (volumes == mVolumes)
        return;
    mVolumes = volumes;
    mDrivesProxy->setVolumeRoots(mVolumes);
    showDrives();
}

void FileSystemPresenter::onMountIdsRead(const MountedVolumes::MountIds& ids)
{
    const std::optional<MountedVolumes::MountIds> before = std::exchange(mMountIds, ids);
    if (!before || *before == ids)
        return;
    QStringList changed;
    for (auto mount = ids.constBegin(); mount != ids.constEnd(); ++mount)
        if (before->value(mount.key()) != mount.value())
            changed << mount.key();
    for (auto mount = before->constBegin(); mount != before->constEnd(); ++mount)
        if (!ids.contains(mount.key()))
            changed << mount.key();
    for (const QString& point : std::as_const(changed)) {
        qInfo().noquote() << QStringLiteral("Mounted again or unmounted, listed again: %1").arg(point);
        for (FileSystemProxyModel* proxy : {mDefaultClipsProxy, mUserDirProxy, mDrivesProxy})
            proxy->relistTree(point);
    }
}

void FileSystemPresenter::cancelDefaultClipSelection()
{
    if (mDefaultClipTimer != nullptr)
        mDefaultClipTimer->stop();
    mDefaultClipsFinder->cancel(kSelectRow);
    // A default clip whose row was already chosen and is being looked at opens nothing either.
    if (mClipToOpen == AppPaths::defaultClipPath())
        mClipToOpen.clear();
}

bool FileSystemPresenter::isSelectionPending() const
{
    for (const TreePathFinder* finder : {mDefaultClipsFinder, mUserDirFinder, mDrivesFinder})
        if (finder->isFinding(kSelectRow))
            return true;
    return false;
}

void FileSystemPresenter::cancelPendingSelection()
{
    for (TreePathFinder* finder : {mDefaultClipsFinder, mUserDirFinder, mDrivesFinder})
        finder->cancel(kSelectRow);
}

void FileSystemPresenter::onSaveSelectedRecoveryClip()
{
    if (mRecoveryFlag)
        onClipToRecoverSelected(mSelectedPath);
}

void FileSystemPresenter::triggerSelectFileInTree(QString clipPath, bool isHome)
{
    if (isHome)
        selectFileInUserDirTree(clipPath);
    else
        selectFileInDrivesTree(clipPath);
}

void FileSystemPresenter::selectFileInUserDirTree(const QString& path)
{
    selectIn(mUserDirModel, mUserDirSelection, path, true);
}

void FileSystemPresenter::selectFileInDrivesTree(const QString& path)
{
    selectIn(mDrivesModel, mDrivesSelection, path, true);
}

void FileSystemPresenter::selectFileInDefaultClipsTree(const QString& path)
{
    selectIn(mDefaultClipsModel, mDefaultClipsSelection, path, false);
}

// The path's row is found among the rows the model has listed (QFileSystemModel::index(path) would stat on
// this thread every folder on the way it has not listed yet, on a share that stalls); a folder not listed
// yet is listed first. Only the request made last, in any tree, selects its row.
void FileSystemPresenter::selectIn(QFileSystemModel* model, FileSelectionModel* selection, const QString& path, bool scroll)
{
    ++mSelectionRequests;
    if (model == nullptr || selection == nullptr)
        return;
    cancelPendingSelection();
    TreePathFinder* finder = model == mDefaultClipsModel ? mDefaultClipsFinder
        : model == mUserDirModel                         ? mUserDirFinder
                                                         : mDrivesFinder;
    finder->find(kSelectRow, path, [this, model, selection = QPointer<FileSelectionModel>(selection), scroll](
                                       const QModelIndex& source) {
        if (selection)
            selectRow(model, selection, source, scroll);
    });
}

void FileSystemPresenter::selectRow(
    QFileSystemModel* model, FileSelectionModel* selection, const QModelIndex& source, bool scroll)
{
    if (!source.isValid())
        return;
    auto* proxy = qobject_cast<FileSystemProxyModel*>(selection->model());
    if (proxy == nullptr)
        return;
    const QModelIndex row = proxy->mapFromSource(source);
    if (!row.isValid())
        return;
    {
        const QScopedValueRollback selecting(mSelectingRow, true);
        selection->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    if (!scroll || mView == nullptr)
        return;
    QTreeView* tree = model == mUserDirModel ? mView->userDirTree() : mView->drivesTree();
    tree->scrollTo(row);
}

void FileSystemPresenter::currentSelectionChanged(const QItemSelection& selected, const QItemSelection&)
{
    auto* selection = qobject_cast<QItemSelectionModel*>(sender());
    if (selection == nullptr || selected.indexes().isEmpty())
        return;
    // A row chosen otherwise (a click) is the latest request: a selection still being found is dropped.
    if (!mSelectingRow) {
        ++mSelectionRequests;
        cancelPendingSelection();
    }
    const QModelIndex first = selected.indexes().first();
    const QString path = first.data(QFileSystemModel::FilePathRole).toString();
    if (path.isEmpty())
        return;
    auto* proxy = qobject_cast<FileSystemProxyModel*>(selection->model());
    mRecoveryFlag = proxy != nullptr && proxy->isRecoveryPossible(path);
    mSelectedPath = path;
    emit recoveryPossible(mRecoveryFlag);

    // A folder the listing found opens nothing; anything else is found out off this thread (the file may
    // be on a share that stalls) while its row says it is being read.
    if (proxy != nullptr) {
        const auto* files = qobject_cast<const QFileSystemModel*>(proxy->sourceModel());
        const QModelIndex source = proxy->mapToSource(first);
        if (files != nullptr && !files->fileInfo(source).filePath().isEmpty() && files->isDir(source))
            return;
    }
    // Only the file selected last opens; a file still being looked at is not asked for again.
    mClipToOpen = path;
    const QPointer<FileSystemProxyModel> row(proxy);
    if (row)
        row->setBeingRead(path, true);
    if (mProbingClips.contains(path))
        return;
    mProbingClips.insert(path);
    FileKindProbe::run(mClipProbe, path, this, [this, row, path](FileKindProbe::Kind kind, qint64) {
        mProbingClips.remove(path);
        const bool notAnswering = kind == FileKindProbe::Kind::NotAnswering;
        if (row) {
            row->setBeingRead(path, false);
            row->setNotAnswering(path, notAnswering);
        }
        if (path != mClipToOpen)
            return;
        mClipToOpen.clear();
        if (kind == FileKindProbe::Kind::File)
            emitCurrentClip(path);
        else if (notAnswering)
            emit clipNotAnswering(path);
    });
}

void FileSystemPresenter::emitCurrentClip(QString path)
{
    const std::string stdPath = path.toStdString();
    if (FileSequence::isFrameFile(stdPath))
        path = QString::fromStdString(FileSequence::toFramePattern(stdPath));
    qDebug() << DalvQt::Result(DalvQt::ErrorCode::SUCCESS, ("Current clip changed to " + path).toStdString(), __FILE__,
        __LINE__, "");
    emit currentClipChanged(path);
}

void FileSystemPresenter::onViewDestroyed()
{
    mView = nullptr;
    for (FileSelectionModel* selection : {mDefaultClipsSelection, mUserDirSelection, mDrivesSelection})
        disconnect(selection, nullptr, this, nullptr);
}

// The proxies report only files their listing found (on the model's own thread), so the file is not
// looked at again here: a frame folder on a share would cost the window a call per frame.
void FileSystemPresenter::onSequenceFileDetected(QString filePath)
{
    if (filePath.isEmpty())
        return;
    const auto [folder, name] = FileSequence::splitPath(filePath.toStdString());
    FileSequence::addFrameFile(mSequenceMap, folder, name);
}

void FileSystemPresenter::onClipToRecoverSelected(QString clipPath)
{
    askRecoveryFolder(clipPath, AppSettings::lastUsedDirectory());
}

void FileSystemPresenter::askRecoveryFolder(const QString& clipPath, const QString& startFolder)
{
    const std::optional<QString> chosen = mFolderChooser ? mFolderChooser(startFolder) : std::nullopt;
    if (!chosen)
        return;
    // The folder and the clip may lie on a share that stalls: looked at on a worker.
    struct Checked {
        bool usable = false;
        bool clipExists = false;
    };
    auto* watcher = new QFutureWatcher<Checked>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, clipPath, folder = *chosen] {
        const Checked checked = watcher->result();
        watcher->deleteLater();
        onRecoveryFolderChecked(clipPath, folder, checked.usable, checked.clipExists);
    });
    // A usable folder is remembered there too: writing the settings file waits for the disk, which a
    // recovery writing beside it can hold for seconds.
    watcher->setFuture(QtConcurrent::run(recoveryPool(), [folder = *chosen, clipPath] {
        const QFileInfo info(folder);
        const bool usable = info.isDir() && info.isWritable();
        if (usable)
            FileDialogs::rememberFolder(folder);
        return Checked{usable, usable && QFileInfo::exists(clipPath)};
    }));
}

void FileSystemPresenter::onRecoveryFolderChecked(
    const QString& clipPath, const QString& chosen, bool usable, bool clipExists)
{
    if (!usable) {
        warn(tr("Read-only location"), tr("The selected location is read-only. Please choose another folder."));
        askRecoveryFolder(clipPath, chosen);
        return;
    }
    if (!clipExists) {
        warn(tr("Selected clip not found"),
            tr("The selected clip can no longer be found. Possible reasons for this could be that it has been "
               "renamed, moved, or deleted."));
        return;
    }
    const QString fileName = QFileInfo(clipPath).fileName();
    const QString baseName = fileName.left(fileName.indexOf(QLatin1Char('.')));
    // A free name: A001.take.mxf and A001.alt.mxf never share an output, nothing on disk is replaced. The
    // names of running jobs and open clips are known on this thread only.
    RecoveryOutputSearch::start(
        recoveryPool(), this, chosen, baseName,
        [this, clipPath](const QString& path) {
            return path == QFileInfo(clipPath).absoluteFilePath()
                || (mRecoveryOutputCheck && mRecoveryOutputCheck(path));
        },
        [this, clipPath](const QString& outputPath) {
            if (outputPath.isEmpty()) {
                warn(tr("Clip not recovered"),
                    tr("No free name for the recovered clip was found in the chosen folder."));
                return;
            }
            emit clipToRecoverRequested(clipPath, outputPath);
        });
}

void FileSystemPresenter::warn(const QString& title, const QString& text)
{
    if (mWarningHandler)
        mWarningHandler(title, text);
}

void FileSystemPresenter::onFilesDropped(QDropEvent* event)
{
    if (event == nullptr || event->mimeData() == nullptr)
        return;
    for (const QUrl& url : event->mimeData()->urls()) {
        const QString path = url.toLocalFile();
        if (path.isEmpty())
            continue;
        qDebug() << "Dropped file:" << path;
        selectFileInUserDirTree(path);
    }
}

bool FileSystemPresenter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FileOpen) {
        const QString file = static_cast<QFileOpenEvent*>(event)->file();
        if (!file.isEmpty()) {
            qDebug() << "macOS file open event:" << file;
            selectFileInUserDirTree(file);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void FileSystemPresenter::onClipsVerified(const QStringList& passedClips, const QStringList& failedClips)
{
    for (FileSystemProxyModel* proxy : {mDefaultClipsProxy, mUserDirProxy, mDrivesProxy}) {
        if (proxy == nullptr)
            continue;
        for (const QString& clip : passedClips)
            proxy->setVerificationFailed(clip, false);
        for (const QString& clip : failedClips)
            proxy->setVerificationFailed(clip, true);
    }
}
