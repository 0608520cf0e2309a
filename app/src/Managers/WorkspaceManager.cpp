#include "Managers/WorkspaceManager.h"

WorkspaceManager::WorkspaceManager(const QString& settingsFilePath, QObject* parent)
    : QObject(parent), mSettingsFilePath(settingsFilePath)
{
}

WorkspaceManager::~WorkspaceManager() = default;

void WorkspaceManager::init(QMainWindow*) {}

void WorkspaceManager::setDualScreenBackend(DalvQt::Workspaces::WorkspaceBackend* backend)
{
    mDualScreenBackend = backend;
}

void WorkspaceManager::onDualScreenToggleRequested(bool) {}

void WorkspaceManager::onDualScreenActiveChanged(bool) {}
