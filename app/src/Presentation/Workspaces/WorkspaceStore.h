#pragma once

#include "Presentation/Workspaces/WorkspaceTypes.h"

#include <QList>
#include <QString>

#include <optional>

namespace DalvQt::Workspaces {

// The named workspaces of both screen modes, the live "Default" layout keys, the dual-screen
// panel record and the last screen mode, in the application's INI settings file. Holds only the
// path: every operation opens the file, writes through to disk and closes it again, so two stores
// on one path see each other's changes at once. Refusals return false and write nothing.
// GUI thread only.
class WorkspaceStore {
public:
    static constexpr int kMaxNamedWorkspaces = 10;

    // An empty path stands for the application's settings file.
    explicit WorkspaceStore(QString settingsPath = {});

    QString settingsPath() const;
    static QString defaultName();
    static QString activeKey(WorkspaceMode mode);
    static QString namesKey(WorkspaceMode mode);
    // "Workspaces/<Mode>/layouts/<name as lower-case hex UTF-8>".
    static QString layoutPrefix(WorkspaceMode mode, const QString& name);

    // Empty until the mode's active key exists; then "Default" followed by the stored names.
    QList<WorkspaceEntry> list(WorkspaceMode mode) const;
    bool exists(WorkspaceMode mode, const QString& name) const;
    QString activeName(WorkspaceMode mode) const;
    void setActiveName(WorkspaceMode mode, const QString& name);

    WorkspaceSnapshot load(WorkspaceMode mode, const QString& name) const;
    // "Default" writes the live keys of the mode; an unknown name writes nothing.
    void save(WorkspaceMode mode, const QString& name, const WorkspaceSnapshot& snapshot);
    // At most kMaxNamedWorkspaces names per mode; the new one becomes active.
    bool create(WorkspaceMode mode, const QString& name, const WorkspaceSnapshot& snapshot);
    bool rename(WorkspaceMode mode, const QString& oldName, const QString& newName);
    bool remove(WorkspaceMode mode, const QString& name);
    // Seeds empty live keys from the snapshot and points a missing or stale active name at "Default".
    void ensureDefaults(WorkspaceMode mode, const WorkspaceSnapshot& snapshot);

    void saveDualLayout(const DualScreenLayout& layout);
    // Present only with a valid host geometry and a non-empty host state.
    std::optional<DualScreenLayout> loadDualLayout() const;
    // Keeps "DualScreen/viewerDisplay".
    void clearDualLayout();

    void setLastMode(WorkspaceMode mode);
    bool lastModeIsDual() const;

private:
    QString mSettingsPath;
};

} // namespace DalvQt::Workspaces
