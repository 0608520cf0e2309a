#pragma once

#include "Core/Clip/ClipGeometries.h"
#include "Core/Look/TargetColorSpaceModel.h"
#include "Core/Look/Types.h"
#include "DalvLib/StaticMetadata.h"
#include "DalvLib/Transform/LogSignalTap.h"
#include "Presentation/Playback/PlayerEnums.h"
#include "Presentation/Viewer/GpuDevice.h"
#include "Presentation/Viewer/ViewerArea.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>

class ClipInfoWidget;
class CustomMessageBox;
class GpuDeviceModel;
class GpuDevicePresenter;
class IClipInfo;
class IMainViewerView;
class IRenderWrapperAdapter;
class MainViewerModel;
class MainViewerPresenter;
class OverlayMenu;
class OverlayModel;
class PlaybackControlModel;
class PlaybackControlPresenter;
class PlaybackControlView;
class PlaybackController;
class QMainWindow;
class QWidget;
class ViewerToolbarPresenter;
class ViewerToolbarWidget;

namespace DalvQt {
class GpuDeviceHandler;
class SnapshotHandler;
class ViewerSink;
} // namespace DalvQt
namespace DalvQt::Look {
class LookSourceCoordinator;
}
namespace DalvQt::ViewerFocus {
class ViewerAreaWidget;
class ViewerFocusController;
} // namespace DalvQt::ViewerFocus

// The viewer's feature manager: init builds the central viewer area (toolbar, Vulkan viewer, clip
// information strip, transport) with its models, presenters and controllers, and from then on the
// manager is the viewer's door to the other managers. The services and the coordinator are not owned;
// the widgets belong to the viewer area, which the main window owns. GUI thread, except
// onAboutToDrawFrame and onFrameDisplayed, which run on the render chain's output thread.
class ViewerManager : public QObject {
    Q_OBJECT

public:
    ViewerManager(IRenderWrapperAdapter* renderWrapper, DalvQt::GpuDeviceHandler* gpuDeviceHandler,
        DalvQt::SnapshotHandler* snapshotHandler, QObject* parent = nullptr);
    ~ViewerManager() override;

    // Before frames are drawn; the sink that announces them (a frame too late to show is dropped there). May
    // stay null: no frame is dropped then.
    void setViewerSink(DalvQt::ViewerSink* sink) { mViewerSink = sink; }
    // Before init; may stay null (no look-source drop-down then).
    void setLookSourceCoordinator(DalvQt::Look::LookSourceCoordinator* coordinator);
    // Builds the viewer once; later calls do nothing.
    void init(QMainWindow* mainWindow);

    // What init made; null before.
    IMainViewerView* view() const { return mView; }
    PlaybackControlModel* playbackModel() const { return mPlaybackModel; }
    PlaybackController* playbackController() const { return mPlaybackController; }
    PlaybackControlPresenter* playbackPresenter() const { return mPlaybackPresenter; }
    PlaybackControlView* playbackView() const { return mPlaybackView; }
    ViewerToolbarWidget* toolbar() const { return mToolbar; }
    ViewerToolbarPresenter* toolbarPresenter() const { return mToolbarPresenter; }
    ClipInfoWidget* clipInfoWidget() const { return mClipInfoWidget; }
    GpuDeviceModel* gpuDeviceModel() const { return mGpuDeviceModel; }
    MainViewerModel* mainViewerModel() const { return mMainViewerModel; }
    OverlayModel* overlayModel() const { return mOverlayModel; }
    // The render chain's log signal, for false colour.
    void setLogSignalTap(std::shared_ptr<DalvLib::Sdk::LogSignalTap> tap);
    // Preferences may have changed the zebra levels.
    void reloadOverlayLevels();
    DalvQt::ViewerFocus::ViewerFocusController* focusController() const { return mFocusController; }
    // The sentence the viewer area shows in place of the clip's texts; empty when there is none.
    QString viewerMessage() const { return mViewerMessage; }

signals:
    void renderFrames(std::uint64_t startFrame, std::uint64_t frameCount, std::int64_t stepSize);
    void frameDisplayed(std::uint64_t displayedFrameNumber);
    void playbackStopped();
    void changeViewerColorSpace(TargetColorSpaceModel targetColorSpaceModel);
    void selectedDeviceChanged(GpuDevice newVal);
    void lookAppliedChanged(bool lookApplied);
    // A rectangle dragged on the viewer with the scopes' area tool on, or an empty one when it was cleared.
    void scopesAreaChosen(ViewerArea area);
    // The probe took the pointer from the scopes' area tool.
    void scopesAreaToolCancelled();

public slots:
    void onDualScreenActiveChanged(bool active);
    void onScopesAreaToolChanged(bool on);
    void onCanonicalLayoutRequired();
    void onExternalLookChanged(bool hasExternalLook);
    // Render output thread, before the frame is drawn: playback paces here. Frames of another clip are
    // not paced.
    void onAboutToDrawFrame(std::uint64_t frameNumber, DalvLib::StaticMetadata sm);
    // Render output thread, once the frame is on screen. A frame of another clip is logged and not counted
    // as displayed.
    void onFrameDisplayed(std::uint64_t frameNumber, DalvLib::StaticMetadata sm);
    // Render output thread, for a frame whose draw failed: a run whose last frame it was ends as after a
    // frame shown; the transport keeps the frame on screen.
    void onFrameNotShown(std::uint64_t frameNumber, DalvLib::StaticMetadata sm);
    // A newly chosen clip is being opened: playback of the clip shown ends, and a run started before the
    // new clip is active plays the clip that activeClipInfoChanged then brings.
    void onClipOpening(QString clipPath);
    void onActiveClipInfoChanged(const IClipInfo* activeClipInfo);
    // The selected clip cannot be shown: the viewer area says so until the next clip change.
    void onClipRefused(QString clipPath, QString message);
    // A render thread failed (code: the clip library's; clipPath: the clip whose frame failed). A frame of
    // the active clip that can no longer be read is told in the viewer area until the next clip change,
    // and stops playback; a failure of another clip is dropped.
    void onRenderFailed(int code, QString message, QString clipPath);
    // A frame could not be drawn and the viewer cannot draw until the user acts: told in the viewer area
    // until the next clip change or device choice, and playback stops. Queued from the thread that drew;
    // nothing when the viewer draws again by the time it arrives.
    void onDisplayFailed(std::uint64_t frameNumber, DalvLib::StaticMetadata sm);
    void onClipGeometryChanged(ClipGeometries geometry);
    void onViewerNeedsUpdate();
    void onPlayerStateChangedRequest(PlayerEnums::PlayerState state);
    void onViewerColorSpaceUpdated(TargetColorSpaceModel targetColorSpaceModel);
    void onApplyLookChanged(bool apply);
    void onLookTypeChanged(DalvQt::Types::LookType type, DalvQt::Types::ColorSpace sdr, DalvQt::Types::ColorSpace hdr);
    // Read-back and save failures both show "Snapshot failed"; an empty snapshot does nothing. Success
    // shows "Snapshot saved" in a box that does not block the window (a newer one replaces it).
    void onSnapshotTriggered(QString destinationPath);
    // Null when no such box is open.
    CustomMessageBox* snapshotNotice() const;
    void onSelectedGpuDeviceChanged(GpuDevice gpuDevice);
    // The render chain could not set up the device and kept another: the selection follows the kept
    // device and a message tells the user.
    void onGpuDeviceRefused(GpuDevice refused, GpuDevice kept, QString reason);

protected:
    // The viewer window inside the area: by default the Vulkan view over the Vulkan render wrapper; null
    // (with a warning) for another wrapper.
    virtual IMainViewerView* createView(QWidget* parent);

private:
    void refreshClipInfoTexts();
    void stopAfterFailure();
    // A draw failed: when the viewer can no longer draw, it is told as after a frame that failed so.
    void onViewDrawFailed();
    void tellDrawingUnavailable();
    // Ends the opening of a clip: the run the user started meanwhile, if any.
    std::optional<PlayerEnums::PlayerState> endClipOpening();

    IRenderWrapperAdapter* mRenderWrapper;
    DalvQt::GpuDeviceHandler* mGpuDeviceHandler;
    DalvQt::SnapshotHandler* mSnapshotHandler;
    DalvQt::Look::LookSourceCoordinator* mCoordinator = nullptr;

    DalvQt::ViewerFocus::ViewerAreaWidget* mArea = nullptr;
    MainViewerModel* mMainViewerModel = nullptr;
    IMainViewerView* mView = nullptr;
    ClipInfoWidget* mClipInfoWidget = nullptr;
    MainViewerPresenter* mMainViewerPresenter = nullptr;
    PlaybackControlView* mPlaybackView = nullptr;
    PlaybackControlModel* mPlaybackModel = nullptr;
    PlaybackControlPresenter* mPlaybackPresenter = nullptr;
    ViewerToolbarWidget* mToolbar = nullptr;
    ViewerToolbarPresenter* mToolbarPresenter = nullptr;
    OverlayModel* mOverlayModel = nullptr;
    OverlayMenu* mOverlayMenu = nullptr;
    bool mFalseColourShown = false;
    GpuDeviceModel* mGpuDeviceModel = nullptr;
    GpuDevicePresenter* mGpuDevicePresenter = nullptr;
    DalvQt::ViewerFocus::ViewerFocusController* mFocusController = nullptr;
    PlaybackController* mPlaybackController = nullptr;
    DalvQt::ViewerSink* mViewerSink = nullptr;
    QPointer<CustomMessageBox> mSnapshotNotice;

    // Written on the GUI thread, read on the render output thread.
    std::atomic<const IClipInfo*> mActiveClip{nullptr};
    QString mViewerMessage;
    bool mMessageReplacesPicture = false; // a refusal: no picture to keep
    bool mMessageIsDevice = false; // the device stopped: a device chosen since may draw again
    bool mClipOpening = false;
    bool mInitialised = false;
};
