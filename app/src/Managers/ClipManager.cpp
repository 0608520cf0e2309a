/*
 * Takes a selected path through a background open to the clip shown. The source cache returns a
 * future; its watcher's finished handler passes the source to onClipSourceReady, which finds or
 * makes the path's bundle, hands a caching source to the render chain and announces the clip. A
 * failed open ends with an empty bundle activated, the chain's source released and clipRefused
 * emitted. mCurrentClipPath, mOpenWatcher and mCurrentShown decide together whether a finished
 * open still counts. Caching sources and overtaken results are dropped on volume lanes, because
 * destroying them can block.
 */
#include "Managers/ClipManager.h"

#include "BoundaryLayer/Caches/CachingClipSource.h"
#include "BoundaryLayer/Caches/ClipSourceCache.h"
#include "BoundaryLayer/Caches/ExtendedClipSource.h"
#include "BoundaryLayer/Caches/IClipCache.h"
#include "BoundaryLayer/ClipInfoFactory.h"
#include "BoundaryLayer/ClipSettingsModelHandler.h"
#include "BoundaryLayer/SdkConfigHandler.h"
#include "Core/Clip/ClipRefusal.h"
#include "Core/Clip/IClipInfo.h"
#include "Presentation/ClipSettings/ClipSettingsCache.h"
#include "Presentation/ClipSettings/ClipSettingsPresenter.h"
#include "Presentation/ClipSettings/ClipSettingsView.h"
#include "Presentation/Dock/ToolbarDockWidget.h"
#include "Presentation/FileSystem/FileKindProbe.h"
#include "Presentation/FileSystem/FileSystemDockWidget.h"
#include "Presentation/FileSystem/FileSystemPresenter.h"
#include "Presentation/FileSystem/FileSystemView.h"
#include "Presentation/MainWindow/DalvMainWindow.h"
#include "Presentation/Style/Icons.h"
#include "Presentation/Widgets/EnhancedScrollArea.h"
#include "Utils/AppPaths.h"
#include "Utils/DalvQtErrorValue.h"
#include "Utils/UiHelpers.h"
#include "Utils/VolumeLanes.h"

#include <QAction>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QKeySequence>
#include <QMainWindow>
#include <QToolBar>
#include <QToolButton>
#include <QUndoGroup>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string_view>
#include <utility>

using DalvQt::DalvQtErrorValue;
using DalvQt::ErrorCode;
using DalvQt::Result;
using namespace DalvQt::Types;

namespace {

const char* const kFailureHint = "Update SettingsBundle dependencies with an empty SettingsBundle.";

// What the user is told when an open failed: the source's own error when it did not open or its metadata
// cannot be read; a clip info that cannot be made is the file's fault; anything later (settings, render
// chain, device, memory) is told from its error, which tells the viewer's failures apart from the file's.
QString refusalOf(const QString& clipPath, const DalvQt::ExtendedClipSource& source, const Result& error)
{
    if (source.hasNoSource() || source.openFailure())
        return ClipRefusal::text(clipPath, source.openFailure());
    // createClipBundle throws this code when the factory returns no clip info. The message is
    // wrapped in a DalvLib result because that is what ClipRefusal::text is given for a source's
    // own errors too.
    if (error.code() == ErrorCode::DALVLIB_FILE_TYPE_NOT_SUPPORTED)
        return ClipRefusal::text(
            clipPath, DalvLib::Result(DalvLib::ResultCode::UNKNOWN_ERROR, error.message(), __FILE__, __LINE__));
    return ClipRefusal::preparationText(clipPath, error.message());
}

} // namespace

// Counts the caching sources handed to volume lanes and not yet destroyed. The wrapper made in
// counted() lowers inHand from whichever thread drops it, and letGoOfSources waits on ended.
struct ClipManager::Releases {
    std::mutex mutex;
    std::condition_variable ended;
    int inHand = 0; // guarded by mutex
};

ClipManager::ClipManager(DalvQt::SdkConfigHandler* sdkConfigHandler,
    DalvQt::ClipSettingsModelHandler* clipSettingsModelHandler, DalvQt::ClipInfoFactory* clipInfoFactory,
    DalvQt::ClipSourceCache* clipSourceCache, DalvQt::IClipCache* clipCache, QObject* parent)
    : QObject(parent)
    , mSdkConfigHandler(sdkConfigHandler)
    , mClipSettingsModelHandler(clipSettingsModelHandler)
    , mClipInfoFactory(clipInfoFactory)
    , mClipSourceCache(clipSourceCache)
    , mClipCache(clipCache)
    , mReleases(std::make_shared<Releases>())
    , mUndoGroup(new QUndoGroup(this))
{
}

ClipManager::~ClipManager()
{
    mCurrentClipPath.clear();
    // Its frame cache may wait for a read on a share that does not answer: let go on its volume's lane.
    letGo(std::move(mCachingSource));
    // The deletions are deferred, so the stacks can outlive the undo group, which goes as a child
    // of this object after this body.
    for (ClipBundle& bundle : mBundles)
        bundle.release();
    mBundles.clear();
    mBundleOrder.clear();
}

void ClipManager::init(QMainWindow* mainWindow)
{
    if (mInitialised)
        return;
    // Null when the main window is of another class: the menu entries are then skipped, while the
    // docks are still built.
    auto* dalvWindow = qobject_cast<DalvMainWindow*>(mainWindow);

    // The group's actions follow whichever stack is active, so one undo and redo pair serves every
    // clip and is disabled while no stack is active.
    QAction* undo = mUndoGroup->createUndoAction(this, QString());
    QAction* redo = mUndoGroup->createRedoAction(this, QString());
    undo->setShortcut(QKeySequence::Undo);
    redo->setShortcut(QKeySequence::Redo);
    // Application scope lets the shortcuts work from a floating dock as well, which is a window of
    // its own.
    undo->setShortcutContext(Qt::ApplicationShortcut);
    redo->setShortcutContext(Qt::ApplicationShortcut);
    if (dalvWindow != nullptr) {
        dalvWindow->addEditMenuAction(undo);
        dalvWindow->addEditMenuAction(redo);
    }

    auto* view = new ClipSettingsView(mainWindow);
    view->setObjectName(QStringLiteral("ClipSettingsPanel"));
    view->setFrameStyle(QFrame::NoFrame | QFrame::Plain);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* dock = new ToolbarDockWidget(tr("Processing"), mainWindow);
    dock->setObjectName(QStringLiteral("ImageProcessingDock"));
    dock->setFeatures(
        QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    dock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    mainWindow->addDockWidget(Qt::RightDockWidgetArea, dock);
    if (dalvWindow != nullptr)
        dalvWindow->addWindowMenuAction(dock->toggleViewAction());
    auto* content = new QWidget(dock);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* scrollArea = new EnhancedScrollArea(content);
    scrollArea->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    scrollArea->setWidgetResizable(true);
    scrollArea->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The scroll area takes ownership of the view here, so the view now goes with the dock.
    scrollArea->setWidget(view);
    scrollArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(scrollArea);
    dock->setWidget(content);

    auto* toolBar = new QToolBar(dock);
    mResetButton = new QToolButton(toolBar);
    mResetButton->setIcon(Icons::reset());
    setIconButtonToolTip(mResetButton, tr("Reset to clip settings"));
    mResetButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Stays disabled until onClipSettingsUpdated reports settings that are not unchanged.
    mResetButton->setEnabled(false);
    toolBar->addWidget(mResetButton);
    dock->setToolBar(toolBar);

    auto* settingsCache = new ClipSettingsCache(this);
    mClipSettingsPresenter = new ClipSettingsPresenter(view, mUndoGroup, mClipSettingsModelHandler, settingsCache, this);
    connect(mResetButton, &QToolButton::clicked, mClipSettingsPresenter, &ClipSettingsPresenter::onResetClipSettings);
    connect(view, &ClipSettingsView::resetSettingClicked, mClipSettingsPresenter, &ClipSettingsPresenter::resetSetting);

    auto* fileSystemView = new FileSystemView(mainWindow);
    fileSystemView->setObjectName(QStringLiteral("MainFileSystemPanel"));
    fileSystemView->setFrameStyle(QFrame::NoFrame | QFrame::Plain);
    fileSystemView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    mFileSystemPresenter = new FileSystemPresenter(fileSystemView, this);
    auto* fileSystemDock = new FileSystemDockWidget(tr("File System"), fileSystemView, mainWindow);
    fileSystemDock->setObjectName(QStringLiteral("FileSystemDock"));
    mainWindow->addDockWidget(Qt::LeftDockWidgetArea, fileSystemDock);
    connect(fileSystemDock, &FileSystemDockWidget::triggerSaveRecoveryClip, mFileSystemPresenter,
        &FileSystemPresenter::onSaveSelectedRecoveryClip);
    connect(mFileSystemPresenter, &FileSystemPresenter::recoveryPossible, fileSystemDock,
        &FileSystemDockWidget::onEnableSaveRecoveryClip);

    // The geometry handler goes first: an update announces the geometry before the settings.
    connect(mFileSystemPresenter, &FileSystemPresenter::currentClipChanged, this, &ClipManager::onClipSelectionChanged);
    connect(mFileSystemPresenter, &FileSystemPresenter::clipNotAnswering, this, &ClipManager::onClipNotAnswering);
    connect(mFileSystemPresenter, &FileSystemPresenter::clipToRecoverRequested, this,
        &ClipManager::clipToRecoverRequested);
    // Direct connections run in the order they were made, so this handler precedes
    // onClipSettingsUpdated. The clip info may be null because filterGeometryChanges reads it only
    // when there is no model.
    connect(mClipSettingsPresenter, &ClipSettingsPresenter::clipSettingsUpdated, this,
        [this](const ClipSettingsModel* model, bool) { filterGeometryChanges(model, nullptr); });
    connect(mClipSettingsPresenter, &ClipSettingsPresenter::clipSettingsUpdated, this,
        &ClipManager::onClipSettingsUpdated);
    // Makes the next announceTonra emit even when the colour space equals the last one announced.
    connect(mClipSettingsPresenter, &ClipSettingsPresenter::tonraChanged, this, [this] { mForceTonra = true; });

    mInitialised = true;
}

void ClipManager::loadDefaultClip()
{
    const QString path = AppPaths::defaultClipPath();
    // A missing file is only logged; the selection still runs and takes the same path as any other
    // open.
    if (!QFileInfo(path).isFile())
        qWarning() << "Default clip not found:" << path;
    onClipSelectionChanged(path);
}

void ClipManager::onAppSettingsChanged()
{
    if (mFileSystemPresenter != nullptr)
        mFileSystemPresenter->updateHomeDirectory();
}

void ClipManager::onOpenClipInViewer(QString clipPath)
{
    if (mFileSystemPresenter == nullptr)
        return;
    // Resolving the links asks every folder on the way (the clip may be on a share that stalls).
    const quint64 request = ++mOpenInViewerRequests;
    // Two counters are remembered: this object's catches a later call of this method, the
    // presenter's catches a selection made in the meantime. With two quick calls numbered 1 and 2,
    // the first result finds 1 != 2 and is dropped.
    const quint64 selections = mFileSystemPresenter->selectionRequests();
    FileKindProbe::runOffThread(
        clipPath,
        [this, request, selections, clipPath]() -> std::function<void()> {
            // The file system is asked here, on this function's own copy of the path; the members
            // are read only in the function it returns.
            const QString canonical = QFileInfo(clipPath).canonicalFilePath();
            return [this, request, selections, clipPath, canonical] {
                if (request != mOpenInViewerRequests || selections != mFileSystemPresenter->selectionRequests())
                    return;
                // The trailing slash keeps sibling folders out: with the home /home/user, the clip
                // /home/user2/a.mov does not match. A file that does not exist has an empty
                // canonical path and so counts as outside the home folder.
                const bool isHome = canonical.startsWith(QDir::homePath() + QLatin1Char('/'), Qt::CaseSensitive);
                mFileSystemPresenter->triggerSelectFileInTree(clipPath, isHome);
            };
        },
        this);
}

// Ignores, checks or opens. The current path is ignored while its open is pending, and so is a
// repeated empty path. The current path already shown goes to checkShownClip, which leaves the
// picture up. Anything else starts a new open.
void ClipManager::onClipSelectionChanged(QString clipPath)
{
    // A refused clip is opened again: its file may have been replaced since. So is the clip shown, whose
    // source stays when its file is still the one it was opened from.
    if (clipPath == mCurrentClipPath && (mOpenWatcher != nullptr || clipPath.isEmpty()))
        return;
    if (clipPath == mCurrentClipPath && mCurrentShown) {
        checkShownClip(clipPath);
        return;
    }
    // A clip opened during the start is not replaced by the file browser's late default selection.
    if (mFileSystemPresenter != nullptr && clipPath != AppPaths::defaultClipPath())
        mFileSystemPresenter->cancelDefaultClipSelection();
    // Path and flag change before the open starts, since the finished handler compares against the
    // path and nothing counts as shown until onClipSourceReady has installed it.
    mCurrentClipPath = clipPath;
    mCurrentShown = false;
    // Only the latest selection's open is taken: A, B, A again before A has opened opens A once.
    mOpenWatcher = nullptr;
    // An empty path starts no open: listeners and the settings panel are told that no clip is
    // active.
    if (clipPath.isEmpty()) {
        activateClipBundle(ClipBundle{});
        return;
    }
    if (mCachingSource)
        disconnect(mCachingSource.get(), nullptr, this, nullptr);
    using Source = std::shared_ptr<DalvQt::ExtendedClipSource>;
    auto* watcher = new QFutureWatcher<Source>(this);
    mOpenWatcher = watcher;
    // Connected before setFuture, so a future that has already finished is not missed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, clipPath] {
        watcher->deleteLater();
        // Select A, then B before A has opened: A's handler finds B's watcher here, drops A from
        // the cache and gives the result away. With A, B, A the first handler is stale too, but
        // the path matches again, so the cache entry stays for the second open of A.
        if (watcher != mOpenWatcher || clipPath != mCurrentClipPath) {
            // An open overtaken by a later selection keeps no file open.
            if (clipPath != mCurrentClipPath)
                mClipSourceCache->removeClipSource(clipPath);
            letGoOpening(watcher, clipPath);
            return;
        }
        mOpenWatcher = nullptr;
        const auto future = watcher->future();
        // A cancelled future finishes without a result, so the count is checked before result() is
        // called. No result and a null source are treated alike.
        const Source source = future.resultCount() > 0 ? future.result() : nullptr;
        if (!source) {
            // With no source there is no error to quote, so the state of the volume's lane picks
            // the sentence: the file did not open, or its volume does not answer.
            refuseUnopened(clipPath, VolumeLanes::shared().isAnswering(clipPath)
                    ? ClipRefusal::text(clipPath, std::nullopt)
                    : ClipRefusal::notAnsweringText(clipPath));
            return;
        }
        onClipSourceReady(clipPath, source);
    });
    // Emitted before the future is attached, so listeners hear of the opening before its outcome.
    emit clipOpening(clipPath);
    // The opening also reads ahead what installing the clip asks the clip cache, so the window never
    // waits on the file.
    watcher->setFuture(mClipSourceCache->getClipSource(clipPath, true, true));
}

// Asks the cache for the source again while the clip stays on screen. The same source object means
// nothing changed, another one is installed in its place, and none at all is a refusal if the
// volume answers.
void ClipManager::checkShownClip(const QString& clipPath)
{
    using Source = std::shared_ptr<DalvQt::ExtendedClipSource>;
    auto* watcher = new QFutureWatcher<Source>(this);
    // Marks the check as pending: another click on this path is ignored, and selecting a different
    // path makes this result stale. mCurrentShown stays true, so the clip still counts as shown.
    mOpenWatcher = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, clipPath] {
        watcher->deleteLater();
        if (watcher != mOpenWatcher || clipPath != mCurrentClipPath) {
            letGoOpening(watcher, clipPath);
            return;
        }
        mOpenWatcher = nullptr;
        const auto future = watcher->future();
        const Source source = future.resultCount() > 0 ? future.result() : nullptr;
        // The file is the one shown, or its volume does not answer now: the clip stays as it is.
        if (!source ? !VolumeLanes::shared().isAnswering(clipPath) : source == mShownSource.lock())
            return;
        // The volume answers here, as a silent one returned above, so the refusal speaks of the
        // file.
        if (!source) {
            refuseUnopened(clipPath, ClipRefusal::text(clipPath, std::nullopt));
            return;
        }
        // From here the new source is handled like a first open; a differing file stamp makes
        // onClipSourceReady replace the old bundle.
        mCurrentShown = false;
        emit clipOpening(clipPath);
        onClipSourceReady(clipPath, source);
    });
    watcher->setFuture(mClipSourceCache->getClipSource(clipPath, true, true));
}

void ClipManager::onClipNotAnswering(QString clipPath)
{
    if (mFileSystemPresenter != nullptr && clipPath != AppPaths::defaultClipPath())
        mFileSystemPresenter->cancelDefaultClipSelection();
    // Asked again by a later click, once the volume may answer.
    mCurrentClipPath = clipPath;
    // Makes an open still running stale, so its late result cannot replace this refusal.
    mOpenWatcher = nullptr;
    refuseUnopened(clipPath, ClipRefusal::notAnsweringText(clipPath));
}

void ClipManager::refuseUnopened(const QString& clipPath, const QString& refusal)
{
    // Cleared first, because releaseInactiveSources spares the current path while this is true.
    // Listeners then drop the clip info before the chain loses its source, and the refusal comes
    // last.
    mCurrentShown = false;
    activateClipBundle(ClipBundle{});
    releaseShownSource();
    releaseInactiveSources();
    emit clipRefused(clipPath, refusal);
}

void ClipManager::releaseInactiveSources()
{
    // With A and B cached and B shown, only A goes; when nothing is shown both go, the current
    // path included.
    for (const QString& path : mClipSourceCache->cachedPaths())
        if (!mCurrentShown || path != mCurrentClipPath)
            mClipSourceCache->removeClipSource(path);
}

// Installs an opened source in a fixed order: a bundle matching the file, the caching source, the
// render chain, the initial settings, the undo stack, the activation. An exception caught on the
// way goes to failOpen.
void ClipManager::onClipSourceReady(
    const QString& clipPath, const std::shared_ptr<DalvQt::ExtendedClipSource>& source)
{
    // The clip shown before is let go only once the render chain holds this one (or none).
    std::shared_ptr<DalvQt::CachingClipSource> previous;
    try {
        // A bundle made from another file at this path (the clip was replaced) belongs to that file.
        if (mBundles.contains(clipPath) && mBundleStamps.value(clipPath) != source->fileStamp()) {
            // The stack is deactivated before its bundle is released, so the undo actions do not
            // keep pointing at a stack due for deletion.
            if (mUndoGroup->activeStack() == mBundles.value(clipPath).undoStack)
                mUndoGroup->setActiveStack(nullptr);
            removeBundle(clipPath);
        }
        if (mBundles.contains(clipPath)) {
            // Tells the steps below to keep the settings and undo history of the earlier visit,
            // and tells failOpen not to drop the bundle.
            mNewBundle = false;
        } else {
            createClipBundle(clipPath);
            // Must follow createClipBundle: insertBundle first calls removeBundle, which erases
            // the path's stamp.
            mBundleStamps.insert(clipPath, source->fileStamp());
        }
        ClipBundle* bundle = findBundle(clipPath);
        if (bundle == nullptr)
            throw DalvQtErrorValue(Result(ErrorCode::UNKNOWN_ERROR,
                ("Clip bundle missing after creation: " + clipPath).toStdString(), __FILE__, __LINE__, ""));

        auto caching = std::make_shared<DalvQt::CachingClipSource>(source, mFrameCacheGiB, clipPath);
        // Declared outside the try, so the last line lets the old source go on success and failure
        // alike. After the exchange a failure releases the new source through releaseShownSource;
        // if making the bundle threw earlier, previous is null and mCachingSource is still the old
        // clip's.
        previous = std::exchange(mCachingSource, caching);
        // Stored only while the path's kept source is this one: a replaced file's records are not its.
        const std::weak_ptr<DalvQt::ExtendedClipSource> shown = source;
        connect(
            caching.get(), &DalvQt::CachingClipSource::newDynamicMetadata, this,
            [this, clipPath, shown](uint64_t frameNumber, DalvLib::DynamicMetadata dm) {
                // The weak pointer keeps this connection from holding the file open. A queued
                // record that arrives after the cache closed or replaced the source fails the
                // comparison and is dropped.
                const auto kept = mClipSourceCache->findClipSource(clipPath);
                if (kept && kept == shown.lock())
                    mClipCache->setDynamicMetadata(clipPath, frameNumber, dm);
            },
            Qt::QueuedConnection);
        mSdkConfigHandler->setClipSource(caching);

        // Runs for a new bundle only; on a reused one it would overwrite the user's edits.
        if (mNewBundle && bundle->clipInfo->hasClipSettings())
            mClipSettingsModelHandler->initClipSettings(bundle->clipInfo, bundle->model, bundle->constraints);
        // Null for a clip without settings, which leaves no stack active.
        mUndoGroup->setActiveStack(bundle->undoStack);
        // Must be set before releaseInactiveSources, which would otherwise close the source just
        // installed.
        mCurrentShown = true;
        mShownSource = source;
        activateClipBundle(*findBundle(clipPath));
        releaseInactiveSources();
    } catch (const DalvQtErrorValue& error) {
        // The same error with the hint added. It ends in the log; the user's sentence comes from
        // refusalOf.
        const Result failure(error.code(), error.message(), error.file(), error.line(), kFailureHint);
        failOpen(clipPath, failure, refusalOf(clipPath, *source, failure));
    } catch (const std::exception& error) {
        const Result failure(ErrorCode::UNKNOWN_EXCEPTION, error.what(), __FILE__, __LINE__, kFailureHint);
        failOpen(clipPath, failure, refusalOf(clipPath, *source, failure));
    }
    letGo(std::move(previous));
}

void ClipManager::failOpen(const QString& clipPath, const Result& error, const QString& refusal)
{
    qDebug() << error;
    // A bundle this open made holds placeholder settings: dropped, so the next open starts afresh.
    if (mNewBundle && mBundles.contains(clipPath)) {
        // Reached only for a bundle inserted by this open. When the clip info could not be made,
        // nothing was inserted; a bundle from an earlier open is kept with its edits.
        if (mUndoGroup->activeStack() == mBundles.value(clipPath).undoStack)
            mUndoGroup->setActiveStack(nullptr);
        removeBundle(clipPath);
    }
    mCurrentShown = false;
    activateClipBundle(ClipBundle{});
    releaseShownSource();
    releaseInactiveSources();
    emit clipRefused(clipPath, refusal);
}

void ClipManager::releaseShownSource()
{
    if (!mCachingSource)
        return;
    // Moved out first, so the member is null whatever the chain does, while this local hold keeps
    // the source alive until it is handed to its lane.
    std::shared_ptr<DalvQt::CachingClipSource> last = std::move(mCachingSource);
    try {
        mSdkConfigHandler->setClipSource(nullptr);
    } catch (const std::exception& error) {
        // Logged and not passed on: the hold must still reach its lane, and the callers still have
        // to emit the refusal.
        qWarning() << "The render chain did not let the last clip go:" << error.what();
    } catch (...) {
        qWarning() << "The render chain did not let the last clip go.";
    }
    letGo(std::move(last));
}

bool ClipManager::letGoOfSources(int waitMs)
{
    letGo(std::move(mCachingSource));
    std::unique_lock lock(mReleases->mutex);
    // The condition is tested before waiting, so this returns at once when no hold is out. A
    // negative waitMs becomes 0, which leaves a single test; on a timeout the result is false.
    return mReleases->ended.wait_for(
        lock, std::chrono::milliseconds(std::max(waitMs, 0)), [this] { return mReleases->inHand == 0; });
}

// Wraps a hold so that its end can be waited for: the count rises here and falls in the wrapper's
// destructor, on the thread that drops it.
std::shared_ptr<void> ClipManager::counted(std::shared_ptr<void> hold) const
{
    struct Counted {
        std::shared_ptr<void> hold;
        std::shared_ptr<Releases> releases;
        ~Counted()
        {
            // Dropped before the count falls and without the mutex: the destruction may block for
            // long, and lowering the count earlier would report the source as released too soon.
            hold.reset();
            if (!releases)
                return;
            {
                std::lock_guard lock(releases->mutex);
                --releases->inHand;
            }
            releases->ended.notify_all();
        }
    };
    auto count = std::make_shared<Counted>();
    count->hold = std::move(hold);
    {
        std::lock_guard lock(mReleases->mutex);
        ++mReleases->inHand;
    }
    // Set only once the count has been raised. If an exception came before that, the destructor
    // finds no releases and does not lower a count it never raised.
    count->releases = mReleases;
    return count;
}

void ClipManager::letGoOpening(QFutureWatcher<std::shared_ptr<DalvQt::ExtendedClipSource>>* watcher,
                               const QString& clipPath)
{
    // The watcher's result may be the opened file's last hold once the cache dropped it: it goes on the
    // file's lane, never with the watcher on this thread.
    auto opening = std::make_shared<QFuture<std::shared_ptr<DalvQt::ExtendedClipSource>>>(watcher->future());
    // Takes the watcher's own copy of the future away; otherwise the watcher, deleted later on
    // this thread, could be the last to hold the result.
    watcher->setFuture(QFuture<std::shared_ptr<DalvQt::ExtendedClipSource>>());
    VolumeLanes::shared().release(clipPath, std::move(opening));
}

void ClipManager::letGo(std::shared_ptr<DalvQt::CachingClipSource> source)
{
    // Callers pass their hold without testing it, for example when the first clip opens and there
    // is no previous one.
    if (!source)
        return;
    disconnect(source.get(), nullptr, this, nullptr);
    // Its frame cache waits for the frame it decodes, on a share that stalls as long as the share: the last
    // hold here is let go on its volume's lane (the chain's reader may still hold it for its request).
    const QString path = source->clipPath();
    // The path is read in a statement of its own because the move empties source. The counted
    // wrapper is what letGoOfSources waits for.
    VolumeLanes::shared().release(path, counted(std::move(source)));
}

void ClipManager::createClipBundle(const QString& clipPath)
{
    // Set before anything can throw, so failOpen can tell this open's bundle from an older one.
    mNewBundle = true;
    ClipBundle bundle;
    bundle.clipInfo = mClipInfoFactory->createClipInfo(clipPath);
    if (bundle.clipInfo == nullptr)
        throw DalvQtErrorValue(
            Result(ErrorCode::DALVLIB_FILE_TYPE_NOT_SUPPORTED, "Error creating clip bundle.", __FILE__, __LINE__, ""));
    // Without a parent, only the bundle's release() deletes the clip info.
    bundle.clipInfo->setParent(nullptr);
    if (bundle.clipInfo->hasClipSettings()) {
        // These start with default contents; onClipSourceReady fills them through initClipSettings
        // once the chain has the source.
        bundle.model = new ClipSettingsModel();
        bundle.constraints = new ClipSettingsConstraints();
        bundle.undoStack = new QUndoStack();
        mUndoGroup->addStack(bundle.undoStack);
    }
    insertBundle(clipPath, bundle);
}

// The pointer leads into mBundles, so use it before the next insert or removal.
ClipBundle* ClipManager::findBundle(const QString& clipPath)
{
    const auto found = mBundles.find(clipPath);
    if (found == mBundles.end())
        return nullptr;
    // Moves the path to the back: with the order A, B, C, finding A gives B, C, A, and B becomes
    // the next to be evicted.
    mBundleOrder.remove(clipPath);
    mBundleOrder.push_back(clipPath);
    return &found.value();
}

void ClipManager::insertBundle(const QString& clipPath, const ClipBundle& bundle)
{
    // Releases an older bundle of the same path, so no path is listed twice in the order.
    removeBundle(clipPath);
    // At 100 bundles the least recently used one goes, and the insert below makes it 100 again.
    while (mBundles.size() >= kMaxBundles && !mBundleOrder.empty())
        removeBundle(mBundleOrder.front());
    mBundles.insert(clipPath, bundle);
    mBundleOrder.push_back(clipPath);
}

void ClipManager::removeBundle(const QString& clipPath)
{
    const auto found = mBundles.find(clipPath);
    if (found == mBundles.end())
        return;
    // The deletion is deferred, so listeners holding the old clip info keep a valid pointer while
    // onClipSourceReady goes on to announce the new one.
    found.value().release();
    mBundles.erase(found);
    mBundleStamps.remove(clipPath);
    // Comes last because insertBundle passes a reference to this list's own front element, which
    // ends here.
    mBundleOrder.remove(clipPath);
}

// Announces a bundle, or no clip when it is all null. Listeners get the clip info first, then the
// settings panel is bound or cleared, then the geometry follows.
void ClipManager::activateClipBundle(const ClipBundle& bundle)
{
    if (bundle.clipInfo == nullptr && mResetButton != nullptr)
        mResetButton->setEnabled(false);
    emit activeClipInfoChanged(bundle.clipInfo);
    const bool hasSettings = bundle.clipInfo != nullptr && bundle.clipInfo->hasClipSettings();
    if (mClipSettingsPresenter != nullptr) {
        mClipSettingsPresenter->setClipInfo(bundle.clipInfo);
        if (hasSettings)
            mClipSettingsPresenter->setModel(bundle.model, bundle.constraints);
        else
            mClipSettingsPresenter->clearModel();
    }
    // Without a bound model no stack may stay active: its commands would act on no model.
    if (!hasSettings)
        mUndoGroup->setActiveStack(nullptr);
    filterGeometryChanges(bundle.model, bundle.clipInfo);
    // A clip with settings is left out, as its Tonra comes from the model in
    // onClipSettingsUpdated. A clip without Tonra announces CS_Undefined; with no clip nothing is
    // announced.
    if (bundle.clipInfo != nullptr && !hasSettings)
        announceTonra(bundle.clipInfo->hasTonra() ? bundle.clipInfo->tonraEncoding() : CS_Undefined);
}

// With a model, emits once if the crop size, crop offset or output size differs from the last
// geometry: an offset going from (0, 0) to (10, 0) emits, an update touching none of the three
// does not. Without a model it emits unconditionally.
void ClipManager::filterGeometryChanges(const ClipSettingsModel* model, const IClipInfo* clipInfo)
{
    if (model != nullptr) {
        bool changed = false;
        if (model->cropSize() != mLastGeometry.cropSize) {
            mLastGeometry.cropSize = model->cropSize();
            changed = true;
        }
        if (model->cropOffset() != mLastGeometry.cropOffset) {
            mLastGeometry.cropOffset = model->cropOffset();
            changed = true;
        }
        if (model->outputSize() != mLastGeometry.outputSize) {
            mLastGeometry.outputSize = model->outputSize();
            changed = true;
        }
        if (changed)
            emit activeClipGeometryChanged(mLastGeometry);
        return;
    }
    // The clip's own sizes stand in for settings, and (-1, -1), an invalid QSize, stands for no
    // clip. They are stored as well, so the next model is compared with them.
    mLastGeometry.cropOffset = QPoint(0, 0);
    mLastGeometry.cropSize = clipInfo != nullptr ? clipInfo->displayWindowSize() : QSize(-1, -1);
    mLastGeometry.outputSize = clipInfo != nullptr ? clipInfo->imageSize() : QSize(-1, -1);
    emit activeClipGeometryChanged(mLastGeometry);
}

void ClipManager::onClipSettingsUpdated(const ClipSettingsModel* model, bool unchanged)
{
    if (mResetButton != nullptr)
        mResetButton->setEnabled(!unchanged);
    emit clipSettingsUpdated(model);
    // Listeners have received the null model by now, but there is no Tonra to read from it.
    if (model == nullptr)
        return;
    // Any value other than TONRA3 is announced as V4.
    announceTonra(model->tonra() == ClipEnums::Tonra::TONRA3 ? Tonra_WideGamut_V3 : Tonra_WideGamut_V4);
}

void ClipManager::announceTonra(ColorSpace tonra)
{
    // Repeats are swallowed: after V4, a second V4 emits nothing unless the presenter's
    // tonraChanged set the flag, which then lets exactly one repeat through.
    if (mForceTonra || tonra != mLastTonra)
        emit tonraChanged(tonra);
    mForceTonra = false;
    mLastTonra = tonra;
}
