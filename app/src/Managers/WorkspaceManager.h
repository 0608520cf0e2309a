#pragma once

#include <QObject>
#include <QString>

class QMainWindow;

namespace DalvQt::Workspaces {
class WorkspaceBackend;
}

// Named workspaces of the single- and dual-screen modes and the workspace menu. Lives on the GUI
// thread.
class WorkspaceManager : public QObject {
    Q_OBJECT
public:
    explicit WorkspaceManager(const QString& settingsFilePath, QObject* parent = nullptr);
    ~WorkspaceManager() override;

    void init(QMainWindow* mainWindow);
    // The backend of the dual-screen mode; not owned, may be null.
    void setDualScreenBackend(DalvQt::Workspaces::WorkspaceBackend* backend);

signals:
    void requestCloseRedock();
    void canonicalLayoutRequired();

public slots:
    void onDualScreenToggleRequested(bool wantDualScreen);
    void onDualScreenActiveChanged(bool active);

private:
    QString mSettingsFilePath;
    DalvQt::Workspaces::WorkspaceBackend* mDualScreenBackend = nullptr;
};
