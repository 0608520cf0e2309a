#pragma once

#include "Core/Look/TargetColorSpaceModel.h"
#include "Presentation/Scopes/ScopesResult.h"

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

public slots:
    void onActiveClipInfoChanged(const IClipInfo* clipInfo);
    void onViewerColorSpaceChanged(TargetColorSpaceModel target);
    void onClipRefused(QString clipPath, QString message);
    void onSaveImageRequested();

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
    std::optional<std::uint64_t> mTapId;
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
