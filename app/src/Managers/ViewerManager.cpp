#include "Managers/ViewerManager.h"

ViewerManager::ViewerManager(IRenderWrapperAdapter* renderWrapper, DalvQt::GpuDeviceHandler* gpuDeviceHandler,
    DalvQt::SnapshotHandler* snapshotHandler, QObject* parent)
    : QObject(parent), mRenderWrapper(renderWrapper), mGpuDeviceHandler(gpuDeviceHandler),
      mSnapshotHandler(snapshotHandler)
{
}

ViewerManager::~ViewerManager() = default;

void ViewerManager::setLookSourceCoordinator(DalvQt::Look::LookSourceCoordinator* coordinator)
{
    mCoordinator = coordinator;
}

void ViewerManager::init(QMainWindow*) {}

void ViewerManager::onDualScreenActiveChanged(bool) {}

void ViewerManager::onCanonicalLayoutRequired() {}

void ViewerManager::onExternalLookChanged(bool) {}

void ViewerManager::onFrameDisplayed(std::uint64_t, DalvLib::StaticMetadata) {}

void ViewerManager::onActiveClipInfoChanged(const IClipInfo*) {}

void ViewerManager::onClipGeometryChanged(ClipGeometries) {}

void ViewerManager::onViewerNeedsUpdate() {}

void ViewerManager::onViewerColorSpaceUpdated(TargetColorSpaceModel) {}

void ViewerManager::onApplyLookChanged(bool) {}

void ViewerManager::onLookTypeChanged(DalvQt::Types::LookType, DalvQt::Types::ColorSpace, DalvQt::Types::ColorSpace) {}
