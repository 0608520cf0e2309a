#include "Managers/DualScreenManager.h"

DualScreenManager::DualScreenManager(const QString& settingsFilePath, QObject* parent)
    : QObject(parent), mSettingsFilePath(settingsFilePath)
{
}

DualScreenManager::~DualScreenManager() = default;

void DualScreenManager::init(QMainWindow*) {}

DalvQt::Workspaces::WorkspaceBackend* DualScreenManager::workspaceBackend() const { return nullptr; }

void DualScreenManager::onPrepareCloseRedock() {}
