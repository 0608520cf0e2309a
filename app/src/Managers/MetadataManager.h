#pragma once

#include "BoundaryLayer/DalvLibUtils.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class IClipInfo;
class MetadataDockWidget;
class MetadataPresenter;
class MetadataView;
class QTimer;

namespace DalvLib::Input {
struct CancellationToken;
}

namespace DalvQt {
class MetadataItemModelHandler;
}

// The metadata panel: shows the active clip's metadata at once, refines it by a background scan of every
// frame 250 ms after the last clip change, and follows the frame on screen. Scans run on a thread pool of
// the manager's own: a scan reads the whole clip and never holds a thread of Qt's global pool, which
// painting and clip openings wait for. GUI thread only.
class MetadataManager : public QObject {
    Q_OBJECT

public:
    using ScanFunction = std::function<DalvQt::DalvLibUtils::FullClipMetadata(
        const QString& clipPath, const DalvLib::Input::CancellationToken& token)>;

    MetadataManager(DalvQt::MetadataItemModelHandler* handler, QObject* parent);
    // Cancels a scan that still runs and waits a moment for the scans to end; one held by a share that
    // does not answer is left to end on its own, delivering nothing.
    ~MetadataManager() override;

    // Builds the view, the presenter and the "Metadata" dock in the main window; later calls do nothing.
    void init(QWidget* mainWindow);

    MetadataPresenter* presenter() const { return mPresenter; }
    MetadataDockWidget* dock() const { return mDock; }
    MetadataView* view() const { return mView; }
    // The work of a scan (the clip's full metadata by default); any thread.
    void setScanFunction(ScanFunction scan);
    bool isScanDelayed() const;
    bool isScanning() const;
    std::shared_ptr<DalvLib::Input::CancellationToken> scanToken() const;

public slots:
    void onActiveClipInfoChanged(const IClipInfo* info);
    void onFrameDisplayed(uint64_t frameNumber);
    void onFullMetadataLoaded();
    void startFullMetadataScan();

private:
    void dropScan();

    MetadataPresenter* mPresenter = nullptr;
    DalvQt::MetadataItemModelHandler* mHandler;
    bool mInitialised = false;
    MetadataDockWidget* mDock = nullptr;
    MetadataView* mView = nullptr;
    mutable std::mutex mMutex; // guards the fields below and the presenter calls made here
    QString mClipPath;
    std::uint64_t mLastFrameNumber = 0;
    QFutureWatcher<DalvQt::DalvLibUtils::FullClipMetadata>* mWatcher = nullptr;
    std::shared_ptr<DalvLib::Input::CancellationToken> mToken;
    QTimer* mDelayTimer;
    ScanFunction mScan;
    // A scan refers to nothing of the manager.
    std::unique_ptr<QThreadPool> mScanPool;
};
