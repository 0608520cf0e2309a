#pragma once

#include <QObject>
#include <QPointer>

class QAction;
class QActionGroup;
class QMainWindow;
class QMenu;

namespace DalvQt::DualScreen {

class DualScreenController;

// The "Dual Screen" submenu of the View menu: the mode toggle, the choice of viewer and panel
// display, and the swap. Everything is disabled while only one display exists. GUI thread only.
class DualScreenMenuBuilder : public QObject {
    Q_OBJECT
public:
    DualScreenMenuBuilder(DualScreenController* controller, QMainWindow* window, QObject* parent = nullptr);

    // Created on first use; the check mark follows the controller, not the click.
    QAction* dualScreenAction();
    QMenu* menu();
    void rebuildDisplayMenus();
    void refresh();

signals:
    void modeToggleRequested(bool wantDual);

private:
    void syncDisplayChecks();
    void syncDualAction();
    void syncEnabled();

    QPointer<DualScreenController> mController;
    QPointer<QMainWindow> mWindow;
    QPointer<QMenu> mMenu;
    QPointer<QMenu> mViewerMenu;
    QPointer<QMenu> mPanelMenu;
    QPointer<QAction> mDualScreenAction;
    QPointer<QAction> mSwapAction;
    QPointer<QActionGroup> mViewerGroup;
    QPointer<QActionGroup> mPanelGroup;
};

} // namespace DalvQt::DualScreen
