/*
 * Runs the two-window mode, in which the main window stays on one display and its docks move to a
 * host window on another. enterDualMode saves the single-window state, hands the docks to
 * mPanelHost and places both windows; restoreSingleScreenLayout and prepareCloseRedock undo this.
 * mActive gates the event filter, the dock handler and the placement, so its position within each
 * sequence matters. mSelection says which display has which role, and mStore remembers the last
 * mode and layout between runs.
 */
#include "Presentation/DualScreen/DualScreenController.h"

#include "Presentation/DualScreen/CanonicalDockArrangement.h"
#include "Presentation/MainWindow/FullScreenUx.h"
#include "Presentation/MainWindow/MainWindowLayout.h"
#include "Presentation/MainWindow/NativeWindowBridge.h"
#include "Presentation/MainWindow/WindowStateSequencer.h"
#include "Presentation/MainWindow/WindowSteps.h"
#include "Presentation/ViewerFocus/ViewerFocusMode.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLayout>
#include <QMainWindow>

namespace DalvQt::DualScreen {

namespace {

using MainWindow::WindowStateSequencer;
using Workspaces::WorkspaceMode;
using Workspaces::WorkspaceSnapshot;

// Qt rejects a saved state whose version differs from the one given to restoreState, so changing
// this number invalidates stored layouts.
constexpr int kLayoutVersion = 0;
constexpr const char* kLookInfoDock = "LookInfoDock";

// Qt's own full-screen flag does not cover the native kind, so both are asked.
bool inAnyFullScreen(QWidget& window) { return window.isFullScreen() || MainWindow::isNativeFullScreen(window); }

// Shift+Tab can arrive as Key_Backtab or as Key_Tab with Shift. Combinations with Ctrl are
// excluded.
bool isSwapKey(const QKeyEvent& key)
{
    const Qt::KeyboardModifiers modifiers = key.modifiers();
    if (modifiers.testFlag(Qt::ControlModifier)) {
        return false;
    }
    return key.key() == Qt::Key_Backtab || (key.key() == Qt::Key_Tab && modifiers.testFlag(Qt::ShiftModifier));
}

} // namespace

DualScreenController::DualScreenController(QMainWindow* window, QObject* parent)
    : QObject(parent), mWindow(window)
{
    // Filtering at the application shows the events of both windows and of their child widgets in
    // one place.
    qApp->installEventFilter(this);
    // Each move restarts this timer, so the placement check runs once the window has rested for
    // the interval.
    mPlacementTimer.setSingleShot(true);
    mPlacementTimer.setInterval(kPlacementCheckMs);
    connect(&mPlacementTimer, &QTimer::timeout, this, &DualScreenController::checkWindowPlacement);
}

DualScreenController::~DualScreenController() { qApp->removeEventFilter(this); }

void DualScreenController::setSettingsPath(const QString& path) { mStore = Workspaces::WorkspaceStore(path); }

// Falling below two displays leaves dual mode first, which also clears mActive and so skips the
// placement at the end. If only the available areas change, for example by a resized taskbar, the
// selection is updated but the windows are not moved.
void DualScreenController::setScreens(const QList<QRect>& available, const QList<QRect>& full)
{
    const QList<QRect> effectiveFull = full.isEmpty() ? available : full;
    const bool sameFull = effectiveFull == mFullGeometries;
    mFullGeometries = effectiveFull;
    mSelection.setScreens(available, full);
    mScreenCount = int(available.size());
    if (mScreenCount < 2 && mActive) {
        restoreSingleScreenLayout();
    }
    emit changed();
    if (mActive && !sameFull) {
        placeDualWindows(false);
    }
}

void DualScreenController::setViewerIndex(int index)
{
    // A refused index emits nothing. Taking the panels' display swaps the roles, so both windows
    // are placed again and not just one.
    if (!mSelection.setViewer(index)) {
        return;
    }
    emit changed();
    if (mActive) {
        placeDualWindows(false);
    }
}

void DualScreenController::setPanelIndex(int index)
{
    if (!mSelection.setPanel(index)) {
        return;
    }
    emit changed();
    if (mActive) {
        placeDualWindows(false);
    }
}

void DualScreenController::swapDisplays()
{
    mSelection.swap();
    emit changed();
    if (mActive) {
        placeDualWindows(false);
    }
}

void DualScreenController::placeDualWindows(bool restored)
{
    if (mWindow.isNull() || mPanelHost.existingHostWindow() == nullptr) {
        return;
    }
    // The placement runs later, when the controller or window may be gone or the mode left; the
    // callback lets it find out.
    const QPointer<DualScreenController> self(this);
    mPanelHost.placeWindows(*mWindow, mSelection.viewerAvailable(), mSelection.panelAvailable(), restored,
                            [self] { return self && self->mActive && self->mWindow; });
}

// With configured names, the docks found are shown and returned in the order of the names. Without
// names, the visible docks are taken, plus the look information dock even if it was hidden.
// Despite being const, this changes the visibility of docks.
QList<QDockWidget*> DualScreenController::panelDocks() const
{
    QList<QDockWidget*> docks;
    if (mWindow.isNull()) {
        return docks;
    }
    if (!mPanelDockNames.isEmpty()) {
        for (const QString& name : mPanelDockNames) {
            if (auto* dock = mWindow->findChild<QDockWidget*>(name)) {
                dock->show();
                docks << dock;
            }
        }
        return docks;
    }
    for (QDockWidget* dock : mWindow->findChildren<QDockWidget*>()) {
        if (dock->isVisible()) {
            docks << dock;
        }
    }
    auto* lookInfo = mWindow->findChild<QDockWidget*>(QLatin1String(kLookInfoDock));
    if (lookInfo != nullptr && !docks.contains(lookInfo)) {
        lookInfo->show();
        docks << lookInfo;
    }
    return docks;
}

QList<QDockWidget*> DualScreenController::optionalDocks() const
{
    QList<QDockWidget*> docks;
    // Without configured names, panelDocks already returns the visible docks, and a second list
    // would adopt them twice.
    if (mWindow.isNull() || mPanelDockNames.isEmpty()) {
        return docks;
    }
    for (const QString& name : mOptionalDockNames) {
        auto* dock = mWindow->findChild<QDockWidget*>(name);
        if (dock != nullptr && dock->isVisible()) {
            docks << dock;
        }
    }
    return docks;
}

void DualScreenController::enterDualMode()
{
    // One display would put both windows on it: refused like a missing display.
    if (mActive || mWindow.isNull() || mScreenCount < 2 || mSelection.viewerIndex() == mSelection.panelIndex()
        || !mSelection.viewerAvailable().isValid() || !mSelection.panelAvailable().isValid()) {
        return;
    }
    for (QDockWidget* dock : mWindow->findChildren<QDockWidget*>()) {
        const QPointer<QDockWidget> guarded(dock);
        // The connections outlive the mode, so the old one is removed before each entry; otherwise
        // one change would call the handler several times.
        disconnect(dock, &QDockWidget::visibilityChanged, this, nullptr);
        connect(dock, &QDockWidget::visibilityChanged, this,
                [this, guarded](bool visible) { onDockVisibilityChanged(guarded.data(), visible); });
    }
    emit dualScreenActiveChanged(true);
    // Must be taken while the docks are still in the main window, because this state puts them
    // back later.
    mSavedSingleState = mWindow->saveState(kLayoutVersion);
    mSavedSingleGeometry = mWindow->saveGeometry();

    QMainWindow* host = mPanelHost.hostWindow();
    mPanelHost.shareMenuActions(*mWindow);
    const QList<QDockWidget*> panels = panelDocks();
    const QList<QDockWidget*> optional = optionalDocks();
    // restoreState places only docks that already belong to the window, so the panels are adopted
    // before the saved layout is tried.
    mPanelHost.adoptDocks(panels);
    const bool restored = restoreSavedPanelLayout();
    mPanelHost.adoptOptionalDocks(optional, restored);
    if (!restored) {
        mPanelHost.arrangeCanonical(panels + optional);
    }
    // Placement is queued, so it sees the mode as active.
    mActive = true;
    placeDualWindows(restored);
    host->show();

    emit changed();
    // Remembered so that restoreDualModeAtStartup enters the mode again on the next start.
    mStore.setLastMode(WorkspaceMode::Dual);
}

bool DualScreenController::restoreSavedPanelLayout()
{
    const auto layout = mStore.loadDualLayout();
    if (!layout) {
        return false;
    }
    // The full frame is the steadier key: if a taskbar on a 1920x1080 display grows from 40 to 60
    // pixels, the available height changes from 1040 to 1020 while the frame still matches. A
    // layout without a valid frame is compared by its available area.
    const bool samePanelDisplay = layout->panelFrame.isValid() ? layout->panelFrame == mSelection.panelFull()
                                                                : layout->panelDisplay == mSelection.panelAvailable();
    return samePanelDisplay && mPanelHost.restoreLayout(*layout);
}

// A dock that becomes visible in the main window during dual mode moves to the host. Docks already
// in the host have another parent and are left alone. While enterDualMode shows its docks, mActive
// is still false, so they do not come through here.
void DualScreenController::onDockVisibilityChanged(QDockWidget* dock, bool visible)
{
    if (!mActive || !visible || dock == nullptr || mWindow.isNull() || mPanelHost.existingHostWindow() == nullptr) {
        return;
    }
    if (dock->parentWidget() == mWindow.data()) {
        mPanelHost.adoptDocks({dock});
    }
}

void DualScreenController::restoreSingleScreenLayout()
{
    if (mWindow.isNull()) {
        return;
    }
    // Cleared before the docks return, or their visibility changes would send them straight back
    // to the host. It also makes the check of a pending placement fail.
    mActive = false;
    mPanelHost.returnDocks(*mWindow, false);
    // The job runs from a queue, so it holds copies and a guarded pointer. It does not depend on
    // this controller still existing or on the saved members staying unchanged.
    const QPointer<QMainWindow> window = mWindow;
    const QByteArray state = mSavedSingleState;
    const QByteArray geometry = mSavedSingleGeometry;
    WindowStateSequencer::Job job;
    job.name = QStringLiteral("restore single-screen layout");
    job.steps.push_back(MainWindow::WindowSteps::call([window, state, geometry] {
        if (window.isNull()) {
            return;
        }
        // A full-screen window keeps its geometry and gets only its dock layout back.
        if (!inAnyFullScreen(*window)) {
            window->restoreGeometry(geometry);
            window->restoreState(state, kLayoutVersion);
            // restoreGeometry also restores a saved full-screen state, which is left here.
            if (window->isFullScreen()) {
                window->showNormal();
            }
        } else {
            window->restoreState(state, kLayoutVersion);
        }
    }));
    WindowStateSequencer::instance()->enqueue(std::move(job));
    emit changed();
    mStore.setLastMode(WorkspaceMode::Single);
    emit dualScreenActiveChanged(false);
}

// The viewer display and the full panel frame are added because selectByRects needs them to find
// the same displays at the next start.
void DualScreenController::saveDualLayout()
{
    Workspaces::DualScreenLayout layout = mPanelHost.captureLayout(mSelection.panelAvailable());
    layout.viewerDisplay = mSelection.viewerAvailable();
    layout.panelFrame = mSelection.panelFull();
    mStore.saveDualLayout(layout);
}

// Restores the main window at once instead of through the sequencer's queue. The dual layout is
// saved first, while the host still holds the docks. The last mode is stored as Dual, so the next
// start returns to it.
void DualScreenController::prepareCloseRedock()
{
    if (!mActive || mWindow.isNull()) {
        return;
    }
    saveDualLayout();
    mActive = false;
    mPanelHost.returnDocks(*mWindow, true);
    if (mWindow->isFullScreen()) {
        mWindow->showNormal();
    }
    mWindow->restoreGeometry(mSavedSingleGeometry);
    mWindow->restoreState(mSavedSingleState, kLayoutVersion);
    MainWindow::stripMaximizedAndFullScreen(*mWindow);
    mStore.setLastMode(WorkspaceMode::Dual);
}

void DualScreenController::restoreDualModeAtStartup()
{
    if (!mStore.lastModeIsDual()) {
        return;
    }
    // With too few displays the stored mode becomes Single, so a later start with two displays
    // also begins with one window.
    if (mScreenCount < 2) {
        mStore.setLastMode(WorkspaceMode::Single);
        return;
    }
    if (const auto layout = mStore.loadDualLayout()) {
        // If the stored panel display is missing, the selection stays as it was and the mode is
        // entered with that choice.
        mSelection.selectByRects(layout->viewerDisplay, layout->panelDisplay, layout->panelFrame);
    }
    enterDualMode();
}

int DualScreenController::dockAllFloatingPanels() { return mActive ? mPanelHost.dockAllFloating() : 0; }

// Does nothing special outside dual mode. Returning true consumes an event; the rest goes on to
// its receiver.
bool DualScreenController::eventFilter(QObject* watched, QEvent* event)
{
    if (!mActive) {
        return QObject::eventFilter(watched, event);
    }
    QMainWindow* host = mPanelHost.existingHostWindow();
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (isSwapKey(*key)) {
            // Where the key is not allowed, it passes through and keeps its usual meaning, such as
            // moving the focus backwards.
            if (ViewerFocus::isGlobalKeyAllowed(QApplication::focusWidget(), QApplication::activeModalWidget() != nullptr)) {
                swapDisplays();
                return true;
            }
        }
        break;
    }
    case QEvent::Move:
        if (watched != nullptr && (watched == mWindow.data() || watched == host)) {
            mPlacementTimer.start();
        }
        break;
    case QEvent::Close:
        // Closing the host means closing the main window. The host's own close is ignored, so it
        // stays open if the main window refuses.
        if (watched != nullptr && watched == host && mWindow) {
            event->ignore();
            mWindow->close();
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// Swaps the roles when a window's centre lies on the other role's display. With the viewer on x 0
// to 1919 and the panels on 1920 to 3839, a main window centred at 2500 triggers the swap. Once
// both windows have arrived on their new displays, a further check finds nothing to do.
void DualScreenController::checkWindowPlacement()
{
    QMainWindow* host = mPanelHost.existingHostWindow();
    const QRect viewerRect = mSelection.viewerAvailable();
    const QRect panelRect = mSelection.panelAvailable();
    if (!mActive || mWindow.isNull() || host == nullptr || !viewerRect.isValid() || !panelRect.isValid()) {
        return;
    }
    // While window steps are queued or a mouse button is down, positions are not final, so the
    // check is postponed by another interval.
    if (!WindowStateSequencer::instance()->isIdle() || MainWindow::anyMouseButtonPressed()) {
        mPlacementTimer.start();
        return;
    }
    // The centre counts only for windows that are not in full screen.
    const bool mainOnPanelDisplay = !inAnyFullScreen(*mWindow) && panelRect.contains(mWindow->geometry().center());
    const bool hostOnViewerDisplay = !inAnyFullScreen(*host) && viewerRect.contains(host->geometry().center());
    if (mainOnPanelDisplay || hostOnViewerDisplay) {
        swapDisplays();
    }
}

bool DualScreenController::isPresentDisplay(const QRect& available) const
{
    return mSelection.availableGeometries().contains(available);
}

WorkspaceSnapshot DualScreenController::captureWorkspace() const
{
    WorkspaceSnapshot snapshot;
    // The empty snapshot has neither geometry nor state, which applyWorkspace ignores.
    if (!mActive) {
        return snapshot;
    }
    if (QMainWindow* host = mPanelHost.existingHostWindow()) {
        snapshot.geometry = host->saveGeometry();
        snapshot.windowState = host->saveState(kLayoutVersion);
    }
    snapshot.panelDisplay = mSelection.panelAvailable();
    snapshot.viewerDisplay = mSelection.viewerAvailable();
    return snapshot;
}

void DualScreenController::applyWorkspace(const WorkspaceSnapshot& snapshot)
{
    QMainWindow* host = mPanelHost.existingHostWindow();
    if (!mActive || host == nullptr || (snapshot.geometry.isEmpty() && snapshot.windowState.isEmpty())) {
        return;
    }
    // A layout made for a panel display that is gone is not applied: the panels take the
    // canonical columns on the display chosen now.
    if (snapshot.panelDisplay.isValid() && !isPresentDisplay(snapshot.panelDisplay)) {
        mPanelHost.arrangeCanonical(host->findChildren<QDockWidget*>());
        placeDualWindows(false);
        return;
    }
    if (!snapshot.windowState.isEmpty()) {
        mPanelHost.clearEqualizePending();
        // The host takes the display's size first, because restoreState fits the docks into the
        // window's current size.
        if (snapshot.panelDisplay.isValid() && !inAnyFullScreen(*host)) {
            host->setGeometry(snapshot.panelDisplay);
        }
        // A rejected state is only logged; the displays are still chosen and the windows placed
        // below.
        if (!host->restoreState(snapshot.windowState, kLayoutVersion)) {
            qWarning("Dual workspace layout could not be restored (corrupt blob).");
        }
        // Carries out pending layout work now, before the windows are placed.
        if (QLayout* layout = host->layout()) {
            layout->activate();
        }
    }
    // The null frame makes the match use the available rectangle. A snapshot without a panel
    // display leaves the selection unchanged.
    if (mSelection.selectByRects(snapshot.viewerDisplay, snapshot.panelDisplay, QRect())) {
        emit changed();
    }
    // Listeners of changed() may have left dual mode, so the flag is read again.
    if (mActive) {
        placeDualWindows(false);
    }
}

void DualScreenController::resetPanelLayout()
{
    QMainWindow* host = mPanelHost.existingHostWindow();
    if (!mActive || mWindow.isNull() || host == nullptr) {
        return;
    }
    // Without this the next enterDualMode could bring the old layout back.
    mStore.clearDualLayout();
    mPanelHost.arrangeCanonical(host->findChildren<QDockWidget*>());
}

bool DualScreenController::WorkspaceBackendAdapter::isAvailable() const { return mController->mActive; }

WorkspaceSnapshot DualScreenController::WorkspaceBackendAdapter::capture() const
{
    return mController->captureWorkspace();
}

void DualScreenController::WorkspaceBackendAdapter::apply(const WorkspaceSnapshot& snapshot)
{
    mController->applyWorkspace(snapshot);
}

void DualScreenController::WorkspaceBackendAdapter::resetToDefault() { mController->resetPanelLayout(); }

// enterDualMode can refuse without reporting it, so the flag is read afterwards. If the mode was
// already active, the result is true as well.
bool DualScreenController::WorkspaceBackendAdapter::enter()
{
    mController->enterDualMode();
    return mController->mActive;
}

void DualScreenController::WorkspaceBackendAdapter::leave()
{
    if (mController->mActive && mController->mWindow) {
        mController->restoreSingleScreenLayout();
    }
}

} // namespace DalvQt::DualScreen
