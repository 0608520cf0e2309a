#pragma once

#include "BoundaryLayer/Caches/ClipFileStamp.h"
#include "Core/Clip/ClipGeometries.h"
#include "Core/Look/Types.h"
#include "Managers/ClipBundle.h"

#include "DalvLib/Result.h"

#include <QFutureWatcher>
#include <QHash>
#include <QObject>
#include <QString>

#include <list>
#include <memory>
#include <optional>

class ClipSettingsPresenter;
class ClipSettingsModel;
class FileSystemPresenter;
class IClipInfo;
class QMainWindow;
class QToolButton;
class QUndoGroup;

namespace DalvQt {
class CachingClipSource;
class ClipInfoFactory;
class ExtendedClipSource;
class Result;
class ClipSettingsModelHandler;
class ClipSourceCache;
class IClipCache;
class SdkConfigHandler;
} // namespace DalvQt

// Opens clips: builds the Processing and File System panels, turns a selected path into an opened clip
// source in the background, keeps one bundle (clip info, settings, constraints, undo stack) for each of
// the last 100 clips, installs the opened clip as the render chain's source and announces the active
// clip, its geometry, its settings and its Tonra colour space. Only the active clip's source is kept
// open: the clip source cache lets the others go, and after a refusal the render chain keeps none. The
// services are not owned. GUI thread; the opening runs on the clip-opening pool.
class ClipManager : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxBundles = 100;
    static constexpr double kFrameCacheGiB = 3.0;
    // How long the application's end waits for the caching sources let go to be released on their lanes.
    static constexpr int kReleaseWaitMs = 500;

    ClipManager(DalvQt::SdkConfigHandler* sdkConfigHandler, DalvQt::ClipSettingsModelHandler* clipSettingsModelHandler,
        DalvQt::ClipInfoFactory* clipInfoFactory, DalvQt::ClipSourceCache* clipSourceCache, DalvQt::IClipCache* clipCache,
        QObject* parent = nullptr);
    ~ClipManager() override;

    // Builds the panels once; later calls do nothing.
    void init(QMainWindow* mainWindow);
    // The application's end: lets the shown clip's caching source go on its volume's lane and waits, at
    // most waitMs, until the lanes have released every caching source let go. False when one was still
    // held (a share that does not answer holds its lane, not the caller).
    bool letGoOfSources(int waitMs);

    // The active clip's frame cache in GiB (whole GiB are used) for the next opens.
    void setFrameCacheSizeGiB(double sizeGiB) { mFrameCacheGiB = sizeGiB; }
    double frameCacheSizeGiB() const { return mFrameCacheGiB; }

    QString currentClipPath() const { return mCurrentClipPath; }
    bool hasBundle(const QString& clipPath) const { return mBundles.contains(clipPath); }
    int bundleCount() const { return static_cast<int>(mBundles.size()); }
    const std::shared_ptr<DalvQt::CachingClipSource>& cachingClipSource() const { return mCachingSource; }
    QUndoGroup* undoGroup() const { return mUndoGroup; }
    ClipSettingsPresenter* clipSettingsPresenter() const { return mClipSettingsPresenter; }
    FileSystemPresenter* fileSystemPresenter() const { return mFileSystemPresenter; }
    QToolButton* resetButton() const { return mResetButton; }

signals:
    void clipSettingsUpdated(const ClipSettingsModel* settings);
    void activeClipInfoChanged(const IClipInfo* activeClipInfo);
    // A selection began opening clipPath; activeClipInfoChanged follows once it opened or failed, or once a
    // later selection did.
    void clipOpening(QString clipPath);
    void activeClipGeometryChanged(ClipGeometries geometry);
    void tonraChanged(DalvQt::Types::ColorSpace tonra);
    void clipToRecoverRequested(QString clipPath, QString outputPath);
    // The selected clip cannot be shown; message names the file and says why. Follows the empty
    // activeClipInfoChanged of the failed open.
    void clipRefused(QString clipPath, QString message);

public slots:
    void loadDefaultClip();
    void onAppSettingsChanged();
    // Selects the clip's row in the user-directory tree when its resolved path lies under the home
    // folder, else in the drives tree. The links are resolved off the GUI thread; a request overtaken by
    // a later one, or by another selection, selects nothing.
    void onOpenClipInViewer(QString clipPath);
    void onClipSettingsUpdated(const ClipSettingsModel* model, bool unchanged);
    // Selecting the current path again opens nothing, unless it was refused or its file changed since it
    // was opened; a newer selection drops the result of an older one.
    void onClipSelectionChanged(QString clipPath);
    // The file browser found the selected clip's volume not answering: nothing is shown, the viewer says so.
    void onClipNotAnswering(QString clipPath);
    void filterGeometryChanges(const ClipSettingsModel* model, const IClipInfo* clipInfo);

private:
    // The open of the current path finished with a source: bundle, caching source, chain, activation.
    void onClipSourceReady(const QString& clipPath, const std::shared_ptr<DalvQt::ExtendedClipSource>& source);
    // Logs the error, drops the bundle this open made, activates no clip and tells the refusal.
    void failOpen(const QString& clipPath, const DalvQt::Result& error, const QString& refusal);
    void createClipBundle(const QString& clipPath);
    // The bundle, marked most recently used; null when it is not cached.
    ClipBundle* findBundle(const QString& clipPath);
    void insertBundle(const QString& clipPath, const ClipBundle& bundle);
    void removeBundle(const QString& clipPath);
    void activateClipBundle(const ClipBundle& bundle);
    void announceTonra(DalvQt::Types::ColorSpace tonra);
    // The shown clip chosen again: shown anew when its file is no longer the one it was opened from.
    void checkShownClip(const QString& clipPath);
    // No clip is shown, the chain lets the last go, and the refusal is told.
    void refuseUnopened(const QString& clipPath, const QString& refusal);
    // Lets the clip source cache close every clip but the one shown.
    void releaseInactiveSources();
    // After a refusal nothing is shown (the refusal's sentence stands in the picture's place and no frame
    // is asked for): the render chain lets the last clip's source go, so its file closes.
    void releaseShownSource();
    // Disconnects a caching source the render chain no longer reads and drops this hold of it off the GUI
    // thread: its destruction waits for the frame its cache decodes.
    // An opening no longer wanted: its result's last hold goes on the clip's volume's lane.
    void letGoOpening(QFutureWatcher<std::shared_ptr<DalvQt::ExtendedClipSource>>* watcher, const QString& clipPath);
    void letGo(std::shared_ptr<DalvQt::CachingClipSource> source);
    // The hold, counted in mReleases until a lane has let it go.
    std::shared_ptr<void> counted(std::shared_ptr<void> hold) const;

    DalvQt::SdkConfigHandler* mSdkConfigHandler;
    DalvQt::ClipSettingsModelHandler* mClipSettingsModelHandler;
    DalvQt::ClipInfoFactory* mClipInfoFactory;
    DalvQt::ClipSourceCache* mClipSourceCache;
    DalvQt::IClipCache* mClipCache;

    // Least recently used first; every key is in mBundles.
    std::list<QString> mBundleOrder;
    QHash<QString, ClipBundle> mBundles;
    // The file each bundle was made from.
    QHash<QString, std::optional<DalvQt::ClipFileStamp>> mBundleStamps;
    std::shared_ptr<DalvQt::CachingClipSource> mCachingSource;
    // The opened source the caching source shown wraps.
    std::weak_ptr<DalvQt::ExtendedClipSource> mShownSource;
    struct Releases;
    // Shared with the holds let go: they may end after this object.
    const std::shared_ptr<Releases> mReleases;
    QUndoGroup* mUndoGroup;
    QString mCurrentClipPath;
    // The current path's clip is the active one (it opened and was installed).
    bool mCurrentShown = false;
    // The watcher of the current selection's open; null when none is awaited. Never dereferenced.
    const QObject* mOpenWatcher = nullptr;
    ClipGeometries mLastGeometry;
    DalvQt::Types::ColorSpace mLastTonra = DalvQt::Types::CS_Undefined;
    bool mForceTonra = false;
    bool mNewBundle = true;
    bool mInitialised = false;
    double mFrameCacheGiB = kFrameCacheGiB;

    ClipSettingsPresenter* mClipSettingsPresenter = nullptr;
    FileSystemPresenter* mFileSystemPresenter = nullptr;
    // Counts the clips asked to be opened in the viewer.
    quint64 mOpenInViewerRequests = 0;
    QToolButton* mResetButton = nullptr;
};
