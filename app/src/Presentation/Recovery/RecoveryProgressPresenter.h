#pragma once

#include "Presentation/Recovery/RecoveryEnums.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class ProgressAnimator;
class RecoveryProgressModel;
class RecoveryProgressView;

// Between the recovery progress model and panel: adds the panel's rows, turns its pause, abort and
// remove requests into engine requests (signals) or model changes, and computes the run's summary from
// the model on every progress change. Neither model nor panel is owned; a destroyed panel is never
// touched again. GUI thread.
class RecoveryProgressPresenter : public QObject {
    Q_OBJECT
public:
    RecoveryProgressPresenter(RecoveryProgressModel* model, RecoveryProgressView* view, QObject* parent);

signals:
    void abortAll();
    void abort(QString path);
    // Pausing leaves paused jobs paused, resuming leaves running jobs running.
    void pauseAll();
    void pause(QString path);
    void resumeAll();
    void resume(QString path);

public slots:
    void onRecoverClipsTriggered(QStringList selectedClips);
    void onPauseRecoveryTriggered(QStringList selectedClips);
    void onResumeRecoveryTriggered(QStringList selectedClips);
    void onAbortRecoveryTriggered(QStringList selectedClips);
    void onRemoveClipsTriggered(QStringList selectedClips);
    void onGuiDestroyed(QObject* deadObj);
    void onClipProgressAdded(QString sourcePath, QString outputPath);
    void onClipProgressChanged(QString outputPath, int currentFrame, int fps);
    void onClipProgressStateChanged(QString outputPath, RecoveryEnums::ProgressState state);

private:
    RecoveryProgressModel* mModel;
    QPointer<RecoveryProgressView> mView;
    ProgressAnimator* mAnimator = nullptr;
    QElapsedTimer mElapsed;
    bool mTimerRunning = false;
};
