#include "Managers/ColorPanelManager.h"

ColorPanelManager::ColorPanelManager(LookManager* lookManager, const LookSources& sources, QObject* parent)
    : QObject(parent), mLookManager(lookManager), mSources(sources)
{
}

ColorPanelManager::~ColorPanelManager() = default;

void ColorPanelManager::init(QMainWindow*) {}

void ColorPanelManager::onTonraChanged(DalvQt::Types::ColorSpace) {}

void ColorPanelManager::onActiveClipInfoChanged(const IClipInfo*) {}

void ColorPanelManager::onLibraryLookSelected(QString, QString) {}

void ColorPanelManager::onLibraryLookDeselected(QString) {}
