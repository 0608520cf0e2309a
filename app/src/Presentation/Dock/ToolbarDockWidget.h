#pragma once

#include <QDockWidget>
#include <QPointer>
#include <QString>

class CustomTitleBarWidget;
class QAction;
class QMainWindow;
class QToolBar;

// The base of every panel: a dock with the application's own title bar (CustomTitleBarWidget).
// The title hides while the dock shares a tab group with another docked panel, the Undock and
// Close buttons follow the dock's features (refreshed when they change), and a dock that starts
// to float near an edge of its main window is moved 20 pixels away from it. Only a dock whose
// parent is the main window (a QMainWindow) hides its title and is moved; the main window's
// configurationRestored() signal, when it has one, refreshes the title bar. GUI thread only.
class ToolbarDockWidget : public QDockWidget {
    Q_OBJECT
public:
    static constexpr int kNudge = 20;
    // An edge this close to the main window's (inclusive) counts as near.
    static constexpr int kNearDistance = 99;

    ToolbarDockWidget(const QString& title, QWidget* parent);

    void setToolBar(QToolBar* toolBar);
    void centerTitle();
    void setMenuButtonVisible(bool visible);
    void addMenuAction(QAction* action);
    void insertMenuAction(QAction* before, QAction* action);
    void addMenuSeparator();

    bool isFloatable() const;
    bool isClosable() const;
    bool isTabified() const;

public slots:
    void onDockWidgetStateChanged(bool isTopLevel);

private slots:
    void updateTitleBar();

private:
    // The parent main window while it is one (none once its QMainWindow part is destroyed).
    QMainWindow* mainWindow() const;
    void nudgeFromMainWindowEdges();
    // This dock's title bar and those of the main window's other panels.
    void updateTabGroupTitleBars();

    QPointer<QWidget> mMainWindow;
    CustomTitleBarWidget* mTitleBar;
};
