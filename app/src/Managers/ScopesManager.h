#pragma once

#include "Core/Look/TargetColorSpaceModel.h"
#include "Presentation/Playback/PlayerEnums.h"
#include "Presentation/Scopes/ScopesResult.h"
#include "Presentation/Viewer/ViewerArea.h"

#include <QDockWidget>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class IClipInfo;
class QDockWidget;
class QMainWindow;
class ScopesModel;
class ScopesPresenter;
class ScopesView;
class ScopesWorker;

namespace DalvLib::Sdk {
class LogSignalTap;
}
namespace DalvQt {
class ViewerSink;
}

// The Scopes dock: creates its model, view and presenter, and while the dock is shown feeds the scopes' worker
// with the frames the viewer shows (Display) or the log signal entering the look (Log). A hidden dock listens
// to neither. GUI thread, but for the listeners, which run on the render chain's output thread.
class ScopesManager : public QObject {
    Q_OBJECT
public:
    ScopesManager(std::shared_ptr<DalvQt::ViewerSink> sink, std::shared_ptr<DalvLib::Sdk::LogSignalTap> logTap,
        QObject* parent = nullptr);
    ~ScopesManager() override;

    void init(QMainWindow* mainWindow);
    QDockWidget* dock() const { return mDock; }
    ScopesPresenter* presenter() const { return mPresenter; }
    bool isListening() const { return mListening; }

signals:
    // The scopes began listening while the viewer may stand still: the frame shown is wanted again.
    void frameWanted();
    // The dock's area tool was switched on or off (closing the dock switches it off).
    void areaToolChanged(bool on);

public slots:
    void onActiveClipInfoChanged(const IClipInfo* clipInfo);
    void onViewerColorSpaceChanged(TargetColorSpaceModel target);
    void onClipRefused(QString clipPath, QString message);
    // The viewer could not draw: the panes say so until a frame is shown again.
    void onDisplayFailed();
    // Playing: the scopes update about 12 times a second; standing still, on every frame shown.
    void onPlayerStateChanged(PlayerEnums::PlayerState state);
    void onSaveImageRequested();
    // The rectangle chosen on the viewer for the scopes to measure; empty: the whole picture.
    void onViewerAreaChosen(ViewerArea area);
    // The viewer's pointer went to another tool: the area tool's button is let go.
    void onAreaToolCancelled();

private:
    void listen();
    void stopListening();
    void refreshListening();
    void deliver(ScopesResult result);
    void showMessage(const QString& message);

    std::shared_ptr<DalvQt::ViewerSink> mSink;
    std::shared_ptr<DalvLib::Sdk::LogSignalTap> mLogTap;
    ScopesModel* mModel = nullptr;
    ScopesView* mView = nullptr;
    ScopesPresenter* mPresenter = nullptr;
    QPointer<QDockWidget> mDock;
    std::unique_ptr<ScopesWorker> mWorker;

    bool mListening = false;
    ScopeSource mListeningTo = ScopeSource::Display;
    std::optional<std::uint64_t> mTapId;
    bool mPlaying = false;
    bool mHasClip = false;
    bool mClipHasLog = false;

    // Read by the listeners on the output thread.
    std::mutex mDisplayMutex;
    QString mColourSpaceName; // guarded by mDisplayMutex
    QString mLumaName;        // guarded by mDisplayMutex
    double mWeights[3] = {0.2126, 0.7152, 0.0722}; // guarded by mDisplayMutex

    // The newest result, handed from the worker to the GUI thread; one queued hand-over at a time.
    std::mutex mResultMutex;
    std::optional<ScopesResult> mResult; // guarded by mResultMutex
    std::atomic<bool> mResultPosted{false};
    // Writes saved images, one at a time; waited for when the manager goes.
    QThreadPool mSavePool;
};
