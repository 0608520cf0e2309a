#include "Presentation/Recovery/RecoveryProgressPresenter.h"

#include "Presentation/Recovery/RecoveryProgressModel.h"
#include "Presentation/Recovery/RecoveryProgressView.h"
#include "Presentation/Widgets/ProgressAnimator.h"

#include <QDebug>
#include <QStandardItemModel>
#include <QTime>

#include <cmath>

namespace {

// Milliseconds as a time of day; 24 hours or more, or a negative span, gives an invalid time ("--").
QTime timeOfDay(std::int64_t ms)
{
    if (ms < 0 || ms >= 24ll * 3600 * 1000)
        return {};
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms));
}

int roundedPercent(double value) { return static_cast<int>(std::round(value)); }

} // namespace

RecoveryProgressPresenter::RecoveryProgressPresenter(RecoveryProgressModel* model, RecoveryProgressView* view,
                                                     QObject* parent)
    : QObject(parent), mModel(model), mView(view)
{
    if (view) {
        connect(view, &QObject::destroyed, this, &RecoveryProgressPresenter::onGuiDestroyed);
        view->setEmptyState(true);
        view->setTotalProgress(0);
        view->updateActiveTasks();
        view->updateRemainingTasks();
        view->setAverageSpeed(0);
        view->setTimeRemaining(QTime(0, 0));
        view->setTimeAbsolute(QTime(0, 0));
        connect(view, &RecoveryProgressView::triggerRecoverClips, this,
                [this](QStringList& paths) { onRecoverClipsTriggered(paths); });
        connect(view, &RecoveryProgressView::triggerPauseRecover, this,
                [this](QStringList& paths) { onPauseRecoveryTriggered(paths); });
        connect(view, &RecoveryProgressView::triggerAbortRecover, this,
                [this](QStringList& paths) { onAbortRecoveryTriggered(paths); });
        connect(view, &RecoveryProgressView::triggerRemoveClips, this,
                [this](QStringList& paths) { onRemoveClipsTriggered(paths); });
        view->setEnabled(true);
    }
    if (model) {
        connect(model, &RecoveryProgressModel::clipProgressAdded, this, &RecoveryProgressPresenter::onClipProgressAdded);
        connect(model, &RecoveryProgressModel::clipProgressChanged, this,
                &RecoveryProgressPresenter::onClipProgressChanged);
        if (view)
            connect(model, &RecoveryProgressModel::clipProgressStateChanged, view,
                    &RecoveryProgressView::onProgressStateUpdateRequested);
    }
    mAnimator = new ProgressAnimator(this);
}

void RecoveryProgressPresenter::onRecoverClipsTriggered(QStringList selectedClips)
{
    for (const QString& path : selectedClips)
        qDebug() << "recover clip:" << path;
}

void RecoveryProgressPresenter::onPauseRecoveryTriggered(QStringList selectedClips)
{
    if (selectedClips.isEmpty()) {
        emit togglePauseResumeAll();
        return;
    }
    for (const QString& path : selectedClips)
        emit togglePauseResume(path);
}

void RecoveryProgressPresenter::onAbortRecoveryTriggered(QStringList selectedClips)
{
    if (selectedClips.isEmpty()) {
        emit abortAll();
        return;
    }
    for (const QString& path : selectedClips)
        emit abort(path);
}

void RecoveryProgressPresenter::onRemoveClipsTriggered(QStringList selectedClips)
{
    for (const QString& path : selectedClips)
        mModel->removeClipProgress(path);
}

void RecoveryProgressPresenter::onGuiDestroyed(QObject*) { mView = nullptr; }

void RecoveryProgressPresenter::onClipProgressAdded(QString sourcePath, QString outputPath)
{
    if (mView)
        mView->addClip(sourcePath, outputPath);
    if (!mTimerRunning) {
        mElapsed.start();
        mTimerRunning = true;
    }
}

void RecoveryProgressPresenter::onClipProgressChanged(QString outputPath, int, int fps)
{
    if (!mView || !mView->itemModel())
        return;
    mView->setRowSpeed(outputPath, fps);
    const QList<ClipProgress> rows = mModel->clipProgressList();
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    double speedSum = 0.0;
    for (const ClipProgress& row : rows) {
        if (row.state != RecoveryEnums::INPROGRESS)
            continue;
        const std::uint64_t d = static_cast<std::uint64_t>(row.currentFrame) + 1;
        const std::uint64_t n = row.frameCount;
        const QModelIndex index = mView->indexOfOutputPath(row.outputPath);
        if (index.isValid()) {
            const int percent = n > 0 ? roundedPercent(static_cast<double>(d) * 100.0 / static_cast<double>(n)) : 100;
            mAnimator->animateTo(mView->itemModel(), index, percent);
            speedSum += index.data(RecoveryEnums::SPEED).toInt();
        }
        if (d >= n)
            mView->setRowState(row.outputPath, RecoveryEnums::SUCCEEDED);
        done += d;
        total += n;
    }
    const qsizetype rowCount = mModel->clipProgressList().size();
    const double averageSpeed = rowCount > 0 ? speedSum / static_cast<double>(rowCount) : 0.0;
    if (averageSpeed > 0)
        mView->setAverageSpeed(averageSpeed);
    if (total == 0)
        return;
    const int percent = done < total ? roundedPercent(static_cast<double>(done) * 100.0 / static_cast<double>(total)) : 100;
    mView->setTotalProgress(percent);
    const auto s = static_cast<std::int64_t>(averageSpeed);
    if (s >= 1 && done <= total) {
        const std::uint64_t remaining = (total - done) * 1000 / static_cast<std::uint64_t>(s);
        mView->setTimeRemaining(timeOfDay(remaining > static_cast<std::uint64_t>(INT64_MAX) ? -1 : static_cast<std::int64_t>(remaining)));
    }
    if (percent == 100) {
        mView->setTimeAbsolute(timeOfDay(mElapsed.isValid() ? mElapsed.elapsed() : 0));
        mTimerRunning = false;
    }
}
