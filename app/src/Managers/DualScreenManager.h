#pragma once

#include <QObject>
#include <QString>

class QMainWindow;

namespace DalvQt::Workspaces {
class WorkspaceBackend;
}

// Dual-screen mode: the second window for the panels, its menu and its saved mode. Lives on the GUI
// thread.
class DualScreenManager : public QObject {
    Q_OBJECT
public:
    explicit DualScreenManager(const QString& settingsFilePath, QObject* parent = nullptr);
    ~DualScreenManager() override;

    void init(QMainWindow* mainWindow);
    // The workspace backend of the dual-screen mode; null until the mode is built.
    DalvQt::Workspaces::WorkspaceBackend* workspaceBackend() const;

signals:
    void dualScreenActiveChanged(bool active);
    void dualScreenToggleRequested(bool wantDualScreen);

public slots:
    void onPrepareCloseRedock();

private:
    QString mSettingsFilePath;
};
