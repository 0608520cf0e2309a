#include "Managers/LookSourceManager.h"

#include "Core/Look/CcmLookSource.h"
#include "Core/Look/LookSourceCoordinator.h"
#include "Core/Look/UlvoLookSource.h"

LookSourceManager::LookSourceManager(DalvQt::ISdkAdapter* sdk, QObject* parent)
    : QObject(parent), mSdk(sdk), mCoordinator(new DalvQt::Look::LookSourceCoordinator(this)),
      mUlvoLookSource(new DalvQt::Look::UlvoLookSource(sdk, this)), mCcmLookSource(new DalvQt::Look::CcmLookSource(this))
{
}

LookSourceManager::~LookSourceManager() = default;

void LookSourceManager::onTonraChanged(DalvQt::Types::ColorSpace) {}

void LookSourceManager::onClipDescriptorRefreshed(std::shared_ptr<const DalvLib::Sdk::LookDescriptor>, bool) {}

void LookSourceManager::onLibraryLookSelected(QString, QString) {}

void LookSourceManager::onLibraryLookDeselected(QString) {}
