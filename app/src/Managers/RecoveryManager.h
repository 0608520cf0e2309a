#pragma once

#include "Core/Rendering/RecoveryCheck.h"
#include "Core/Rendering/RenderEngine.h"
#include "Presentation/Recovery/RecoveryEnums.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>

class QMainWindow;
class QTimer;
class RecoveryDockWidget;
class RecoveryProgressModel;
class RecoveryProgressPresenter;
class RecoveryProgressView;

// Clip recovery: owns the progress model, builds the recovery panel, its dock and presenter into the
// main window, passes recovery requests to the render engine (not owned) and turns its job updates into
// model rows and dock action states; "Add Clip" recovers a chosen clip beside itself, after inspecting it
// on a thread of its own (a long cut recording on a slow drive is read for a while). The engine's
// messages are shown as message boxes. GUI thread.
class RecoveryManager : public QObject {
    Q_OBJECT
public:
    // Asks the user for a clip path; empty when cancelled.
    using ClipChooser = std::function<QString()>;
    // True when a clip of that path is open in the application.
    using OpenClipCheck = std::function<bool(const QString& path)>;

    // The engine's per-frame updates of running jobs are handed on at most this often, each job's latest.
    static constexpr int kProgressIntervalMs = 50;

    RecoveryManager(RenderEngine* engine, QObject* parent);
    ~RecoveryManager() override;

    void init(QMainWindow* mainWindow);

    // Seams; the defaults are the "MXF Clip Recovery" file dialog and message boxes.
    void setClipChooser(ClipChooser chooser);
    void setOpenClipCheck(OpenClipCheck check);
    // Also given to the engine.
    void setNoticeHandler(RenderEngine::NoticeHandler handler);

    static RecoveryEnums::ProgressState progressState(int jobStatus);

    // True while a clip chosen with "Add Clip" is being inspected.
    bool isInspecting() const { return !mInspections.isEmpty() || mNamings > 0; }

    RecoveryProgressModel* model() const { return mModel; }
    RecoveryDockWidget* dock() const { return mDock; }
    RecoveryProgressView* view() const { return mView; }

signals:
    void openClipInViewer(QString clipPath);

public slots:
    void onClipToRecoverRequested(const QString& clipPath, const QString& outputPath);
    void onRenderJobUpdated(RenderEngine::RenderJob job);
    // The engine's updates: a running job's progress is kept and handed on with the next tick (the latest
    // of each job wins); any other update hands on the job's kept progress first, then itself, at once.
    void onEngineJobUpdated(const RenderEngine::RenderJob& job);
    void onSelecteRecoveryClip();

private:
    struct PendingInspection {
        std::shared_ptr<RecoveryCheck> inspection;
        QFuture<RecoveryCheck::Result> future;
    };

    void updateDockActions();
    void onClipInspected(const QString& clipPath, const RecoveryCheck::Result& result);
    // Finds the output name beside the clip on a worker and requests the recovery under it.
    void chooseOutputName(const QString& clipPath);
    void notify(RenderEngine::NoticeType type, const QString& title, const QString& text);
    void flushProgress();

    RecoveryProgressPresenter* mPresenter = nullptr;
    RecoveryProgressModel* mModel;
    RecoveryDockWidget* mDock = nullptr;
    RecoveryProgressView* mView = nullptr;
    bool mInitialised = false;
    RenderEngine* mEngine;
    ClipChooser mClipChooser;
    OpenClipCheck mOpenClipCheck;
    RenderEngine::NoticeHandler mNoticeHandler;
    QList<PendingInspection> mInspections;
    // Progress kept for the next tick, by output path, in the order the jobs first reported.
    QHash<QString, RenderEngine::RenderJob> mPendingProgress;
    QStringList mPendingOrder;
    int mNamings = 0; // output name searches running
    // Waited for a second at most by the destructor, after the inspections were cancelled: a check held
    // longer by a share that stalls is left to end on its own, with its pool, and delivers nothing.
    QThreadPool* mInspectionPool;
    QTimer* mProgressTick;
};
