#include "Managers/LookLibraryManager.h"

#include <utility>

LookLibraryManager::LookLibraryManager(QString libraryRoot, DalvQt::ISdkAdapter* sdk, QObject* parent)
    : QObject(parent), mLibraryRoot(std::move(libraryRoot)), mSdk(sdk)
{
}

LookLibraryManager::~LookLibraryManager() = default;

void LookLibraryManager::init(QMainWindow*) {}

void LookLibraryManager::onLookApplied(QString) {}

void LookLibraryManager::onTonraChanged(DalvQt::Types::ColorSpace) {}

void LookLibraryManager::onExternalLookChanged(bool) {}

void LookLibraryManager::onSelectedGpuDeviceChanged(GpuDevice) {}

void LookLibraryManager::onMyLooksRootChanged() {}
