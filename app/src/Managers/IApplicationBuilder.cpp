#include "Managers/IApplicationBuilder.h"

#include "BoundaryLayer/Caches/ClipSourceCache.h"
#include "BoundaryLayer/Caches/IClipCache.h"
#include "BoundaryLayer/ClipInfoFactory.h"
#include "BoundaryLayer/ClipSettingsModelHandler.h"
#include "BoundaryLayer/GpuDeviceHandler.h"
#include "BoundaryLayer/ISdkAdapter.h"
#include "BoundaryLayer/MetadataItemModelHandler.h"
#include "BoundaryLayer/RenderChainHandler.h"
#include "BoundaryLayer/SdkConfigHandler.h"
#include "BoundaryLayer/SettingsParameterizer.h"
#include "BoundaryLayer/SnapshotHandler.h"
#include "BoundaryLayer/ViewerSink.h"
#include "Managers/ScopesManager.h"
#include "Core/Clip/IClipInfo.h"
#include "Core/Look/LookModel.h"
#include "Core/Rendering/RenderEngine.h"
#include "Managers/AppSettingsManager.h"
#include "Managers/AudioManager.h"
#include "Managers/BatchLookExportManager.h"
#include "Managers/ClipManager.h"
#include "Managers/ColorPanelManager.h"
#include "Managers/ContactManager.h"
#include "Managers/DualScreenManager.h"
#include "Managers/LookExportServiceFactory.h"
#include "Managers/LookLibraryManager.h"
#include "Managers/LookManager.h"
#include "Managers/LookSourceManager.h"
#include "Managers/MetadataManager.h"
#include "Managers/RecoveryManager.h"
#include "Managers/VerificationManager.h"
#include "Presentation/FileSystem/FileSystemView.h"
#include "Managers/RenderManager.h"
#include "Managers/ViewerManager.h"
#include "Managers/WorkspaceManager.h"
#include "Presentation/ClipSettings/ClipSettingsModel.h"
#include "Presentation/FileSystem/FileSystemPresenter.h"
#include "Presentation/Dialogs/WelcomeDialog.h"
#include "Presentation/Viewer/VulkanRendererWrapper.h"
#include "Presentation/Playback/PlaybackControlModel.h"
#include "Utils/AppPaths.h"
#include "Utils/AppSettings.h"

#include <QDebug>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

// The slot's name goes into the wiring record as written.
#define DALV_WIRE(sender, signal, receiver, slot, ...) \
    wire(sender, &signal, receiver, &slot, #slot __VA_OPT__(, ) __VA_ARGS__)

IApplicationBuilder::IApplicationBuilder(QObject* parent) : QObject(parent) {}

IApplicationBuilder::~IApplicationBuilder()
{
    endRecoveries();
    // The shown clip's source ends on its volume's lane, its frame cache's thread joined there: before the
    // objects around it go, unless a share that does not answer holds it longer than the bound.
    if (mClipManager != nullptr && !mClipManager->letGoOfSources(ClipManager::kReleaseWaitMs))
        qWarning() << "A clip source let go is still held by its volume; the application ends without waiting";
    // The children go in creation order, the SDK adapter early; before that, no render thread may still
    // wait on the viewer sink and the parameterizer's worker, which calls the adapter, has to end.
    if (mViewerSink) {
        mViewerSink->close();
    }
    delete mSettingsParameterizer;
    mSettingsParameterizer = nullptr;
}

void IApplicationBuilder::endRecoveries()
{
    if (mRenderEngine == nullptr || mRecoveriesEnded)
        return;
    mRecoveriesEnded = true;
    if (!mRenderEngine->shutDown()) {
        // Not deleted with the children: the job left running still reaches it.
        mRenderEngine->setParent(nullptr);
    }
}

void IApplicationBuilder::buildClipSourceCache() { mClipSourceCache = new DalvQt::ClipSourceCache(this); }

void IApplicationBuilder::buildAfterAdapter()
{
    mClipInfoFactory = new DalvQt::ClipInfoFactory(mClipCache.get(), this);
    mSdkConfigHandler = new DalvQt::SdkConfigHandler(mSdkAdapter, this);
    mClipSettingsModelHandler = new DalvQt::ClipSettingsModelHandler(mSdkAdapter, mClipCache.get(), this);
    mSettingsParameterizer = new DalvQt::SettingsParameterizer(mSdkAdapter, this);
    mGpuDeviceHandler = new DalvQt::GpuDeviceHandler(this);
    auto* renderWrapper = new VulkanRendererWrapper(this);
    mRenderWrapper = renderWrapper;
    mViewerSink = std::make_shared<DalvQt::ViewerSink>(mRenderWrapper);
    mRenderChainHandler = new DalvQt::RenderChainHandler(mSdkAdapter, mRenderWrapper, mViewerSink, this);
    mSnapshotHandler = new DalvQt::SnapshotHandler(mSdkAdapter, this);
    mMetadataItemModelHandler = new DalvQt::MetadataItemModelHandler(mClipCache.get(), this);
}

void IApplicationBuilder::setup(QMainWindow* mainWindow)
{
    auto* appSettingsManager = new AppSettingsManager(this);
    appSettingsManager->init(mainWindow);

    auto* clipManager = new ClipManager(
        mSdkConfigHandler, mClipSettingsModelHandler, mClipInfoFactory, mClipSourceCache, mClipCache.get(), this);
    mClipManager = clipManager;
    clipManager->init(mainWindow);

    auto* metadataManager = new MetadataManager(mMetadataItemModelHandler, this);
    metadataManager->init(mainWindow);
    DALV_WIRE(clipManager, ClipManager::activeClipInfoChanged, metadataManager,
        MetadataManager::onActiveClipInfoChanged); // 1

    auto* lookManager = new LookManager(mSdkAdapter, this);
    DALV_WIRE(clipManager, ClipManager::activeClipInfoChanged, lookManager, LookManager::onActiveClipInfoChanged); // 2

    auto* lookSourceManager = new LookSourceManager(mSdkAdapter, this);
    DALV_WIRE(clipManager, ClipManager::tonraChanged, lookSourceManager, LookSourceManager::onTonraChanged); // 3
    DALV_WIRE(lookManager, LookManager::clipDescriptorRefreshed, lookSourceManager,
        LookSourceManager::onClipDescriptorRefreshed); // 4

    lookManager->setLookSourceCoordinator(lookSourceManager->coordinator());

    auto* viewerManager = new ViewerManager(mRenderWrapper, mGpuDeviceHandler, mSnapshotHandler, this);

    auto* renderManager = new RenderManager(mRenderChainHandler, mSettingsParameterizer, this);
    DALV_WIRE(viewerManager, ViewerManager::selectedDeviceChanged, renderManager,
        RenderManager::onSelectedGpuDeviceChanged); // 5
    // Before the viewer, which asks for a clip's first frames as it is announced, ahead of the clip's settings.
    DALV_WIRE(clipManager, ClipManager::activeClipInfoChanged, renderManager,
        RenderManager::onActiveClipInfoChanged); // 6

    auto* lookLibraryManager = new LookLibraryManager(AppPaths::lookLibraryDirectory(), mSdkAdapter, this);
    DALV_WIRE(viewerManager, ViewerManager::selectedDeviceChanged, lookLibraryManager,
        LookLibraryManager::onSelectedGpuDeviceChanged); // 7

    viewerManager->setLookSourceCoordinator(lookSourceManager->coordinator());
    viewerManager->setViewerSink(mViewerSink.get());
    viewerManager->init(mainWindow);

    const QString settingsFilePath = AppPaths::settingsFilePath();
    auto* dualScreenManager = new DualScreenManager(settingsFilePath, this);
    dualScreenManager->init(mainWindow);
    DALV_WIRE(dualScreenManager, DualScreenManager::dualScreenActiveChanged, viewerManager,
        ViewerManager::onDualScreenActiveChanged); // 8

    auto* workspaceManager = new WorkspaceManager(settingsFilePath, this);
    workspaceManager->init(mainWindow);
    workspaceManager->setDualScreenBackend(dualScreenManager->workspaceBackend());
    DALV_WIRE(dualScreenManager, DualScreenManager::dualScreenToggleRequested, workspaceManager,
        WorkspaceManager::onDualScreenToggleRequested); // 9
    DALV_WIRE(dualScreenManager, DualScreenManager::dualScreenActiveChanged, workspaceManager,
        WorkspaceManager::onDualScreenActiveChanged); // 10
    DALV_WIRE(workspaceManager, WorkspaceManager::requestCloseRedock, dualScreenManager,
        DualScreenManager::onPrepareCloseRedock); // 11
    DALV_WIRE(workspaceManager, WorkspaceManager::canonicalLayoutRequired, viewerManager,
        ViewerManager::onCanonicalLayoutRequired); // 12

    auto* renderEngine = new RenderEngine(mClipCache, this);
    mRenderEngine = renderEngine;

    auto* recoveryManager = new RecoveryManager(renderEngine, this);
    DALV_WIRE(recoveryManager, RecoveryManager::openClipInViewer, clipManager, ClipManager::onOpenClipInViewer); // 13
    recoveryManager->setOpenClipCheck([clipManager](const QString& path) {
        return clipManager->hasBundle(path) || clipManager->currentClipPath() == path;
    });
    recoveryManager->init(mainWindow);
    if (FileSystemPresenter* files = clipManager->fileSystemPresenter()) {
        files->setRecoveryOutputCheck([renderEngine, clipManager](const QString& path) {
            return renderEngine->hasJob(path) || clipManager->hasBundle(path) || clipManager->currentClipPath() == path;
        });
    }

    auto* verificationManager = new VerificationManager(this);
    verificationManager->init(mainWindow);
    if (FileSystemPresenter* files = clipManager->fileSystemPresenter(); files != nullptr && files->view() != nullptr) {
        connect(files->view(), &FileSystemView::verifyClipsRequested, verificationManager,
            &VerificationManager::onVerifyClipsRequested);
        connect(files->view(), &FileSystemView::compareClipsRequested, verificationManager,
            &VerificationManager::onCompareRequested);
        connect(files->view(), &FileSystemView::hashListRequested, verificationManager,
            &VerificationManager::onHashListRequested);
        connect(verificationManager, &VerificationManager::clipsVerified, files, &FileSystemPresenter::onClipsVerified);
    }

    auto* contactManager = new ContactManager(this);
    contactManager->init(mainWindow);

    lookLibraryManager->init(mainWindow);
    // The library reads a clicked look off the GUI thread and hands the look on as read.
    DALV_WIRE(lookLibraryManager, LookLibraryManager::lookFileRead, lookManager, LookManager::onLookFileRead); // 14
    DALV_WIRE(lookLibraryManager, LookLibraryManager::resetToEmbeddedLookRequested, lookManager,
        LookManager::onResetToEmbeddedLookRequested); // 15
    DALV_WIRE(lookLibraryManager, LookLibraryManager::applyLookFileRequested, lookLibraryManager,
        LookLibraryManager::onLookApplied); // 16
    DALV_WIRE(lookLibraryManager, LookLibraryManager::libraryLookRead, lookSourceManager,
        LookSourceManager::onLibraryLookRead); // 17
    DALV_WIRE(clipManager, ClipManager::tonraChanged, lookLibraryManager, LookLibraryManager::onTonraChanged); // 18

    const LookSources lookSources{
        lookSourceManager->coordinator(), lookSourceManager->ulvoLookSource(), lookSourceManager->ccmLookSource()};
    auto* colorPanelManager =
        new ColorPanelManager(lookManager, lookSources, this, LookExportServiceFactory::create());
    colorPanelManager->init(mainWindow);
    DALV_WIRE(clipManager, ClipManager::tonraChanged, colorPanelManager, ColorPanelManager::onTonraChanged); // 19
    DALV_WIRE(clipManager, ClipManager::activeClipInfoChanged, colorPanelManager,
        ColorPanelManager::onActiveClipInfoChanged); // 20
    DALV_WIRE(lookLibraryManager, LookLibraryManager::libraryLookSelected, colorPanelManager,
        ColorPanelManager::onLibraryLookSelected); // 21
    DALV_WIRE(lookLibraryManager, LookLibraryManager::libraryLookDeselected, colorPanelManager,
        ColorPanelManager::onLibraryLookDeselected); // 22
    DALV_WIRE(lookLibraryManager, LookLibraryManager::libraryLookDeselected, lookSourceManager,
        LookSourceManager::onLibraryLookDeselected); // 23

    auto* batchLookExportManager = new BatchLookExportManager(this);
    batchLookExportManager->init(mainWindow);
    DALV_WIRE(appSettingsManager, AppSettingsManager::appSettingsChanged, clipManager,
        ClipManager::onAppSettingsChanged); // 24
    DALV_WIRE(appSettingsManager, AppSettingsManager::appSettingsChanged, lookLibraryManager,
        LookLibraryManager::onMyLooksRootChanged); // 25
    viewerManager->setLogSignalTap(mSdkAdapter ? mSdkAdapter->logSignalTap() : nullptr);
    // Preferences may change the zebra levels.
    QObject::connect(appSettingsManager, &AppSettingsManager::appSettingsChanged, viewerManager,
        &ViewerManager::reloadOverlayLevels);
    DALV_WIRE(clipManager, ClipManager::clipToRecoverRequested, recoveryManager,
        RecoveryManager::onClipToRecoverRequested); // 26
    DALV_WIRE(clipManager, ClipManager::activeClipInfoChanged, viewerManager,
        ViewerManager::onActiveClipInfoChanged); // 27
    DALV_WIRE(clipManager, ClipManager::activeClipGeometryChanged, viewerManager,
        ViewerManager::onClipGeometryChanged); // 28
    DALV_WIRE(viewerManager, ViewerManager::renderFrames, renderManager, RenderManager::onRenderFrames); // 29
    DALV_WIRE(viewerManager, ViewerManager::playbackStopped, renderManager, RenderManager::onStopRendering); // 30
    DALV_WIRE(clipManager, ClipManager::clipSettingsUpdated, renderManager, RenderManager::onClipSettingsUpdated); // 31
    DALV_WIRE(renderManager, RenderManager::newParametrization, viewerManager, ViewerManager::onViewerNeedsUpdate); // 32
    // Both run on the render chain's output thread, which emits them.
    DALV_WIRE(mViewerSink.get(), DalvQt::ViewerSink::aboutToDrawFrame, viewerManager,
        ViewerManager::onAboutToDrawFrame, Qt::DirectConnection);
    DALV_WIRE(mViewerSink.get(), DalvQt::ViewerSink::frameDisplayed, viewerManager, ViewerManager::onFrameDisplayed,
        Qt::DirectConnection); // 33
    DALV_WIRE(viewerManager, ViewerManager::frameDisplayed, metadataManager, MetadataManager::onFrameDisplayed); // 34
    DALV_WIRE(clipManager, ClipManager::tonraChanged, lookManager, LookManager::onTonraChanged); // 35
    DALV_WIRE(viewerManager, ViewerManager::changeViewerColorSpace, lookManager,
        LookManager::onViewerColorSpaceChanged); // 36
    DALV_WIRE(viewerManager, ViewerManager::lookAppliedChanged, lookManager, LookManager::onLookAppliedChanged); // 37
    DALV_WIRE(lookManager, LookManager::updateViewerColorSpaceModel, viewerManager,
        ViewerManager::onViewerColorSpaceUpdated); // 38
    DALV_WIRE(lookManager, LookManager::lookModelUpdated, renderManager, RenderManager::onLookModelUpdated); // 39
    DALV_WIRE(lookManager, LookManager::applyLookChanged, viewerManager, ViewerManager::onApplyLookChanged); // 40
    DALV_WIRE(lookManager, LookManager::lookTypeChanged, viewerManager, ViewerManager::onLookTypeChanged); // 41
    DALV_WIRE(lookManager, LookManager::externalLookChanged, viewerManager, ViewerManager::onExternalLookChanged); // 42
    DALV_WIRE(lookManager, LookManager::externalLookChanged, lookLibraryManager,
        LookLibraryManager::onExternalLookChanged); // 43
    // Sent after the selection's slot, so it is in place for the first selection made by the viewer's init.
    DALV_WIRE(renderManager, RenderManager::gpuDeviceRefused, viewerManager, ViewerManager::onGpuDeviceRefused); // 44
    DALV_WIRE(clipManager, ClipManager::clipRefused, viewerManager, ViewerManager::onClipRefused); // 45
    DALV_WIRE(mRenderChainHandler, DalvQt::RenderChainHandler::renderFailed, viewerManager,
        ViewerManager::onRenderFailed); // 46
    DALV_WIRE(mViewerSink.get(), DalvQt::ViewerSink::displayFailed, viewerManager, ViewerManager::onDisplayFailed,
        Qt::QueuedConnection); // 47
    // On the render chain's output thread, as frameDisplayed.
    DALV_WIRE(mViewerSink.get(), DalvQt::ViewerSink::frameNotShown, viewerManager, ViewerManager::onFrameNotShown,
        Qt::DirectConnection); // 48
    DALV_WIRE(clipManager, ClipManager::clipOpening, viewerManager, ViewerManager::onClipOpening); // 49
    DALV_WIRE(clipManager, ClipManager::activeClipInfoChanged, lookLibraryManager,
        LookLibraryManager::onActiveClipInfoChanged); // 50

    auto* audioManager = new AudioManager(mViewerSink.get(), viewerManager, this);
    audioManager->init();
    DALV_WIRE(clipManager, ClipManager::activeClipInfoChanged, audioManager, AudioManager::onActiveClipInfoChanged); // 51
    // On the render chain's output thread, as the viewer's.
    DALV_WIRE(mViewerSink.get(), DalvQt::ViewerSink::frameDisplayed, audioManager, AudioManager::onFrameDisplayed,
        Qt::DirectConnection); // 52
    DALV_WIRE(mViewerSink.get(), DalvQt::ViewerSink::aboutToDrawFrame, audioManager,
        AudioManager::onAboutToDrawFrame, Qt::DirectConnection);

    auto* scopesManager = new ScopesManager(mViewerSink, mSdkAdapter ? mSdkAdapter->logSignalTap() : nullptr, this);
    scopesManager->init(mainWindow);
    DALV_WIRE(clipManager, ClipManager::activeClipInfoChanged, scopesManager,
        ScopesManager::onActiveClipInfoChanged); // 53
    DALV_WIRE(clipManager, ClipManager::clipRefused, scopesManager, ScopesManager::onClipRefused); // 54
    DALV_WIRE(viewerManager, ViewerManager::changeViewerColorSpace, scopesManager,
        ScopesManager::onViewerColorSpaceChanged); // 55
    DALV_WIRE(scopesManager, ScopesManager::frameWanted, viewerManager, ViewerManager::onViewerNeedsUpdate); // 56
    DALV_WIRE(mViewerSink.get(), DalvQt::ViewerSink::displayFailed, scopesManager, ScopesManager::onDisplayFailed,
        Qt::QueuedConnection); // 57
    DALV_WIRE(scopesManager, ScopesManager::areaToolChanged, viewerManager, ViewerManager::onScopesAreaToolChanged); // 58
    DALV_WIRE(viewerManager, ViewerManager::scopesAreaChosen, scopesManager, ScopesManager::onViewerAreaChosen); // 59
    DALV_WIRE(viewerManager, ViewerManager::scopesAreaToolCancelled, scopesManager,
        ScopesManager::onAreaToolCancelled); // 60
    if (PlaybackControlModel* model = viewerManager->playbackModel())
        DALV_WIRE(model, PlaybackControlModel::playerStateChanged, scopesManager, ScopesManager::onPlayerStateChanged);

    if (mClipManager) {
        ++mDefaultClipRequests;
        mClipManager->loadDefaultClip();
    }

    const QPointer<QMainWindow> window(mainWindow);
    QTimer::singleShot(0, this, [this, window] { checkWelcomeVersion(window.data()); });
}

void IApplicationBuilder::checkWelcomeVersion(QMainWindow* mainWindow)
{
    const QString version = QLatin1String(AppPaths::kVersion);
    if (AppSettings::lastWelcomeVersion() == version) {
        return;
    }
    const QPointer<QMainWindow> window(mainWindow);
    QTimer::singleShot(kWelcomeDelayMs, this, [window, version] {
        WelcomeDialog welcome(window.data());
        welcome.exec();
        AppSettings::setLastWelcomeVersion(version);
    });
}
