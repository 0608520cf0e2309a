#pragma once

#include <QByteArray>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <map>

class QAction;
class QMenu;
class ShortcutsDialog;
class ToolbarDockWidget;

// The application's single main window: menu bar and its fixed actions, registries through
// which the managers add their menu entries and docks, the Application Log dock, and the saved
// geometry, dock layout and floating docks ("MainWindow/geometry", "MainWindow/windowState",
// "DockWidget/floatingState" in the settings file). A close while any window is in full screen is
// deferred until the windows have left it, through the window-state sequencer. GUI thread only.
class DalvMainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kDefaultWidth = 1690;
    static constexpr int kDefaultHeight = 1000;
    static constexpr int kMaxLogLines = 500;
    // Deferred closes that find a window still in full screen before the window closes anyway.
    static constexpr int kMaxDeferredCloses = 2;

    explicit DalvMainWindow(QWidget* parent = nullptr);
    ~DalvMainWindow() override;

    void restoreSettings();
    void applyRestoredWindowState();
    void saveSettings();

    QByteArray canonicalLayout() const { return mCanonicalLayout; }
    QAction* dockAllPanelsAction() const { return mDockAllPanelsAction; }

    void addWindowMenuAction(QAction* action);
    void addEditMenuAction(QAction* action);
    void addViewMenuAction(QAction* action, int order);
    // Asked on close: true means the window's own writing of the layout keys is skipped.
    void setSaveSettingsOverride(std::function<bool()> override);

    // The "https://<host>/…" page that Online Help opens.
    static QString onlineHelpUrl();

signals:
    void configurationRestored();
    void openContactSupport(bool checked);

public slots:
    void about();
    void showShortcuts();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void createActions();
    void createMenus();
    void createLogDock();
    void rebuildViewMenu();
    void toggleFullScreen();
    void writeSettings(const QByteArray& geometry);
    void rememberNormalGeometry();

    QMenu* mEditMenu = nullptr;
    QMenu* mHelpMenu = nullptr;
    QMenu* mViewMenu = nullptr;
    QMenu* mWindowMenu = nullptr;
    QAction* mAboutAction = nullptr;
    QAction* mQuitAction = nullptr;
    QAction* mFullScreenAction = nullptr;
    QAction* mMinimizeAction = nullptr;
    QAction* mSupportAction = nullptr;
    QAction* mShortcutsAction = nullptr;
    QAction* mDockAllPanelsAction = nullptr;
    ToolbarDockWidget* mLogDock = nullptr;
    QPointer<ShortcutsDialog> mShortcutsDialog;
    std::map<int, QPointer<QAction>> mViewMenuActions;
    QByteArray mCanonicalLayout;
    Qt::WindowStates mStrippedWindowStates;
    std::function<bool()> mSaveSettingsOverride;
    // Bounds the deferred close: a window that never leaves full screen must not keep the
    // application from quitting.
    int mDeferredCloses = 0;
    // The geometry the window last had outside full screen and maximized state, written when the
    // close cannot wait any longer.
    QByteArray mLastNormalGeometry;
};
