#pragma once

#include "Presentation/MainWindow/WindowStateSequencer.h"
#include "Presentation/Workspaces/WorkspaceTypes.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>

class QDockWidget;
class QMainWindow;

namespace DalvQt::DualScreen {

// One column of the panel window: a dock and its share of the window's width.
struct DockWidthFraction {
    QPointer<QDockWidget> dock;
    double fraction = 0.0;
};
using DockWidthFractions = std::shared_ptr<QList<DockWidthFraction>>;

// The "Panels" window of dual-screen mode: adopts the main window's docks and gives them back with
// their allowed areas, saves and restores its arrangement, and queues the placement of both
// windows on their displays as steps of the window-state sequencer. GUI thread only.
class DualScreenPanelHost : public QObject {
    Q_OBJECT
public:
    explicit DualScreenPanelHost(QObject* parent = nullptr);
    ~DualScreenPanelHost() override;

    // Created on first call; deleted with the host.
    QMainWindow* hostWindow();
    QMainWindow* existingHostWindow() const { return mHostWindow.data(); }

    void adoptDocks(const QList<QDockWidget*>& docks);
    void adoptOptionalDocks(const QList<QDockWidget*>& docks, bool restored);
    // Every dock back into the main window's left area with its former allowed areas; the panel
    // window is hidden at once or through a queued job.
    void returnDocks(QMainWindow& main, bool hideNow);
    void hideHostWindow();
    // viewerDisplay and panelFrame stay null.
    Workspaces::DualScreenLayout captureLayout(const QRect& panelDisplay) const;
    // false (with a warning) when the stored state does not restore.
    bool restoreLayout(const Workspaces::DualScreenLayout& layout);
    void arrangeCanonical(const QList<QDockWidget*>& docks);
    int dockAllFloating();
    void shareMenuActions(QMainWindow& main);
    // Queues "dual-screen placement"; stillValid is asked before every step.
    void placeWindows(QMainWindow& main, const QRect& viewerRect, const QRect& panelRect, bool restored,
                      std::function<bool()> stillValid);

    bool isEqualizePending() const { return mEqualizePending; }
    void clearEqualizePending() { mEqualizePending = false; }

    // The steps that move window onto the display whose available area is rect, keeping its
    // full-screen state.
    static void appendPlacementSteps(std::vector<MainWindow::WindowStateSequencer::Step>& steps, QWidget& window,
                                     const QRect& rect);
    static void captureColumnFractions(QMainWindow& window, QList<DockWidthFraction>& fractions);
    static MainWindow::WindowStateSequencer::Step columnFractionStep(QMainWindow& window,
                                                                     const DockWidthFractions& fractions);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rememberAllowedAreas(QDockWidget& dock);
    MainWindow::WindowStateSequencer::Step columnEqualizeStep(QMainWindow& window);

    QPointer<QMainWindow> mHostWindow;
    QMap<QString, int> mSavedAllowedAreas;
    bool mEqualizePending = false;
};

} // namespace DalvQt::DualScreen
