#pragma once

#include "Presentation/DualScreen/DisplaySelection.h"
#include "Presentation/DualScreen/DualScreenPanelHost.h"
#include "Presentation/Workspaces/WorkspaceBackend.h"
#include "Presentation/Workspaces/WorkspaceStore.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

class QDockWidget;
class QMainWindow;

namespace DalvQt::DualScreen {

// Dual-screen mode: the viewer stays in the main window on the viewer display while the docks
// move into the panel window on the panel display. Chooses the displays, enters and leaves the
// mode, keeps both windows on their displays (swapping them when the user drags one across),
// remembers the panel arrangement between runs and is the workspace backend of dual mode. Leaving
// the mode always brings every dock back into the main window. GUI thread only.
class DualScreenController : public QObject {
    Q_OBJECT
public:
    static constexpr int kPlacementCheckMs = 400;

    class WorkspaceBackendAdapter : public Workspaces::WorkspaceBackend {
    public:
        explicit WorkspaceBackendAdapter(DualScreenController* controller) : mController(controller) {}
        bool isAvailable() const override;
        Workspaces::WorkspaceSnapshot capture() const override;
        void apply(const Workspaces::WorkspaceSnapshot& snapshot) override;
        void resetToDefault() override;
        bool enter() override;
        void leave() override;

    private:
        DualScreenController* mController;
    };

    // Watches the events of the whole application (swap key, window moves, closing the panels).
    explicit DualScreenController(QMainWindow* window, QObject* parent = nullptr);
    ~DualScreenController() override;

    void setSettingsPath(const QString& path);
    void setPanelDockNames(QStringList names) { mPanelDockNames = std::move(names); }
    void setOptionalDockNames(QStringList names) { mOptionalDockNames = std::move(names); }
    // Available and full display rectangles, the primary first.
    void setScreens(const QList<QRect>& available, const QList<QRect>& full);
    int screenCount() const { return mScreenCount; }
    QList<QRect> availableGeometries() const { return mSelection.availableGeometries(); }
    int viewerIndex() const { return mSelection.viewerIndex(); }
    int panelIndex() const { return mSelection.panelIndex(); }
    void setViewerIndex(int index);
    void setPanelIndex(int index);
    bool isActive() const { return mActive; }
    Workspaces::WorkspaceBackend* workspaceBackend() { return &mAdapter; }
    DualScreenPanelHost& panelHost() { return mPanelHost; }

    void enterDualMode();
    void restoreSingleScreenLayout();
    void placeDualWindows(bool restored);
    void swapDisplays();
    // Synchronously, inside the application's close: saves the panel arrangement, returns the
    // docks and keeps "dual" as the mode of the next start.
    void prepareCloseRedock();
    void restoreDualModeAtStartup();
    int dockAllFloatingPanels();

signals:
    void dualScreenActiveChanged(bool active);
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QDockWidget*> panelDocks() const;
    QList<QDockWidget*> optionalDocks() const;
    bool restoreSavedPanelLayout();
    void saveDualLayout();
    void onDockVisibilityChanged(QDockWidget* dock, bool visible);
    void checkWindowPlacement();
    void resetPanelLayout();
    void applyWorkspace(const Workspaces::WorkspaceSnapshot& snapshot);
    Workspaces::WorkspaceSnapshot captureWorkspace() const;
    bool isPresentDisplay(const QRect& available) const;

    QPointer<QMainWindow> mWindow;
    WorkspaceBackendAdapter mAdapter{this};
    DualScreenPanelHost mPanelHost;
    DisplaySelection mSelection;
    QList<QRect> mFullGeometries;
    bool mActive = false;
    QTimer mPlacementTimer;
    int mScreenCount = 1;
    QByteArray mSavedSingleState;
    QByteArray mSavedSingleGeometry;
    Workspaces::WorkspaceStore mStore;
    QStringList mPanelDockNames;
    QStringList mOptionalDockNames;
};

} // namespace DalvQt::DualScreen
