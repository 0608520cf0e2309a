/*
 * Keeps one flag in the INI file that is set before a layout restore and removed after it, so a
 * run that ends in between leaves the flag for the next start to find.
 */
#include "Presentation/Workspaces/WorkspaceRestoreGuard.h"

#include "Utils/SettingsFile.h"

#include <QSettings>

namespace DalvQt::Workspaces {

namespace {
constexpr const char* kRestoreInProgress = "Startup/restoreInProgress";
} // namespace

bool isRestoreInProgress(const QString& settingsPath)
{
    QSettings settings(settingsPath, QSettings::IniFormat);
    warnIfSettingsUnreadable(settings);
    // A missing key reads as false, which is the state that clearRestoreInProgress leaves behind.
    return settings.value(QLatin1String(kRestoreInProgress), false).toBool();
}

void markRestoreInProgress(const QString& settingsPath)
{
    QSettings settings(settingsPath, QSettings::IniFormat);
    settings.setValue(QLatin1String(kRestoreInProgress), true);
    syncSettings(settings, "The layout restore guard");
}

void clearRestoreInProgress(const QString& settingsPath)
{
    QSettings settings(settingsPath, QSettings::IniFormat);
    settings.remove(QLatin1String(kRestoreInProgress));
    syncSettings(settings, "The layout restore guard");
}

void resetLayoutSettings(const QString& settingsPath)
{
    QSettings settings(settingsPath, QSettings::IniFormat);
    // QSettings::remove on a group name drops every key below it.
    for (const char* group : {"MainWindow", "DockWidget", "DualScreen", "WindowLayout"}) {
        settings.remove(QLatin1String(group));
    }
    // These are removed one by one because their groups also hold the named workspaces or other
    // values.
    for (const char* key : {"Workspaces/Single/active", "Workspaces/Dual/active", kRestoreInProgress}) {
        settings.remove(QLatin1String(key));
    }
    syncSettings(settings, "The layout reset");
}

} // namespace DalvQt::Workspaces
