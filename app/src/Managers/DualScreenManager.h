#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QMainWindow;

namespace DalvQt::DualScreen {
class DualScreenController;
class DualScreenMenuBuilder;
class ScreenProvider;
} // namespace DalvQt::DualScreen

namespace DalvQt::Workspaces {
class WorkspaceBackend;
}

// Dual-screen mode: creates the controller and its "Dual Screen" menu, feeds the controller the
// displays and forwards its signals. Lives on the GUI thread.
class DualScreenManager : public QObject {
    Q_OBJECT
public:
    explicit DualScreenManager(const QString& settingsFilePath, QObject* parent = nullptr);
    ~DualScreenManager() override;

    // The displays come from this provider instead of the application's screens; set before init.
    void setScreenProvider(DalvQt::DualScreen::ScreenProvider* provider);
    void init(QMainWindow* mainWindow);
    void updateScreens();
    // The workspace backend of the dual-screen mode; null before init.
    DalvQt::Workspaces::WorkspaceBackend* workspaceBackend() const;
    DalvQt::DualScreen::DualScreenController* controller() const { return mController; }
    DalvQt::DualScreen::DualScreenMenuBuilder* menuBuilder() const { return mMenuBuilder; }

signals:
    void dualScreenActiveChanged(bool active);
    void dualScreenToggleRequested(bool wantDualScreen);

public slots:
    void onPrepareCloseRedock();

private:
    QString mSettingsFilePath;
    QPointer<QMainWindow> mMainWindow;
    // Children of the manager; the provider is the manager's own unless one was set.
    DalvQt::DualScreen::ScreenProvider* mScreens = nullptr;
    DalvQt::DualScreen::DualScreenController* mController = nullptr;
    DalvQt::DualScreen::DualScreenMenuBuilder* mMenuBuilder = nullptr;
};
