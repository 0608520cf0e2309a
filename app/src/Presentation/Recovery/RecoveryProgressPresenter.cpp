#include "Presentation/Recovery/RecoveryProgressPresenter.h"

#include "Presentation/Recovery/RecoveryProgressModel.h"
#include "Presentation/Recovery/RecoveryProgressView.h"
#include "Presentation/Widgets/ProgressAnimator.h"

#include <QDebug>
#include <QStandardItemModel>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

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
        connect(view, &RecoveryProgressView::triggerResumeRecover, this,
                [this](QStringList& paths) { onResumeRecoveryTriggered(paths); });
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
        if (view) {
            connect(model, &RecoveryProgressModel::clipProgressStateChanged, view,
                    &RecoveryProgressView::onProgressStateUpdateRequested);
            connect(model, &RecoveryProgressModel::clipProgressStateChanged, this,
                    &RecoveryProgressPresenter::onClipProgressStateChanged);
        }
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
        emit pauseAll();
        return;
    }
    for (const QString& path : selectedClips)
        emit pause(path);
}

void RecoveryProgressPresenter::onResumeRecoveryTriggered(QStringList selectedClips)
{
    if (selectedClips.isEmpty()) {
        emit resumeAll();
        return;
    }
    for (const QString& path : selectedClips)
        emit resume(path);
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

void RecoveryProgressPresenter::onClipProgressStateChanged(QString outputPath, RecoveryEnums::ProgressState state)
{
    // A paused job's update carries the index of the frame it has not written yet.
    if (!mView || state != RecoveryEnums::PAUSED)
        return;
    if (const std::optional<ClipProgress> row = mModel->clipProgress(outputPath))
        mView->setRowFramesWritten(outputPath, static_cast<std::uint64_t>(std::max(row->currentFrame, 0)));
}

void RecoveryProgressPresenter::onClipProgressChanged(QString outputPath, int currentFrame, int fps)
{
    if (!mView || !mView->itemModel())
        return;
    mView->setRowSpeed(outputPath, fps);
    mView->setRowFramesWritten(outputPath, static_cast<std::uint64_t>(std::max(currentFrame, 0)) + 1);
    const QList<ClipProgress> rows = mModel->clipProgressList();
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    // The figures come from the rows that are writing, with a measured rate: finished, paused and waiting
    // rows neither slow the average down nor add to the time left. The jobs write side by side, so the
    // time left is that of the job that needs longest.
    double speedSum = 0.0;
    int writers = 0;
    std::optional<std::uint64_t> remainingMs;
    for (const ClipProgress& row : rows) {
        if (row.state != RecoveryEnums::INPROGRESS)
            continue;
        const std::uint64_t d = static_cast<std::uint64_t>(row.currentFrame) + 1;
        const std::uint64_t n = row.frameCount;
        const QModelIndex index = mView->indexOfOutputPath(row.outputPath);
        if (index.isValid()) {
            const int percent = n > 0 ? roundedPercent(static_cast<double>(d) * 100.0 / static_cast<double>(n)) : 100;
            mAnimator->animateTo(mView->itemModel(), index, percent);
            const int speed = index.data(RecoveryEnums::SPEED).toInt();
            if (d < n && speed >= 1) {
                speedSum += speed;
                ++writers;
                std::uint64_t left = 0;
                if (__builtin_mul_overflow(n - d, std::uint64_t{1000}, &left))
                    left = std::numeric_limits<std::uint64_t>::max();
                left /= static_cast<std::uint64_t>(speed);
                remainingMs = std::max(remainingMs.value_or(0), left);
            }
        }
        if (d >= n)
            mView->setRowState(row.outputPath, RecoveryEnums::SUCCEEDED);
        done += d;
        total += n;
    }
    const double averageSpeed = writers > 0 ? speedSum / writers : 0.0;
    if (averageSpeed > 0)
        mView->setAverageSpeed(averageSpeed);
    if (total == 0)
        return;
    const int percent = done < total ? roundedPercent(static_cast<double>(done) * 100.0 / static_cast<double>(total)) : 100;
    mView->setTotalProgress(percent);
    if (remainingMs) {
        const bool fits = *remainingMs <= static_cast<std::uint64_t>(INT64_MAX);
        mView->setTimeRemaining(timeOfDay(fits ? static_cast<std::int64_t>(*remainingMs) : -1));
    }
    if (percent == 100) {
        mView->setTimeAbsolute(timeOfDay(mElapsed.isValid() ? mElapsed.elapsed() : 0));
        mTimerRunning = false;
    }
}
