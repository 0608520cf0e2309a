#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QMainWindow;

namespace DalvQt::Workspaces {
class SingleScreenBackend;
class WorkspaceBackend;
class WorkspaceCoordinator;
class WorkspaceMenuBuilder;
} // namespace DalvQt::Workspaces

// Named workspaces of the single- and dual-screen modes and the workspace menu: owns the
// single-screen backend, the coordinator and the menu builder, and re-saves the active workspace
// when the application closes. Lives on the GUI thread.
class WorkspaceManager : public QObject {
    Q_OBJECT
public:
    explicit WorkspaceManager(const QString& settingsFilePath, QObject* parent = nullptr);
    ~WorkspaceManager() override;

    void init(QMainWindow* mainWindow);
    // The backend of the dual-screen mode; not owned, may be null.
    void setDualScreenBackend(DalvQt::Workspaces::WorkspaceBackend* backend);

    DalvQt::Workspaces::WorkspaceCoordinator* coordinator() const { return mCoordinator.get(); }
    DalvQt::Workspaces::WorkspaceMenuBuilder* menuBuilder() const { return mMenuBuilder.get(); }
    // Asked by the main window on close: true skips its own writing of the layout keys.
    bool handleCloseSaveSettings();

signals:
    void requestCloseRedock();
    void canonicalLayoutRequired();

public slots:
    void onDualScreenToggleRequested(bool wantDualScreen);
    void onDualScreenActiveChanged(bool active);

private:
    std::unique_ptr<DalvQt::Workspaces::SingleScreenBackend> mSingleBackend;
    std::unique_ptr<DalvQt::Workspaces::WorkspaceCoordinator> mCoordinator;
    std::unique_ptr<DalvQt::Workspaces::WorkspaceMenuBuilder> mMenuBuilder;
    QPointer<QMainWindow> mMainWindow;
    bool mDualActive = false;
};
