#pragma once

#include "Presentation/Workspaces/WorkspaceStore.h"
#include "Presentation/Workspaces/WorkspaceTransition.h"

#include <QObject>

#include <array>
#include <memory>

namespace DalvQt::Workspaces {

class WorkspaceBackend;

// Every workspace command (apply, save as new, overwrite, rename, delete, store and restore
// "Default", switch mode) against the store and the backend of the current mode. Backends are
// not owned. Every apply runs between the start-up restore guard's mark and clear, so a crash
// inside it resets the layout at the next start. GUI thread only.
class WorkspaceCoordinator : public QObject {
    Q_OBJECT
public:
    explicit WorkspaceCoordinator(const QString& settingsPath, QObject* parent = nullptr);
    ~WorkspaceCoordinator() override;

    void setBackend(WorkspaceMode mode, WorkspaceBackend* backend);
    WorkspaceBackend* backend(WorkspaceMode mode) const;
    WorkspaceBackend* currentBackend() const { return backend(mMode); }
    WorkspaceStore* store() const { return mStore.get(); }
    WorkspaceMode mode() const { return mMode; }
    QString activeName() const;
    bool isInitialized() const { return mInitialized; }

    // Once, after the main window has restored its configuration.
    void initialize(WorkspaceMode mode);
    bool createWorkspace(const QString& name);
    bool overwriteWorkspace(WorkspaceMode mode, const QString& name);
    bool renameWorkspace(WorkspaceMode mode, const QString& oldName, const QString& newName);
    bool deleteWorkspace(WorkspaceMode mode, const QString& name);
    void applyWorkspace(WorkspaceMode mode, const QString& name);
    bool switchMode(WorkspaceMode mode);
    // Keeps the mode in step when the dual-screen side changed its activity by itself.
    void followMode(WorkspaceMode mode);
    void saveActiveWorkspace();
    void storeDefault();
    void restoreDefault();

signals:
    void changed();
    // Immediately before a layout is captured or applied.
    void canonicalLayoutRequired();

private:
    void applyNow(WorkspaceMode mode, const QString& name);
    void applyGuarded(WorkspaceBackend& backend, const WorkspaceSnapshot& snapshot);
    void reapplyActive();
    void captureDefaultIfEmpty(WorkspaceMode mode);
    bool runSwitch(WorkspaceMode mode);

    std::unique_ptr<WorkspaceStore> mStore;
    std::array<WorkspaceBackend*, 2> mBackends{};
    WorkspaceMode mMode = WorkspaceMode::Single;
    bool mInitialized = false;
    WorkspaceTransition mTransition;
};

} // namespace DalvQt::Workspaces
