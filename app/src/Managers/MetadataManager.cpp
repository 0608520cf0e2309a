#include "Managers/MetadataManager.h"

MetadataManager::MetadataManager(DalvQt::MetadataItemModelHandler* metadataItemModelHandler, QObject* parent)
    : QObject(parent), mMetadataItemModelHandler(metadataItemModelHandler)
{
}

MetadataManager::~MetadataManager() = default;

void MetadataManager::init(QMainWindow*) {}

void MetadataManager::onActiveClipInfoChanged(const IClipInfo*) {}

void MetadataManager::onFrameDisplayed(std::uint64_t) {}
