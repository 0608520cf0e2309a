#include "Managers/LookLibraryManager.h"

#include "BoundaryLayer/ISdkAdapter.h"
#include "BoundaryLayer/LookDescriptorUtils.h"
#include "Core/Clip/IClipInfo.h"
#include "Core/Look/LookModel.h"
#include "Utils/ColorSpaceText.h"

#include "Presentation/Dialogs/CustomMessageBox.h"
#include "Managers/LookFolderWatch.h"
#include "Managers/LookLibraryWorkers.h"
#include "Presentation/LookLibrary/LookFileFilterProxyModel.h"
#include "Presentation/LookLibrary/LookFiles.h"
#include "Presentation/LookLibrary/LookFolderIconProvider.h"
#include "Presentation/LookLibrary/LookItemDelegate.h"
#include "Presentation/LookLibrary/LookLibraryView.h"
#include "Presentation/LookLibrary/LookThumbnailProvider.h"
#include "Presentation/LookLibrary/MyLooksDockWidget.h"
#include "Presentation/LookLibrary/MyLooksView.h"
#include "Presentation/LookLibrary/UlvoLooksDockWidget.h"
#include "Presentation/Style/Icons.h"
#include "Utils/AppSettings.h"
#include "Utils/FileReveal.h"

#include <QAction>
#include <QActionGroup>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QElapsedTimer>
#include <QTimer>
#include <QThread>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QMessageBox>
#include <QToolBar>
#include <QTreeView>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace {

constexpr QDir::Filters kFolderFilter = QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot;
// Threads reading clicked looks and looking at the My Looks folder: a few calls held by a stalled
// mount still leave one for a look on a working disk.
constexpr int kWorkerThreads = 4;
// A folder whose stat answers within this is handed to the file model, which stats it again on the GUI
// thread; a slower answer is asked for again.
constexpr qint64 kPromptAnswerMs = 50;
// A folder slow at each of this many looks, paused between them (doubling), is looked at again later.
constexpr int kSlowFolderAttempts = 5;
constexpr int kSlowFolderPauseMs = 100;
constexpr int kSlowFolderRetryMs = 10000;

bool folderExists(const QString& folder)
{
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

// The proxy index of the folder; invalid when the proxy does not show that model or the folder is empty.
QModelIndex proxyIndexOf(QFileSystemModel* model, LookFileFilterProxyModel* proxy, const QString& folder)
{
    if (folder.isEmpty() || proxy->sourceModel() != model)
        return {};
    return proxy->mapFromSource(model->index(folder));
}

bool samePath(const QString& a, const QString& b)
{
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

} // namespace

LookLibraryManager::LookLibraryManager(QString libraryRoot, DalvQt::ISdkAdapter* sdk, QObject* parent)
    : QObject(parent)
    , mLibraryRoot(std::move(libraryRoot))
    , mSdk(sdk)
    , mIconProvider(std::make_unique<LookFolderIconProvider>())
    , mUlvoModel(new QFileSystemModel(this))
    , mUlvoProxy(new LookFileFilterProxyModel(sdk, this))
    , mMyLooksModel(new QFileSystemModel(this))
    , mMyLooksProxy(new LookFileFilterProxyModel(sdk, this))
    , mThumbnailProvider(new LookThumbnailProvider(sdk, this))
    , mWorkers(new LookLibraryWorkers(kWorkerThreads, this))
{
    mUlvoModel->setIconProvider(mIconProvider.get());
    mMyLooksModel->setIconProvider(mIconProvider.get());
    mUlvoProxy->setThumbnailProvider(mThumbnailProvider);
    mMyLooksProxy->setThumbnailProvider(mThumbnailProvider);
    connect(
        this, &LookLibraryManager::ulvoLooksPreviewModeChanged, mUlvoProxy, &LookFileFilterProxyModel::setPreviewMode);
    connect(
        this, &LookLibraryManager::myLooksPreviewModeChanged, mMyLooksProxy, &LookFileFilterProxyModel::setPreviewMode);
    mUlvoModel->setOption(QFileSystemModel::DontWatchForChanges);
    mMyLooksModel->setOption(QFileSystemModel::DontWatchForChanges);
    if (folderExists(mLibraryRoot))
        showFolder(mUlvoModel, mUlvoProxy, mLibraryRoot);
    // The user's folder may lie on a mount that stalls: it is shown once a worker learnt it.
    followMyLooksFolder();
}

LookLibraryManager::~LookLibraryManager()
{
    // The models use the icon provider until they are gone.
    mUlvoProxy->setSourceModel(nullptr);
    mMyLooksProxy->setSourceModel(nullptr);
    delete mUlvoModel;
    delete mMyLooksModel;
}

void LookLibraryManager::showFolder(QFileSystemModel* model, LookFileFilterProxyModel* proxy, const QString& folder)
{
    model->setRootPath(folder);
    model->setFilter(kFolderFilter);
    if (proxy->sourceModel() != model) {
        proxy->setSourceModel(model);
        proxy->setRecursiveFilteringEnabled(true);
    }
}

void LookLibraryManager::init(QMainWindow* mainWindow)
{
    if (mInitialised)
        return;

    mUlvoView = new LookLibraryView(mainWindow);
    mUlvoView->setObjectName(QStringLiteral("UlvoLooksPanel"));
    mUlvoView->setFrameStyle(QFrame::NoFrame | QFrame::Plain);
    mUlvoView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    mUlvoDock = new UlvoLooksDockWidget(tr("Ulvo Looks"), mUlvoView, mainWindow);
    mUlvoDock->setObjectName(QStringLiteral("UlvoLooksDock"));
    mUlvoDelegate = new LookItemDelegate(mSdk, this);
    mUlvoDelegate->setPreviewMode(mUlvoPreviewMode);
    mUlvoView->treeView()->setItemDelegate(mUlvoDelegate);
    mUlvoProxy->setLookFileReader(mUlvoDelegate->lookFileReader());
    mUlvoView->treeView()->setUniformRowHeights(!mUlvoPreviewMode);
    mUlvoDelegate->followWidthOf(mUlvoView->treeView());
    connect(mUlvoView, &LookLibraryView::lookFileSelected, this, &LookLibraryManager::onUlvoLooksFileSelected);
    connect(mUlvoModel, &QFileSystemModel::directoryLoaded, this, [this](const QString& path) {
        if (!mLibraryRoot.isEmpty() && samePath(path, mLibraryRoot))
            giveUlvoLooksModel();
    });
    if (proxyIndexOf(mUlvoModel, mUlvoProxy, mLibraryRoot).isValid())
        giveUlvoLooksModel();

    mMyLooksView = new MyLooksView(mainWindow);
    mMyLooksView->setObjectName(QStringLiteral("MyLooksPanel"));
    mMyLooksDock = new MyLooksDockWidget(tr("My Looks"), mMyLooksView, mainWindow);
    mMyLooksDock->setObjectName(QStringLiteral("MyLooksDock"));
    mMyLooksDelegate = new LookItemDelegate(mSdk, this);
    mMyLooksDelegate->setPreviewMode(mMyLooksPreviewMode);
    QTreeView* myTree = mMyLooksView->treeView();
    myTree->setItemDelegate(mMyLooksDelegate);
    myTree->setUniformRowHeights(!mMyLooksPreviewMode);
    mMyLooksDelegate->followWidthOf(myTree);
    // Files copied or unzipped into the folder are read again once they are whole.
    mMyLooksDelegate->followFileChanges();
    mMyLooksProxy->setLookFileReader(mMyLooksDelegate->lookFileReader());
    connect(mMyLooksDelegate, &LookItemDelegate::lookFileChanged, mThumbnailProvider, &LookThumbnailProvider::forget);
    myTree->setHeaderHidden(true);

    // Read the folder again now that it is watched.
    mMyLooksModel->setOption(QFileSystemModel::DontWatchForChanges, false);
    if (mMyLooksProxy->sourceModel() == mMyLooksModel) {
        const QString root = mMyLooksModel->rootPath();
        mMyLooksModel->setRootPath(QString());
        mMyLooksModel->setRootPath(root);
    }
    myTree->setModel(mMyLooksProxy);
    myTree->setRootIndex(proxyIndexOf(mMyLooksModel, mMyLooksProxy, AppSettings::myLooksRoot()));
    for (int column = 1; column < mMyLooksProxy->columnCount(); ++column)
        myTree->hideColumn(column);

    // The panel follows the folder: read, filled, emptied, created or removed.
    connect(mMyLooksModel, &QFileSystemModel::directoryLoaded, this, [this](const QString& path) {
        if (samePath(path, AppSettings::myLooksRoot())) {
            mMyLooksLoadedFolder = QDir::cleanPath(path);
            showMyLooksEmptyState();
        }
    });
    connect(mMyLooksProxy, &QAbstractItemModel::rowsInserted, this, &LookLibraryManager::showMyLooksEmptyState);
    connect(mMyLooksProxy, &QAbstractItemModel::rowsRemoved, this, &LookLibraryManager::showMyLooksEmptyState);
    connect(mMyLooksProxy, &QAbstractItemModel::modelReset, this, &LookLibraryManager::showMyLooksEmptyState);
    connect(mMyLooksProxy, &QAbstractItemModel::layoutChanged, this, &LookLibraryManager::showMyLooksEmptyState);
    mMyLooksWatch = new LookFolderWatch(mWorkers, this);
    connect(mMyLooksWatch, &LookFolderWatch::changed, this, &LookLibraryManager::followMyLooksFolder);
    // Learnt again now that it can be watched.
    followMyLooksFolder();
    // Shown again (a tab switch, the dock reopened): the folder is looked at afresh.
    mMyLooksView->installEventFilter(this);
    showMyLooksEmptyState();

    connect(mMyLooksView, &MyLooksView::revealInFinderRequested, this, &LookLibraryManager::revealInFinder);
    connect(mMyLooksView, &MyLooksView::deleteFileRequested, this, &LookLibraryManager::deleteLookFile);
    connect(myTree, &QTreeView::clicked, this, &LookLibraryManager::onMyLooksClicked);

    buildViewModeToolBar(mUlvoDock, mUlvoPreviewMode, &LookLibraryManager::setUlvoLooksPreviewMode,
        &LookLibraryManager::ulvoLooksPreviewModeChanged);
    buildViewModeToolBar(mMyLooksDock, mMyLooksPreviewMode, &LookLibraryManager::setMyLooksPreviewMode,
        &LookLibraryManager::myLooksPreviewModeChanged);
    mInitialised = true;
}

void LookLibraryManager::giveUlvoLooksModel()
{
    if (mUlvoView)
        mUlvoView->setModel(mUlvoProxy, proxyIndexOf(mUlvoModel, mUlvoProxy, mLibraryRoot));
}

void LookLibraryManager::buildViewModeToolBar(ToolbarDockWidget* dock, bool previewMode,
    void (LookLibraryManager::*setter)(bool), void (LookLibraryManager::*changed)(bool))
{
    auto* list = new QAction(Icons::listView(), tr("List View"), this);
    list->setCheckable(true);
    list->setChecked(!previewMode);
    auto* preview = new QAction(Icons::previewMode(), tr("Preview Mode"), this);
    preview->setCheckable(true);
    preview->setChecked(previewMode);
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    group->addAction(list);
    group->addAction(preview);
    connect(list, &QAction::triggered, this, [this, setter] { (this->*setter)(false); });
    connect(preview, &QAction::triggered, this, [this, setter] { (this->*setter)(true); });
    connect(this, changed, this, [list, preview](bool enabled) {
        list->setChecked(!enabled);
        preview->setChecked(enabled);
    });
    auto* toolBar = new QToolBar(dock);
    toolBar->addAction(list);
    toolBar->addAction(preview);
    dock->setToolBar(toolBar);
}

void LookLibraryManager::setUlvoLooksPreviewMode(bool enabled)
{
    if (enabled == mUlvoPreviewMode)
        return;
    mUlvoPreviewMode = enabled;
    if (mUlvoDelegate)
        mUlvoDelegate->setPreviewMode(enabled);
    if (mUlvoView) {
        mUlvoView->treeView()->setUniformRowHeights(!enabled);
        mUlvoView->treeView()->doItemsLayout();
    }
    emit ulvoLooksPreviewModeChanged(enabled);
}

void LookLibraryManager::setMyLooksPreviewMode(bool enabled)
{
    if (enabled == mMyLooksPreviewMode)
        return;
    mMyLooksPreviewMode = enabled;
    if (mMyLooksDelegate)
        mMyLooksDelegate->setPreviewMode(enabled);
    if (mMyLooksView) {
        mMyLooksView->treeView()->setUniformRowHeights(!enabled);
        mMyLooksView->treeView()->doItemsLayout();
    }
    emit myLooksPreviewModeChanged(enabled);
}

void LookLibraryManager::onUlvoLooksFileSelected(QString filePath)
{
    fileSelected(filePath, LookFiles::ulvoLooksId());
}

void LookLibraryManager::onMyLooksFileSelected(QString filePath)
{
    fileSelected(filePath, LookFiles::myLooksId());
}

void LookLibraryManager::fileSelected(const QString& filePath, const QString& libraryId, bool mustBeFile)
{
    // The choice made last counts: a read still under way is dropped.
    const quint64 ticket = ++*mLookTicket;
    if (filePath == mAppliedLookPath) {
        deselectAppliedLook();
        return;
    }
    ++mLookReads;
    mReadingLibraryId = libraryId;
    DalvQt::ISdkAdapter* sdk = mSdk;
    mWorkers->post([this, sdk, filePath, libraryId, mustBeFile, ticket, latest = mLookTicket]() {
        LookRead read;
        if (latest->load() == ticket) {
            read.file = !mustBeFile || QFileInfo(filePath).isFile();
            if (read.file && sdk != nullptr) {
                std::optional<DalvLib::Sdk::LookDescriptor> parsed;
                try {
                    parsed = sdk->loadLookFile(filePath);
                } catch (const std::exception& error) {
                    qWarning().noquote() << "Look file read failed:" << filePath << "-" << error.what();
                }
                if (parsed)
                    read.look = std::make_shared<const DalvLib::Sdk::LookDescriptor>(std::move(*parsed));
            }
        }
        return std::function<void()>([this, ticket, filePath, libraryId, read] {
            --mLookReads;
            onLookRead(ticket, filePath, libraryId, read);
        });
    });
}

void LookLibraryManager::onLookRead(
    quint64 ticket, const QString& filePath, const QString& libraryId, const LookRead& read)
{
    if (ticket != mLookTicket->load())
        return;
    // A click on what is no regular file (any more) does nothing.
    if (!read.file)
        return;
    const std::shared_ptr<const DalvLib::Sdk::LookDescriptor>& parsed = read.look;
    // A look the image processing refuses for this clip is not applied: the previous look, its source
    // and the colour panel stay, and the panel says why.
    if (parsed) {
        const QString refusal = refusalOf(*parsed, filePath);
        if (!refusal.isEmpty()) {
            qWarning().noquote() << "Look file refused for the active clip:" << filePath;
            reselectAppliedLook(libraryId);
            if (mUlvoView)
                mUlvoView->setNotice(libraryId == LookFiles::ulvoLooksId() ? refusal : QString());
            if (mMyLooksView)
                mMyLooksView->setNotice(libraryId == LookFiles::myLooksId() ? refusal : QString());
            return;
        }
    }
    // The composition root connects the look manager first and onLookApplied next, so the look is
    // applied and the path stored before the selection is announced.
    emit lookFileRead(filePath, parsed);
    emit applyLookFileRequested(filePath);
    emit libraryLookRead(libraryId, filePath, parsed);
    emit libraryLookSelected(libraryId, filePath);
    // A file that does not read as a look leaves the clip's look in place; the panel says why.
    const bool readable = mSdk == nullptr || parsed != nullptr;
    const QString notice = readable
        ? QString()
        : tr("\"%1\" is not a readable look file and cannot be applied; the clip's look is shown.")
              .arg(QFileInfo(filePath).fileName());
    if (!readable) {
        clearSelectionOf(libraryId);
        mAppliedLookPath.clear();
    }
    if (mUlvoView)
        mUlvoView->setNotice(libraryId == LookFiles::ulvoLooksId() ? notice : QString());
    if (mMyLooksView)
        mMyLooksView->setNotice(libraryId == LookFiles::myLooksId() ? notice : QString());
}

QString LookLibraryManager::refusalOf(const DalvLib::Sdk::LookDescriptor& look, const QString& filePath) const
{
    // Without a configured chain there is nothing to ask; the look managers decide then.
    if (mSdk == nullptr || !mSdk->isConfigured())
        return {};
    // The look as the render chain would get it from the look model.
    LookModel probe;
    probe.setBaseLook(std::make_shared<DalvLib::Sdk::LookDescriptor>(look));
    const std::shared_ptr<DalvLib::Sdk::LookDescriptor> effective = probe.lookDescriptor();
    if (!effective)
        return {};
    try {
        if (mSdk->validateLookDescriptor(*effective))
            return {};
    } catch (const std::exception& error) {
        qWarning().noquote() << "Look file check failed:" << filePath << "-" << error.what();
    }
    const QString name = QFileInfo(filePath).fileName();
    const DalvQt::Types::ColorSpace source = DalvQt::toDalvQtColorSpace(look.sourceColorSpace);
    if (mTonra != DalvQt::Types::CS_Undefined && source != mTonra) {
        return tr("\"%1\" is a look for %2 clips and cannot be applied to this %3 clip; the previous look stays.")
            .arg(name, DalvQt::Types::colorSpaceDisplayName(source), DalvQt::Types::colorSpaceDisplayName(mTonra));
    }
    return tr("The image processing cannot apply \"%1\" to this clip; the previous look stays.").arg(name);
}

void LookLibraryManager::reselectAppliedLook(const QString& libraryId)
{
    clearSelectionOf(libraryId);
    if (mAppliedLookPath.isEmpty() || libraryIdOf(mAppliedLookPath) != libraryId)
        return;
    QTreeView* tree = nullptr;
    QModelIndex index;
    if (libraryId == LookFiles::ulvoLooksId() && mUlvoView) {
        tree = mUlvoView->treeView();
        index = mUlvoProxy->mapFromSource(mUlvoModel->index(mAppliedLookPath));
    } else if (libraryId == LookFiles::myLooksId() && mMyLooksView) {
        tree = mMyLooksView->treeView();
        index = mMyLooksProxy->mapFromSource(mMyLooksModel->index(mAppliedLookPath));
    }
    if (tree != nullptr && index.isValid() && tree->selectionModel() != nullptr)
        tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

void LookLibraryManager::onMyLooksClicked(const QModelIndex& index)
{
    if (!index.isValid() || !index.model())
        return;
    const QString path = index.data(QFileSystemModel::FilePathRole).toString();
    if (path.isEmpty() || !LookFiles::hasLookSuffix(QFileInfo(path).suffix()))
        return;
    // What the model learnt of the row; that it is a regular file is checked off the GUI thread.
    const QModelIndex source
        = index.model() == mMyLooksProxy ? mMyLooksProxy->mapToSource(index) : QModelIndex();
    if (source.isValid() && source.model() == mMyLooksModel && mMyLooksModel->isDir(source))
        return;
    fileSelected(path, LookFiles::myLooksId(), true);
}

void LookLibraryManager::onLookApplied(QString filePath)
{
    mAppliedLookPath = filePath;
}

QString LookLibraryManager::libraryIdOf(const QString& filePath) const
{
    if (filePath.isEmpty())
        return {};
    if (LookFiles::liesUnder(filePath, mLibraryRoot))
        return LookFiles::ulvoLooksId();
    if (LookFiles::liesUnder(filePath, AppSettings::myLooksRoot()))
        return LookFiles::myLooksId();
    return {};
}

void LookLibraryManager::clearSelectionOf(const QString& libraryId)
{
    if (libraryId == LookFiles::ulvoLooksId() && mUlvoView)
        mUlvoView->clearSelection();
    else if (libraryId == LookFiles::myLooksId() && mMyLooksView)
        mMyLooksView->clearSelection();
}

void LookLibraryManager::deselectAppliedLook()
{
    const QString libraryId = libraryIdOf(mAppliedLookPath);
    clearSelectionOf(libraryId);
    mAppliedLookPath.clear();
    emit resetToEmbeddedLookRequested();
    emit libraryLookDeselected(libraryId);
}

void LookLibraryManager::onActiveClipInfoChanged(const IClipInfo* info)
{
    const QString path = info != nullptr ? info->clipPath() : QString();
    if (path == mActiveClipPath)
        return;
    mActiveClipPath = path;
    if (mLookReads == 0)
        return;
    ++*mLookTicket;
    reselectAppliedLook(mReadingLibraryId);
}

void LookLibraryManager::onTonraChanged(DalvQt::Types::ColorSpace tonra)
{
    mTonra = tonra;
    const bool tonra4 = tonra == DalvQt::Types::Tonra_WideGamut_V4;
    mUlvoProxy->setTonra4Mode(tonra4);
    mMyLooksProxy->setTonra4Mode(tonra4);
    if (mAppliedLookPath.isEmpty())
        return;
    if (!LookFiles::suitsTonra(QFileInfo(mAppliedLookPath).suffix(), tonra4))
        deselectAppliedLook();
}

void LookLibraryManager::onExternalLookChanged(bool hasExternalLook)
{
    if (hasExternalLook)
        return;
    clearSelectionOf(libraryIdOf(mAppliedLookPath));
    mAppliedLookPath.clear();
}

void LookLibraryManager::onSelectedGpuDeviceChanged(GpuDevice gpuDevice)
{
    if (mThumbnailProvider)
        mThumbnailProvider->setRenderDevice(gpuDevice);
}

void LookLibraryManager::showMyLooksEmptyState()
{
    if (!mMyLooksView)
        return;
    const QString root = AppSettings::myLooksRoot();
    // A folder still being learnt shows nothing yet, neither the folder before nor a claim about it.
    if (!mMyLooksRootLearnt || !samePath(mMyLooksLearntRoot, root)) {
        mMyLooksView->setEmptyText(QString());
        return;
    }
    // Called on every change of the rows: the folder's presence as last looked at, no call on its disk.
    if (mMyLooksFolderPresent && mMyLooksProxy->sourceModel() == mMyLooksModel) {
        const QModelIndex rootIndex = mMyLooksView->treeView()->rootIndex();
        const bool read = rootIndex.isValid() && mMyLooksLoadedFolder == QDir::cleanPath(root);
        if (read && mMyLooksProxy->rowCount(rootIndex) == 0) {
            mMyLooksView->setEmptyText(
                tr("The My Looks folder \"%1\" holds no looks for this clip.").arg(QDir::toNativeSeparators(root))
                + QStringLiteral("\n\n")
                + tr("Looks for Tonra4 clips end in .qvk4 or .qvk4c, looks for Tonra3 clips in .zorv."));
        } else {
            mMyLooksView->setEmptyText(QString());
        }
        return;
    }
    const QString missing = root.isEmpty()
        ? tr("No My Looks folder is chosen.")
        : tr("The My Looks folder \"%1\" does not exist.").arg(QDir::toNativeSeparators(root));
    mMyLooksView->setEmptyText(
        missing + QStringLiteral("\n\n") + tr("Choose your looks folder as \"My Looks Root\" in Settings > Preferences..."));
}

bool LookLibraryManager::isCheckingMyLooksFolder() const
{
    return mFolderChecks > 0 || (mMyLooksWatch != nullptr && mMyLooksWatch->isSetting());
}

void LookLibraryManager::onMyLooksRootChanged()
{
    // Another folder chosen: the one shown before goes at once, the new one comes once it is learnt.
    if (mMyLooksRootLearnt && !samePath(mMyLooksLearntRoot, AppSettings::myLooksRoot())) {
        mMyLooksRootLearnt = false;
        mMyLooksLearntRoot.clear();
        mMyLooksFolderPresent = false;
        mMyLooksLoadedFolder.clear();
        if (mMyLooksProxy->sourceModel() == mMyLooksModel)
            mMyLooksProxy->setSourceModel(nullptr);
        showMyLooksEmptyState();
    }
    followMyLooksFolder();
}

void LookLibraryManager::applyMyLooksRoot(const QString& root, bool present)
{
    mMyLooksRootLearnt = true;
    mMyLooksLearntRoot = root;
    mMyLooksFolderPresent = present;
    if (!mMyLooksFolderPresent) {
        showMyLooksEmptyState();
        return;
    }
    // A folder that came back is read anew. The file model stats the folder and sets its own watch on
    // it from this thread: it gets it only once a worker found that the folder answers promptly.
    if (samePath(mMyLooksModel->rootPath(), root))
        mMyLooksModel->setRootPath(QString());
    mMyLooksLoadedFolder.clear();
    showFolder(mMyLooksModel, mMyLooksProxy, root);
    if (mMyLooksView) {
        QTreeView* tree = mMyLooksView->treeView();
        tree->setRootIndex(proxyIndexOf(mMyLooksModel, mMyLooksProxy, root));
        // A proxy that got its source only now has its columns only now.
        for (int column = 1; column < mMyLooksProxy->columnCount(); ++column)
            tree->hideColumn(column);
    }
    showMyLooksEmptyState();
}

void LookLibraryManager::followMyLooksFolder()
{
    // Whether the folder is there is learnt off the GUI thread: it may lie on a mount that stalls.
    const QString root = AppSettings::myLooksRoot();
    const quint64 check = ++*mFolderCheck;
    ++mFolderChecks;
    mWorkers->post([this, root, check, latest = mFolderCheck]() {
        const FolderFacts facts = learnFolder(root, check, *latest);
        return std::function<void()>([this, check, root, facts] {
            --mFolderChecks;
            onMyLooksFolderLearnt(check, root, facts);
        });
    });
}

LookLibraryManager::FolderFacts LookLibraryManager::learnFolder(
    const QString& root, quint64 check, const std::atomic<quint64>& latest)
{
    FolderFacts facts;
    for (int attempt = 0;; ++attempt) {
        QElapsedTimer took;
        took.start();
        facts.present = folderExists(root);
        if (!facts.present || took.elapsed() <= kPromptAnswerMs || latest.load() != check)
            break;
        // Slow each time: the panel says so and the folder is looked at again later, not without a pause.
        if (attempt + 1 >= kSlowFolderAttempts) {
            facts.slow = true;
            break;
        }
        QThread::msleep(kSlowFolderPauseMs << attempt);
    }
    // Missing, the folder is not asked about again: its nearest existing parent is watched.
    if (!root.isEmpty()) {
        const QFileInfo folder(root);
        facts.watch = facts.present ? folder.absoluteFilePath() : watchableFolderOf(folder.absolutePath());
    }
    return facts;
}

void LookLibraryManager::onMyLooksFolderLearnt(quint64 check, const QString& root, const FolderFacts& facts)
{
    // A later look, or another folder chosen meanwhile, has the last word.
    if (check != mFolderCheck->load() || root != AppSettings::myLooksRoot())
        return;
    if (facts.slow) {
        if (mMyLooksView)
            mMyLooksView->setNotice(tr("The My Looks folder answers too slowly to be listed; it is looked at again in a while."));
        QTimer::singleShot(kSlowFolderRetryMs, this, [this, root] {
            if (root == AppSettings::myLooksRoot())
                followMyLooksFolder();
        });
        return;
    }
    watchMyLooksFolder(facts.watch);
    if (!mMyLooksRootLearnt || !samePath(mMyLooksLearntRoot, root) || facts.present != mMyLooksFolderPresent) {
        applyMyLooksRoot(root, facts.present);
        return;
    }
    showMyLooksEmptyState();
}

QString LookLibraryManager::watchableFolderOf(const QString& root)
{
    if (root.isEmpty())
        return {};
    QString folder = QFileInfo(root).absoluteFilePath();
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            return {};
        folder = parent;
    }
    return folder;
}

void LookLibraryManager::watchMyLooksFolder(const QString& folder)
{
    // The watch is set off this thread; an unchanged folder is left as it is.
    if (mMyLooksWatch != nullptr)
        mMyLooksWatch->watch(folder);
}

bool LookLibraryManager::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mMyLooksView && event->type() == QEvent::Show)
        followMyLooksFolder();
    return QObject::eventFilter(watched, event);
}

void LookLibraryManager::revealInFinder(const QString& filePath)
{
    FileReveal::reveal(filePath);
}

void LookLibraryManager::deleteLookFile(const QString& filePath)
{
    const QString name = QFileInfo(filePath).fileName();
    const auto answer = QMessageBox::question(mMyLooksView, tr("Delete Look File"), tr("Delete \"%1\"?").arg(name),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes)
        return;
    // The file may be on a share that stalls: it is removed on a worker.
    ++mDeletions;
    mWorkers->post([this, filePath, name]() {
        QFile file(filePath);
        const bool removed = file.remove();
        const QString error = removed ? QString() : file.errorString();
        return std::function<void()>([this, filePath, name, removed, error] {
            --mDeletions;
            if (!removed) {
                CustomMessageBox::critical(
                    mMyLooksView, tr("Delete Look File"), tr("\"%1\" could not be deleted: %2").arg(name, error));
                return;
            }
            if (mMyLooksView)
                mMyLooksView->clearSelection();
            // A deleted look is no source any more: a later CDL edit must not bring its LUT back.
            if (filePath == mAppliedLookPath)
                deselectAppliedLook();
        });
    });
}
