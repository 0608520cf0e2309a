/*
 * Takes a damaged clip from the user's choice to a job of the render engine, and the engine's
 * reports back to rows and dock buttons. A chosen clip is inspected on a worker, gets a free
 * output name, again with the help of that pool, and only then reaches the engine. In the other
 * direction, reports of running jobs are gathered by output path and released by a timer, while
 * other reports pass at once. The output path is the key that ties a job, its kept progress and
 * its row together. The panel exists only after init(), so code that touches the view or the dock
 * checks for null first.
 */
#include "Managers/RecoveryManager.h"

#include "Core/Rendering/RecoveryOutputSearch.h"
#include "Presentation/Dialogs/CustomMessageBox.h"
#include "Presentation/Recovery/ClipProgress.h"
#include "Presentation/Recovery/RecoveryDockWidget.h"
#include "Presentation/Recovery/RecoveryProgressModel.h"
#include "Presentation/Recovery/RecoveryProgressPresenter.h"
#include "Presentation/Recovery/RecoveryProgressView.h"
#include "Utils/FileDialogs.h"

#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMainWindow>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <climits>
#include <utility>

namespace {

// Returns an empty string when the dialog is cancelled, which onSelecteRecoveryClip() takes as the
// end of the request.
QString chooseClipInDialog()
{
    QFileDialog dialog(nullptr, QStringLiteral("MXF Clip Recovery"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(QStringLiteral("MXF Files (*.mxf)"));
    // Only the starting folder is read here; the chosen file's folder is remembered later, on the
    // worker.
    FileDialogs::applyLastUsedDirectory(dialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

// The default notice handler. Every type other than Critical is shown as a warning.
void showMessageBox(RenderEngine::NoticeType type, const QString& title, const QString& text)
{
    if (type == RenderEngine::NoticeType::Critical)
        CustomMessageBox::critical(nullptr, title, text);
    else
        CustomMessageBox::warning(nullptr, title, text);
}

// How long quitting waits for the checks of Add Clip, which may be held by a share that stalls.
constexpr int kInspectionEndWaitMs = 1000;

// Caps a 64-bit count before the cast to int: 3,000,000,000 becomes 2,147,483,647, where a bare
// cast would give a negative number.
int narrowed(std::uint64_t value) { return static_cast<int>(std::min<std::uint64_t>(value, INT_MAX)); }

} // namespace

// The pool gets no parent on purpose: a parent would delete it with the manager, while the
// destructor must be free to leave it behind. The timer and the model are children and go with the
// manager. The engine may be null; requests then lead nowhere.
RecoveryManager::RecoveryManager(RenderEngine* engine, QObject* parent)
    : QObject(parent), mModel(new RecoveryProgressModel(this)), mEngine(engine), mClipChooser(&chooseClipInDialog),
      mNoticeHandler(&showMessageBox), mInspectionPool(new QThreadPool), mProgressTick(new QTimer(this))
{
    // Single shot: the first running report after a flush starts the timer, so it does not tick
    // while no job reports.
    mProgressTick->setSingleShot(true);
    mProgressTick->setInterval(kProgressIntervalMs);
    connect(mProgressTick, &QTimer::timeout, this, &RecoveryManager::flushProgress);
    if (mEngine) {
        mEngine->setNoticeHandler(mNoticeHandler);
        connect(mEngine, &RenderEngine::renderJobUpdated, this, &RecoveryManager::onEngineJobUpdated);
    }
}

// All checks are cancelled before the wait, so they wind down together within the one time limit.
// The pool is deleted only when its threads are done, because QThreadPool's destructor waits for
// them without a limit and would hold up quitting.
RecoveryManager::~RecoveryManager()
{
    for (const PendingInspection& pending : std::as_const(mInspections))
        pending.inspection->cancel();
    if (mInspectionPool->waitForDone(kInspectionEndWaitMs))
        delete mInspectionPool;
    else
        qWarning() << "A recovery check held by its file system is left to end on its own.";
}

void RecoveryManager::setClipChooser(ClipChooser chooser) { mClipChooser = std::move(chooser); }

void RecoveryManager::setOpenClipCheck(OpenClipCheck check) { mOpenClipCheck = std::move(check); }

// The handler is kept here and also handed to the engine, so that messages of both sides take the
// same way. An empty handler silences the manager's own notices.
void RecoveryManager::setNoticeHandler(RenderEngine::NoticeHandler handler)
{
    mNoticeHandler = std::move(handler);
    if (mEngine)
        mEngine->setNoticeHandler(mNoticeHandler);
}

void RecoveryManager::notify(RenderEngine::NoticeType type, const QString& title, const QString& text)
{
    if (mNoticeHandler)
        mNoticeHandler(type, title, text);
}

// Maps the engine's status number to a row state; 0 and any unknown number read as not started. It
// cannot tell a partial result from a failure, since that depends on the job's kept path;
// onRenderJobUpdated() corrects it afterwards.
RecoveryEnums::ProgressState RecoveryManager::progressState(int jobStatus)
{
    switch (jobStatus) {
    case 1:
        return RecoveryEnums::INPROGRESS;
    case 2:
        return RecoveryEnums::PAUSED;
    case 3:
        return RecoveryEnums::FAILED;
    case 4:
        return RecoveryEnums::SUCCEEDED;
    default:
        return RecoveryEnums::NOTSTARTED;
    }
}

void RecoveryManager::init(QMainWindow* mainWindow)
{
    if (mInitialised)
        return;
    mView = new RecoveryProgressView(mainWindow);
    mView->setObjectName(QStringLiteral("RecoveryProgressPanel"));
    mView->setFrameStyle(QFrame::NoFrame | QFrame::Plain);
    mView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    mDock = new RecoveryDockWidget(QStringLiteral("Recovery Progress"), mView, mainWindow);
    mDock->setObjectName(QStringLiteral("RecoveryProgressDock"));
    mPresenter = new RecoveryProgressPresenter(mModel, mView, this);

    // The presenter's commands go straight to the engine, without passing through the manager.
    // Their effect comes back only as job updates.
    if (mEngine) {
        connect(mPresenter, &RecoveryProgressPresenter::abortAll, mEngine, &RenderEngine::cancelAll);
        connect(mPresenter, &RecoveryProgressPresenter::abort, mEngine, &RenderEngine::cancel);
        connect(mPresenter, &RecoveryProgressPresenter::pauseAll, mEngine, &RenderEngine::pauseAll);
        connect(mPresenter, &RecoveryProgressPresenter::pause, mEngine, &RenderEngine::pause);
        connect(mPresenter, &RecoveryProgressPresenter::resumeAll, mEngine, &RenderEngine::resumeAll);
        connect(mPresenter, &RecoveryProgressPresenter::resume, mEngine, &RenderEngine::resume);
    }
    connect(mDock, &RecoveryDockWidget::triggerAddClip, this, &RecoveryManager::onSelecteRecoveryClip);
    // The dock's actions are played through the view as button clicks, so the dock and the panel
    // share one path.
    connect(mDock, &RecoveryDockWidget::triggerPauseAll, mView, &RecoveryProgressView::simulatePauseRecoverClick);
    connect(mDock, &RecoveryDockWidget::triggerAbortAll, mView, &RecoveryProgressView::simulateAbortRecoverClick);
    connect(mDock, &RecoveryDockWidget::triggerRecoverSelection, this, [] { qDebug() << "triggerRecoverSelection"; });
    connect(mDock, &RecoveryDockWidget::triggerRecoverFailed, this, [] { qDebug() << "triggerRecoverFailed"; });
    connect(mDock, &RecoveryDockWidget::triggerRecoverAll, this, [] { qDebug() << "triggerRecoverAll"; });
    connect(mDock, &RecoveryDockWidget::triggerRemoveSelection, mView, &RecoveryProgressView::onRemoveSelectionRequested);
    connect(mDock, &RecoveryDockWidget::triggerRemoveFinished, mView, &RecoveryProgressView::onRemoveFinishedRequested);
    connect(mDock, &RecoveryDockWidget::triggerRemoveAll, mView, &RecoveryProgressView::onRemoveAllRequested);
    connect(mView, &RecoveryProgressView::triggerListSelectionChanged, this, [this](const QItemSelection& selected) {
        const bool any = !selected.indexes().isEmpty();
        mDock->setRecoverSelectionEnabled(any);
        mDock->setRemoveSelectionEnabled(any);
    });
    connect(mView, &RecoveryProgressView::pauseButtonChanged, mDock, &RecoveryDockWidget::setResumeAll);
    connect(mView, &RecoveryProgressView::openClipInViewer, this,
            [this](const QString& clipPath) { emit openClipInViewer(clipPath); });
    mInitialised = true;
}

// For callers that already know both paths: the clip is not inspected and no free name is sought,
// unlike with Add Clip.
void RecoveryManager::onClipToRecoverRequested(const QString& clipPath, const QString& outputPath)
{
    if (mEngine)
        mEngine->onClipToRecoverRequested(clipPath, outputPath);
}

void RecoveryManager::onEngineJobUpdated(const RenderEngine::RenderJob& job)
{
    if (job.status == 1) {
        // A job takes its place in the order with its first report, and later ones only replace
        // its value. If A, B and A again report within one interval, the flush hands on A's second
        // report and then B's first.
        if (!mPendingProgress.contains(job.outputPath))
            mPendingOrder << job.outputPath;
        mPendingProgress.insert(job.outputPath, job);
        // A timer already running is not restarted: steady reports less than 50 ms apart would
        // otherwise put the flush off for as long as they came.
        if (!mProgressTick->isActive())
            mProgressTick->start();
        return;
    }
    // The job's progress before this update is shown first, so its rows see the engine's order.
    if (const auto kept = mPendingProgress.find(job.outputPath); kept != mPendingProgress.end()) {
        // Copied out before the erase, which invalidates the iterator.
        const RenderEngine::RenderJob progress = *kept;
        mPendingProgress.erase(kept);
        // The path must leave both containers together. Left in the order alone, it would make
        // flushProgress() look up a missing entry and hand on an empty job.
        mPendingOrder.removeOne(job.outputPath);
        onRenderJobUpdated(progress);
    }
    onRenderJobUpdated(job);
}

// Both containers are emptied before the first job is handed on, so a report that arrives while
// rows are updated starts a new batch and does not alter the one being walked.
void RecoveryManager::flushProgress()
{
    const QStringList order = std::exchange(mPendingOrder, {});
    const QHash<QString, RenderEngine::RenderJob> pending = std::exchange(mPendingProgress, {});
    for (const QString& output : order)
        onRenderJobUpdated(pending.value(output));
}

// Turns one engine report into a row record. Status 0 announces a job and brings the dock to the
// front; the other states only update the model. The dock's actions are worked out again after
// each report, since a single job can change which of them apply.
void RecoveryManager::onRenderJobUpdated(RenderEngine::RenderJob job)
{
    ClipProgress record;
    record.sourcePath = job.clipPath;
    record.outputPath = job.outputPath;
    record.state = progressState(job.status);
    // An aborted job whose frames were kept is partial, not failed.
    if (job.status == 3 && !job.keptPath.isEmpty()) {
        record.state = RecoveryEnums::PARTIAL;
        if (mView)
            mView->setRowKeptPath(job.outputPath, job.keptPath, job.keptUnchecked);
    }
    record.fps = narrowed(job.framesPerSecond);
    record.currentFrame = narrowed(job.currentFrame);
    record.frameCount = job.frameCount;
    if (job.status == 0) {
        if (mDock) {
            if (!mDock->isVisible())
                mDock->show();
            mDock->raise();
        }
        // A job is told waiting when it is requested and again, with its frame count, when it starts; a
        // waiting job may have been paused in between.
        const std::optional<ClipProgress> existing = mModel->clipProgress(job.outputPath);
        if (existing && (existing->state == RecoveryEnums::NOTSTARTED || existing->state == RecoveryEnums::INPROGRESS ||
                         existing->state == RecoveryEnums::PAUSED))
            mModel->updateClipProgress(record);
        mModel->addClipProgress(record);
    } else {
        mModel->updateClipProgress(record);
    }
    updateDockActions();
}

// Works the buttons out afresh from the model's states: all are switched off, then those that
// apply are switched on, so nothing lingers from an earlier state. With one running and one failed
// job, Pause All, Abort All and Recover Failed end up on, while Remove All and Recover All are
// off.
void RecoveryManager::updateDockActions()
{
    if (!mDock)
        return;
    mDock->setPauseAllEnabled(false);
    mDock->setAbortAllEnabled(false);
    mDock->setRecoverSelectionEnabled(false);
    mDock->setRecoverFailedEnabled(false);
    mDock->setRecoverAllEnabled(false);
    mDock->setRemoveSelectionEnabled(false);
    mDock->setRemoveFinishedEnabled(false);
    mDock->setRemoveAllEnabled(false);
    // "Pause All" does what the panel's Pause button does, so it reads as that button does.
    mDock->setResumeAll(mView && mView->pauseButtonResumes());
    if (mModel->clipProgressList().isEmpty())
        return;
    mDock->setRemoveAllEnabled(true);
    mDock->setRecoverAllEnabled(true);
    // A paused job counts as active too: it can still be resumed or aborted, so the rows may not
    // all be removed yet.
    if (mModel->hasState(RecoveryEnums::INPROGRESS) || mModel->hasState(RecoveryEnums::PAUSED)) {
        mDock->setPauseAllEnabled(true);
        mDock->setAbortAllEnabled(true);
        mDock->setRemoveAllEnabled(false);
        mDock->setRecoverAllEnabled(false);
    }
    // A partial result counts as failed here, as its recovery did not run to the end.
    if (mModel->hasState(RecoveryEnums::FAILED) || mModel->hasState(RecoveryEnums::PARTIAL))
        mDock->setRecoverFailedEnabled(true);
    if (mModel->hasState(RecoveryEnums::SUCCEEDED))
        mDock->setRemoveFinishedEnabled(true);
}

// Starts the check of a chosen clip and returns at once. Several checks may run side by side, each
// with its own watcher and its own entry in the list.
void RecoveryManager::onSelecteRecoveryClip()
{
    const QString clipPath = mClipChooser ? mClipChooser() : QString();
    if (clipPath.isEmpty())
        return;
    // Shared by the worker, the watcher's slot and the pending list: the destructor can cancel it
    // through the list, and the worker can still use it after the manager is gone.
    auto inspection = std::make_shared<RecoveryCheck>();
    auto* watcher = new QFutureWatcher<RecoveryCheck::Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, inspection, clipPath] {
        // The entry goes before the result is handled, so isInspecting() no longer counts this
        // check while a notice is shown. For a recoverable clip the name search starts within the
        // same call and takes over the count.
        mInspections.removeIf([&](const PendingInspection& p) { return p.inspection == inspection; });
        const RecoveryCheck::Result result = watcher->result();
        watcher->deleteLater();
        onClipInspected(clipPath, result);
    });
    const QFuture<RecoveryCheck::Result> future =
        QtConcurrent::run(mInspectionPool, [inspection, clipPath] {
            // The dialog gives an existing file: its folder is known without a look at the share. The
            // settings file is written here, as its write waits for the disk.
            FileDialogs::rememberFolderOfFile(clipPath);
            return inspection->inspect(clipPath);
        });
    mInspections.append({inspection, future});
    // Set after the finished signal is connected and the entry is listed, so that even a check
    // that ends at once is delivered and finds its entry to remove.
    watcher->setFuture(future);
}

// Only a recoverable clip goes on to the name search. A cancelled check ends silently; the other
// verdicts tell the user why nothing is recovered.
void RecoveryManager::onClipInspected(const QString& clipPath, const RecoveryCheck::Result& result)
{
    switch (result.verdict) {
    case RecoveryCheck::Verdict::Cancelled:
        return;
    case RecoveryCheck::Verdict::Broken: {
        const QString text = QStringLiteral("The selected clip is damaged and cannot be restored.");
        notify(RenderEngine::NoticeType::Warning, QStringLiteral("Clip is broken"),
               result.reason.isEmpty() ? text : text + QLatin1Char('\n') + result.reason);
        return;
    }
    case RecoveryCheck::Verdict::NotNeeded:
        notify(RenderEngine::NoticeType::Warning, QStringLiteral("No Recovery Needed"),
               QStringLiteral("The selected clip does not require recovery."));
        return;
    case RecoveryCheck::Verdict::Recoverable:
        break;
    }
    chooseOutputName(clipPath);
}

void RecoveryManager::chooseOutputName(const QString& clipPath)
{
    // The names are looked up in the clip's folder, which may be on a share that stalls: on a worker. A
    // name free on disk may still be that of a running job or an open clip: then the next one is sought.
    const QFileInfo clip(clipPath);
    // Counted up here and down in the result callback, so isInspecting() stays true during the
    // search.
    ++mNamings;
    RecoveryOutputSearch::start(
        mInspectionPool, this, clip.absolutePath(), clip.completeBaseName(),
        [this](const QString& path) {
            // A missing engine or open-clip check counts as "not taken", which leaves the decision
            // to the other test and the disk.
            return (mEngine && mEngine->hasJob(path)) || (mOpenClipCheck && mOpenClipCheck(path));
        },
        [this, clipPath](const QString& outputPath) {
            // Counted down before the early return below, so a search that found nothing does not
            // leave the manager busy for good.
            --mNamings;
            if (outputPath.isEmpty()) {
                notify(RenderEngine::NoticeType::Warning, QStringLiteral("Clip not recovered"),
                    QStringLiteral("No free name for the recovered clip was found in the clip's folder."));
                return;
            }
            if (mEngine)
                mEngine->onClipToRecoverRequested(clipPath, outputPath);
        });
}
