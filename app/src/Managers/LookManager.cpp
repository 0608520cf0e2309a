#include "Managers/LookManager.h"

LookManager::LookManager(DalvQt::ISdkAdapter* sdk, QObject* parent) : QObject(parent), mSdk(sdk) {}

LookManager::~LookManager() = default;

void LookManager::onViewerColorSpaceChanged(TargetColorSpaceModel) {}

void LookManager::onApplyLookFileRequested(QString) {}

void LookManager::onResetToEmbeddedLookRequested() {}

void LookManager::onActiveClipInfoChanged(const IClipInfo*) {}

void LookManager::onTonraChanged(DalvQt::Types::ColorSpace) {}

void LookManager::onLookAppliedChanged(bool) {}

void LookManager::setLookSourceCoordinator(DalvQt::Look::LookSourceCoordinator* coordinator)
{
    mCoordinator = coordinator;
}
