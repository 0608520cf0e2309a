#include "Managers/ViewerManager.h"

#include "BoundaryLayer/GpuDeviceHandler.h"
#include "BoundaryLayer/SnapshotHandler.h"
#include "BoundaryLayer/ViewerSink.h"
#include "Core/Clip/ClipRefusal.h"
#include "Core/Clip/IClipInfo.h"
#include "DalvLib/HostMemBlock.h"
#include "Presentation/Dialogs/CustomMessageBox.h"
#include "Presentation/MainWindow/DalvMainWindow.h"
#include "Presentation/Playback/PlaybackControlModel.h"
#include "Presentation/Playback/PlaybackControlPresenter.h"
#include "Presentation/Playback/PlaybackControlView.h"
#include "Presentation/Playback/PlaybackController.h"
#include "Presentation/Viewer/ClipInfoWidget.h"
#include "Presentation/Viewer/GpuDeviceModel.h"
#include "Presentation/Viewer/GpuDevicePresenter.h"
#include "Presentation/Viewer/IMainViewerView.h"
#include "Presentation/Viewer/LookSourceDropdown.h"
#include "Presentation/Viewer/MainViewerModel.h"
#include "Presentation/Viewer/MainViewerPresenter.h"
#include "Presentation/Viewer/ViewerModeDropdown.h"
#include "Presentation/Overlays/OverlayMenu.h"
#include <QDockWidget>
#include "Presentation/Overlays/OverlayModel.h"
#include "Presentation/Overlays/ProbePanel.h"
#include "Presentation/Viewer/ViewerToolbarPresenter.h"
#include "Presentation/Viewer/ViewerToolbarWidget.h"
#include "Presentation/Viewer/VulkanMainViewerView.h"
#include "Presentation/Viewer/VulkanRendererWrapper.h"
#include "Presentation/ViewerFocus/ViewerAreaWidget.h"
#include "Presentation/ViewerFocus/ViewerFocusController.h"
#include "Utils/DalvQtErrorValue.h"

#include <QDebug>
#include <QMetaObject>
#include <QMainWindow>
#include <QWidget>

#include <exception>

using DalvQt::ViewerFocus::Mode;
using DalvQt::ViewerFocus::ViewerAreaWidget;
using DalvQt::ViewerFocus::ViewerFocusController;

ViewerManager::ViewerManager(IRenderWrapperAdapter* renderWrapper, DalvQt::GpuDeviceHandler* gpuDeviceHandler,
    DalvQt::SnapshotHandler* snapshotHandler, QObject* parent)
    : QObject(parent)
    , mRenderWrapper(renderWrapper)
    , mGpuDeviceHandler(gpuDeviceHandler)
    , mSnapshotHandler(snapshotHandler)
{
}

ViewerManager::~ViewerManager() = default;

void ViewerManager::setLookSourceCoordinator(DalvQt::Look::LookSourceCoordinator* coordinator)
{
    mCoordinator = coordinator;
}

IMainViewerView* ViewerManager::createView(QWidget* parent)
{
    auto* vulkanWrapper = dynamic_cast<VulkanRendererWrapper*>(mRenderWrapper);
    if (vulkanWrapper == nullptr) {
        qWarning() << "The viewer needs the Vulkan render wrapper: no viewer window";
        return nullptr;
    }
    return new VulkanMainViewerView(vulkanWrapper, parent);
}

void ViewerManager::init(QMainWindow* mainWindow)
{
    if (mInitialised)
        return;

    mArea = new ViewerAreaWidget(mainWindow);
    mMainViewerModel = new MainViewerModel(this);

    mView = createView(mArea);
    if (mView != nullptr) {
        QWidget* viewWidget = mView->widget();
        viewWidget->setObjectName(QStringLiteral("CentralMainViewer"));
        viewWidget->setFocusPolicy(Qt::StrongFocus);
        viewWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        viewWidget->setBaseSize(550, 350);
        // The main window, which owns the view, may outlive the manager.
        mView->setDrawFailedHandler([manager = QPointer<ViewerManager>(this)] {
            if (manager)
                manager->onViewDrawFailed();
        });
    }

    mClipInfoWidget = new ClipInfoWidget(mArea);
    mClipInfoWidget->setObjectName(QStringLiteral("ClipInfoOverlay"));
    mClipInfoWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    if (mView != nullptr)
        mArea->setViewer(mView->widget());
    mMainViewerPresenter = new MainViewerPresenter(mView, mMainViewerModel, mClipInfoWidget, this);
    mArea->setClipInfo(mClipInfoWidget);

    mPlaybackView = new PlaybackControlView(mArea);
    mPlaybackView->setObjectName(QStringLiteral("PlayerControls"));
    mPlaybackView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    mArea->setPlayerControls(mPlaybackView);

    mPlaybackModel = new PlaybackControlModel(this);
    mPlaybackPresenter = new PlaybackControlPresenter(mPlaybackView, mPlaybackModel, this);

    mToolbar = new ViewerToolbarWidget(mArea);
    mToolbar->setObjectName(QStringLiteral("ViewerToolbar"));
    mToolbar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    mArea->setToolbar(mToolbar);

    mToolbarPresenter = new ViewerToolbarPresenter(mToolbar, mMainViewerModel, this);

    if (mCoordinator != nullptr)
        mToolbar->addLookSourceDropdown(new DalvQt::Presentation::LookSourceDropdown(mCoordinator, mToolbar));

    connect(mToolbarPresenter, &ViewerToolbarPresenter::triggerSnapshot, this, &ViewerManager::onSnapshotTriggered);
    connect(mToolbarPresenter, &ViewerToolbarPresenter::applyLookChanged, this, &ViewerManager::lookAppliedChanged);
    connect(mToolbarPresenter, &ViewerToolbarPresenter::viewerTargetColorSpaceChanged, this,
        &ViewerManager::changeViewerColorSpace);

    mOverlayModel = new OverlayModel(this);
    auto* overlayMenu = new OverlayMenu(
        mOverlayModel, mToolbarPresenter->showInfoAction(), mToolbarPresenter->showFramelinesAction(), mToolbar);
    mOverlayMenu = overlayMenu;
    QList<QAction*> overlayKeys = overlayMenu->shortcutActions();
    overlayKeys << mToolbarPresenter->showInfoAction() << mToolbarPresenter->showFramelinesAction();
    overlayKeys.removeAll(nullptr);
    mToolbar->addOverlayMenu(overlayMenu, overlayKeys);
    auto* probeDock = new QDockWidget(tr("Pixel Probe"), mainWindow);
    probeDock->setObjectName(QStringLiteral("PixelProbeDock"));
    auto* probePanel = new ProbePanel(probeDock);
    probeDock->setWidget(probePanel);
    mainWindow->addDockWidget(Qt::RightDockWidgetArea, probeDock);
    probeDock->hide();
    connect(overlayMenu->probeAction(), &QAction::toggled, this, [this, probeDock, probePanel](bool on) {
        const bool hadScopesArea = mMainViewerPresenter->scopesAreaActive();
        mMainViewerPresenter->setProbeActive(on);
        if (on && hadScopesArea)
            emit scopesAreaToolCancelled();
        probePanel->clearReading();
        probeDock->setVisible(on);
        if (mView != nullptr)
            mView->setProbeListening(on);
        // The log signal comes with a frame: a still is shown again.
        if (on)
            onViewerNeedsUpdate();
    });
    connect(probeDock, &QDockWidget::visibilityChanged, overlayMenu, [overlayMenu, probeDock](bool) {
        // Closing the dock turns the tool off.
        if (probeDock->isHidden() && overlayMenu->probeAction()->isChecked())
            overlayMenu->probeAction()->setChecked(false);
    });
    if (mView != nullptr) {
        mView->setProbeListener([probePanel](const ProbeReading& reading) { probePanel->showReading(reading); });
        mView->setScopesAreaListener([this](const ViewerArea& area) { emit scopesAreaChosen(area); });
        // False colour of a still whose log signal came without its clip plane: the still is shown again.
        mView->setFrameWantedListener([manager = QPointer<ViewerManager>(this)] {
            if (manager)
                manager->onViewerNeedsUpdate();
        });
        mView->setOverlaySettings(mOverlayModel->settings());
        connect(mOverlayModel, &OverlayModel::settingsChanged, this, [this](const OverlaySettings& settings) {
            const bool falseColourOn = settings.falseColour && !mFalseColourShown;
            mFalseColourShown = settings.falseColour;
            mView->setOverlaySettings(settings);
            // False colour comes from the log signal of a frame: a still is shown again.
            if (falseColourOn)
                onViewerNeedsUpdate();
        });
    }

    mGpuDeviceModel = new GpuDeviceModel(this);
    mGpuDevicePresenter = new GpuDevicePresenter(mToolbar->gpuDeviceView(), mGpuDeviceModel, this);

    if (mView != nullptr)
        mView->widget()->setFocusProxy(mToolbar);

    mainWindow->setCentralWidget(mArea);

    mFocusController = new ViewerFocusController(mainWindow, this);
    mFocusController->setWidgets(mToolbar, mClipInfoWidget, mPlaybackView);

    auto* modeDropdown = new DalvQt::Presentation::ViewerModeDropdown(mToolbar);
    mToolbar->addViewerModeDropdown(modeDropdown);
    connect(modeDropdown, &DalvQt::Presentation::ViewerModeDropdown::modeSelected, mFocusController,
        &ViewerFocusController::setMode);
    connect(mFocusController, &ViewerFocusController::modeChanged, modeDropdown,
        &DalvQt::Presentation::ViewerModeDropdown::setMode);
    connect(mFocusController, &ViewerFocusController::availableModesChanged, modeDropdown,
        &DalvQt::Presentation::ViewerModeDropdown::setAvailableModes);

    if (auto* dalvWindow = qobject_cast<DalvMainWindow*>(mainWindow))
        dalvWindow->addViewMenuAction(mFocusController->sizeModesMenuAction(), 1);

    mPlaybackController = new PlaybackController(mPlaybackModel, this);

    connect(mPlaybackController, &PlaybackController::renderFrames, this, &ViewerManager::renderFrames);
    connect(mPlaybackModel, &PlaybackControlModel::playerStateChanged, this,
        &ViewerManager::onPlayerStateChangedRequest);
    connect(mPlaybackPresenter, &PlaybackControlPresenter::selectedFrameRateChanged, mPlaybackController,
        &PlaybackController::onSelectedFrameRateChanged);
    connect(mPlaybackPresenter, &PlaybackControlPresenter::selectedFrameChanged, this,
        [this](std::uint64_t frameId) { emit renderFrames(frameId, 1, 1); });
    connect(mPlaybackController, &PlaybackController::activeFrameRate, mPlaybackPresenter,
        &PlaybackControlPresenter::onActiveFrameRateChanged);
    connect(mPlaybackController, &PlaybackController::actualFrameRate, mPlaybackPresenter,
        &PlaybackControlPresenter::onActualFrameRateChanged);
    connect(mPlaybackModel, &PlaybackControlModel::frameDisplayed, mMainViewerPresenter,
        &MainViewerPresenter::onFrameDisplayed);
    connect(mPlaybackModel, &PlaybackControlModel::frameDisplayed, this, &ViewerManager::frameDisplayed);

    mPlaybackController->emitActiveFrameRate();

    connect(mGpuDeviceHandler, &DalvQt::GpuDeviceHandler::availableGpuDevicesChanged, mGpuDeviceModel,
        &GpuDeviceModel::setAvailableDevices);
    connect(mGpuDeviceModel, &GpuDeviceModel::selectedDeviceChanged, this, &ViewerManager::selectedDeviceChanged);
    connect(mGpuDeviceModel, &GpuDeviceModel::selectedDeviceChanged, this, &ViewerManager::onSelectedGpuDeviceChanged);

    mGpuDeviceHandler->updateAvailableGpuDevices();

    mInitialised = true;
}

void ViewerManager::refreshClipInfoTexts()
{
    if (mClipInfoWidget == nullptr || mMainViewerPresenter == nullptr)
        return;
    // A refused clip has no picture: its sentence stands in the picture's place. Other messages go into
    // the strip, under the frames that can still be shown.
    const bool inPicture = mMessageReplacesPicture && !mViewerMessage.isEmpty();
    mArea->setMessage(inPicture ? mViewerMessage : QString());
    mClipInfoWidget->setTexts(
        mViewerMessage.isEmpty() || inPicture ? mMainViewerPresenter->clipInfoTexts() : QStringList{mViewerMessage});
}

void ViewerManager::onClipRefused(QString, QString message)
{
    mViewerMessage = message;
    mMessageReplacesPicture = true;
    mMessageIsDevice = false;
    // The log that support messages attach tells what the user was told.
    qWarning().noquote() << message;
    refreshClipInfoTexts();
}

void ViewerManager::onRenderFailed(int code, QString message, QString clipPath)
{
    const IClipInfo* clip = mActiveClip.load();
    if (clip == nullptr || code != static_cast<int>(DalvLib::ResultCode::FILE_IO_ERROR))
        return;
    // A read of a clip shown before, still in flight when the clip changed, says nothing of this one.
    if (clipPath != clip->clipPath())
        return;
    mViewerMessage = ClipRefusal::frameText(clip->clipPath(),
        DalvLib::Result(DalvLib::ResultCode::FILE_IO_ERROR, message.toStdString(), __FILE__, __LINE__));
    mMessageIsDevice = false;
    refreshClipInfoTexts();
    stopAfterFailure();
}

void ViewerManager::stopAfterFailure()
{
    // Playback ends as Stop ends it, on the last frame shown, and the rate of a run that is over is not
    // shown.
    if (mPlaybackModel != nullptr && mPlaybackModel->playerState() != PlayerEnums::STOP)
        mPlaybackModel->setPlayerState(PlayerEnums::STOP);
    if (mPlaybackPresenter != nullptr)
        mPlaybackPresenter->onPlaybackFailed();
}

void ViewerManager::onDisplayFailed(std::uint64_t, DalvLib::StaticMetadata sm)
{
    const IClipInfo* clip = mActiveClip.load();
    // Queued: a device chosen since may draw again.
    if (clip == nullptr || !clip->isSameClip(sm) || !mRenderWrapper->drawingUnavailable())
        return;
    tellDrawingUnavailable();
}

void ViewerManager::onViewDrawFailed()
{
    // Told once the view's caller is done (a clip change, a zoom), as the output thread's failures are.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (mRenderWrapper->drawingUnavailable())
                tellDrawingUnavailable();
        },
        Qt::QueuedConnection);
}

void ViewerManager::tellDrawingUnavailable()
{
    const QString text = QStringLiteral("The picture cannot be shown: the graphics device stopped working and could "
                                        "not be started again. Choose another processing device or restart the viewer.");
    if (mViewerMessage != text) {
        mViewerMessage = text;
        mMessageReplacesPicture = false;
        mMessageIsDevice = true;
        qWarning().noquote() << mViewerMessage;
        refreshClipInfoTexts();
    }
    stopAfterFailure();
}

void ViewerManager::onClipOpening(QString)
{
    if (!mInitialised)
        return;
    mClipOpening = true;
    mPlaybackController->setClipOpening(true);
    if (mPlaybackModel->playerState() != PlayerEnums::STOP)
        mPlaybackModel->setPlayerState(PlayerEnums::STOP);
}

std::optional<PlayerEnums::PlayerState> ViewerManager::endClipOpening()
{
    if (!mClipOpening)
        return std::nullopt;
    mClipOpening = false;
    mPlaybackController->setClipOpening(false);
    // Playback was stopped when the opening began: a playing state now is one the user asked for since.
    const PlayerEnums::PlayerState state = mPlaybackModel->playerState();
    if (!PlayerEnums::isPlaying(state))
        return std::nullopt;
    return state;
}

void ViewerManager::onActiveClipInfoChanged(const IClipInfo* activeClipInfo)
{
    // A clip change ends the message of the clip before.
    const bool hadMessage = !mViewerMessage.isEmpty();
    mViewerMessage.clear();
    mMessageReplacesPicture = false;
    mMessageIsDevice = false;
    // The sequence's name is learnt while its files are there, for a message after they went; off this
    // thread, as a folder of many frames on a share takes long to list.
    if (activeClipInfo != nullptr)
        ClipRefusal::learnSequenceName(activeClipInfo->clipPath());
    const std::optional<PlayerEnums::PlayerState> run = mInitialised ? endClipOpening() : std::nullopt;
    if (activeClipInfo == mActiveClip.load()) {
        if (hadMessage)
            refreshClipInfoTexts();
        // The clip chosen last is the one shown: a run asked for while it opened goes on from its frame.
        if (run)
            mPlaybackController->requestFrames();
        return;
    }
    mActiveClip.store(activeClipInfo);
    mRenderWrapper->setActive(activeClipInfo != nullptr);
    if (!mInitialised)
        return;
    // The scopes' area was another picture's.
    if (mView != nullptr)
        mView->clearScopesArea();
    mMainViewerPresenter->setClipInfo(activeClipInfo);
    mToolbarPresenter->setClipInfo(activeClipInfo);
    // The controller learns of the clip before the transport presenter's STOP, so the request that STOP
    // causes is for the new clip, never for a frame of the old one.
    mPlaybackController->setActiveClipInfo(activeClipInfo);
    mPlaybackPresenter->setActiveClipInfo(activeClipInfo);
    refreshClipInfoTexts();
    if (activeClipInfo == nullptr) {
        // The chosen clip did not open: the run asked for has no clip (the controller has none to request).
        if (run)
            mPlaybackModel->setPlayerState(PlayerEnums::STOP);
        return;
    }
    // A run asked for while the clip opened plays it from its start; otherwise frame 0 is shown stopped.
    if (run)
        mPlaybackModel->setPlayerState(*run);
    else
        mPlaybackController->requestFrames();
}

void ViewerManager::onClipGeometryChanged(ClipGeometries geometry)
{
    if (!mInitialised)
        return;
    mMainViewerPresenter->setClipGeometries(geometry);
    refreshClipInfoTexts();
}

void ViewerManager::onAboutToDrawFrame(std::uint64_t frameNumber, DalvLib::StaticMetadata sm)
{
    const IClipInfo* clip = mActiveClip.load();
    if (clip == nullptr || mPlaybackController == nullptr || !clip->isSameClip(sm))
        return;
    // Frames the chain left out are given up too: the picture still moves on within the limit.
    if (mViewerSink == nullptr) {
        mPlaybackController->paceFrame(frameNumber);
        return;
    }
    mPlaybackController->noteFramesLeftOut(mViewerSink->takePicturesLeftOutSincePace());
    // A late frame is given up only for a newer one ready at the output; otherwise it is shown late.
    DalvQt::ViewerSink* sink = mViewerSink;
    if (!mPlaybackController->paceFrame(frameNumber, [sink] { return sink->nextPictureReady(); }))
        sink->dropFrameAboutToDraw();
}

void ViewerManager::onFrameDisplayed(std::uint64_t frameNumber, DalvLib::StaticMetadata sm)
{
    const IClipInfo* clip = mActiveClip.load();
    if (clip == nullptr || mPlaybackController == nullptr)
        return;
    if (clip->isSameClip(sm)) {
        mPlaybackController->onFrameDisplayed(frameNumber);
        return;
    }
    qWarning().noquote() << QStringLiteral("Active clip \"%1\" does not match with rendered frame!").arg(clip->clipPath());
}

void ViewerManager::onFrameNotShown(std::uint64_t frameNumber, DalvLib::StaticMetadata sm)
{
    const IClipInfo* clip = mActiveClip.load();
    if (clip != nullptr && mPlaybackController != nullptr && clip->isSameClip(sm))
        mPlaybackController->onFrameNotShown(frameNumber);
}

void ViewerManager::onViewerNeedsUpdate()
{
    if (mActiveClip.load() != nullptr && mPlaybackModel != nullptr
        && mPlaybackModel->playerState() == PlayerEnums::STOP)
        mPlaybackController->requestFrames();
}

void ViewerManager::onPlayerStateChangedRequest(PlayerEnums::PlayerState state)
{
    if (state != PlayerEnums::STOP)
        return;
    // False colour may show an earlier frame than the one left on screen; it asks for that one again.
    if (mView != nullptr)
        mView->playbackStopped();
    emit playbackStopped();
}

void ViewerManager::onSelectedGpuDeviceChanged(GpuDevice)
{
    if (mPlaybackController == nullptr)
        return;
    // The user chose another device, as the message asked: it is told again if that one fails too.
    if (mMessageIsDevice) {
        mViewerMessage.clear();
        mMessageIsDevice = false;
        refreshClipInfoTexts();
    }
    // The wrapper has a fresh renderer for the device: it learns the drawable size and the transform again.
    if (mView != nullptr) {
        mView->clearToBackground();
        mMainViewerPresenter->onZoomLevelChanged(mMainViewerModel->zoomLevel());
    }
    mPlaybackController->requestFrames();
}

CustomMessageBox* ViewerManager::snapshotNotice() const
{
    return mSnapshotNotice.data();
}

void ViewerManager::onGpuDeviceRefused(GpuDevice refused, GpuDevice kept, QString reason)
{
    if (mGpuDeviceModel != nullptr && mGpuDeviceModel->selectedDevice() == refused)
        mGpuDeviceModel->setSelectedDevice(kept);
    QString text = tr("The device \"%1\" could not be set up: %2").arg(refused.displayName(), reason);
    text += QLatin1Char('\n');
    text += kept.platform() == GpuEnums::Platform::NONE ? tr("No device is in use.")
                                                        : tr("The viewer goes on with \"%1\".").arg(kept.displayName());
    CustomMessageBox::critical(mView != nullptr ? mView->widget() : nullptr, tr("Device not available"), text);
}

void ViewerManager::onScopesAreaToolChanged(bool on)
{
    if (mMainViewerPresenter == nullptr)
        return;
    // The area tool takes the pointer from the probe.
    if (on && mOverlayMenu != nullptr && mOverlayMenu->probeAction()->isChecked())
        mOverlayMenu->probeAction()->setChecked(false);
    mMainViewerPresenter->setScopesAreaActive(on);
}

void ViewerManager::setLogSignalTap(std::shared_ptr<DalvLib::Sdk::LogSignalTap> tap)
{
    if (mView != nullptr)
        mView->setLogSignalTap(std::move(tap));
}

void ViewerManager::reloadOverlayLevels()
{
    if (mOverlayModel != nullptr)
        mOverlayModel->reloadLevels();
}

void ViewerManager::onSnapshotTriggered(QString destinationPath)
{
    if (mView == nullptr)
        return;
    QWidget* parent = mView->widget();
    try {
        std::shared_ptr<const DalvLib::HostMemBlock> snapshot = mView->snapshot();
        if (!snapshot)
            return;
        if (mToolbarPresenter != nullptr && mToolbarPresenter->snapshotIncludesOverlays())
            snapshot = mView->withOverlays(snapshot);
        mSnapshotHandler->saveSnapshot(destinationPath, snapshot);
    } catch (const DalvQt::DalvQtErrorValue& error) {
        qCritical() << static_cast<const DalvQt::Result&>(error);
        CustomMessageBox::critical(parent, tr("Snapshot failed"), tr("Snapshot creation failed."));
        return;
    } catch (const std::exception& error) {
        qCritical() << "Snapshot read-back failed:" << error.what();
        CustomMessageBox::critical(parent, tr("Snapshot failed"), tr("Snapshot creation failed."));
        return;
    }
    if (mSnapshotNotice)
        mSnapshotNotice->close();
    auto* notice = new CustomMessageBox(
        CustomMessageBox::Information, tr("Snapshot saved"), tr("Snapshot successfully saved."), parent);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->setModal(false);
    notice->addButton(tr("OK"), [notice] { notice->close(); }, CustomMessageBox::Default);
    mSnapshotNotice = notice;
    notice->show();
}

void ViewerManager::onViewerColorSpaceUpdated(TargetColorSpaceModel targetColorSpaceModel)
{
    if (mToolbarPresenter != nullptr)
        mToolbarPresenter->setViewerColorSpace(targetColorSpaceModel);
}

void ViewerManager::onApplyLookChanged(bool apply)
{
    if (mToolbarPresenter != nullptr)
        mToolbarPresenter->setLookApplied(apply);
}

void ViewerManager::onLookTypeChanged(
    DalvQt::Types::LookType type, DalvQt::Types::ColorSpace sdr, DalvQt::Types::ColorSpace hdr)
{
    if (mToolbarPresenter != nullptr)
        mToolbarPresenter->setLookType(type, sdr, hdr);
}

void ViewerManager::onExternalLookChanged(bool hasExternalLook)
{
    if (mToolbarPresenter != nullptr)
        mToolbarPresenter->setExternalLook(hasExternalLook);
}

void ViewerManager::onDualScreenActiveChanged(bool active)
{
    if (mFocusController != nullptr)
        mFocusController->setDualScreenActive(active);
}

void ViewerManager::onCanonicalLayoutRequired()
{
    if (mFocusController != nullptr)
        mFocusController->setMode(Mode::Default);
}
