#pragma once

#include <QString>

// The crash guard around restoring the saved window layout at start-up. Each call opens the
// settings file at `settingsPath` and writes through to disk before returning.
namespace DalvQt::Workspaces {

bool isRestoreInProgress(const QString& settingsPath);
void markRestoreInProgress(const QString& settingsPath);
void clearRestoreInProgress(const QString& settingsPath);
// Drops the live layout, the dual-screen and layout groups and the active-workspace choices;
// named workspaces stay.
void resetLayoutSettings(const QString& settingsPath);

} // namespace DalvQt::Workspaces
