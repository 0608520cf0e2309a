#pragma once

#include "Presentation/Workspaces/WorkspaceTypes.h"

#include <QObject>
#include <QPointer>

class QMainWindow;
class QMenu;

namespace DalvQt::Workspaces {

class WorkspaceCoordinator;

// The "Workspace" submenu of the View menu: the workspaces of both screen modes with apply,
// overwrite, rename and delete, save as new, and store or restore "Default". Rebuilt whenever the
// coordinator reports a change or the number of screens changes. GUI thread only.
class WorkspaceMenuBuilder : public QObject {
    Q_OBJECT
public:
    WorkspaceMenuBuilder(WorkspaceCoordinator* coordinator, QMainWindow* window, QObject* parent = nullptr);
    ~WorkspaceMenuBuilder() override;

    // Created and filled on first call; owned by the builder.
    QMenu* menu();
    void setScreenCount(int count);
    void rebuild();

private:
    void addItem(const WorkspaceEntry& entry, const QString& label, const QString& active);
    void saveAsNew();
    void renameWorkspace(WorkspaceMode mode, const QString& name);

    QPointer<WorkspaceCoordinator> mCoordinator;
    QPointer<QMainWindow> mWindow;
    QPointer<QMenu> mMenu;
    int mScreenCount = 1;
};

} // namespace DalvQt::Workspaces
