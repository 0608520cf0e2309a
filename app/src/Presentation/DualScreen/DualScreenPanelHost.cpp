/*
 * Owns the separate panel window and moves docks between it and the main window. Docks are adopted
 * first, then arranged by a restored layout or in the canonical columns, and placeWindows finally
 * queues the moves of both windows on the shared sequencer. Since queued steps run later, they
 * hold guarded pointers and read sizes when they run. A pending flag carries the wish for equal
 * columns from the arrangement to the placement, and the saved dock areas live from adoption until
 * returnDocks.
 */
#include "Presentation/DualScreen/DualScreenPanelHost.h"

#include "Presentation/DualScreen/CanonicalDockArrangement.h"
#include "Presentation/MainWindow/FullScreenUx.h"
#include "Presentation/MainWindow/MainWindowLayout.h"
#include "Presentation/MainWindow/NativeWindowBridge.h"
#include "Presentation/MainWindow/WindowSteps.h"

#include <QDebug>
#include <QDockWidget>
#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <cmath>

namespace DalvQt::DualScreen {

namespace {

using MainWindow::WindowStateSequencer;
namespace WindowSteps = MainWindow::WindowSteps;

// Saving and restoring must pass the same number: restoreState refuses a state saved with another
// version, so changing it discards the stored panel layouts.
constexpr int kLayoutVersion = 0;
constexpr int kColumnStepTimeoutMs = 1000;
// A column may differ this much from its target width before it is resized again.
constexpr double kColumnTolerance = 0.25;

bool inAnyFullScreen(QWidget& window) { return window.isFullScreen() || MainWindow::isNativeFullScreen(window); }

// Walks submenus recursively and also keeps the action that opens each submenu, placed before its
// children.
void collectActions(const QList<QAction*>& actions, QList<QAction*>& into)
{
    for (QAction* action : actions) {
        if (action->isSeparator()) {
            continue;
        }
        into << action;
        if (QMenu* sub = action->menu()) {
            collectActions(sub->actions(), into);
        }
    }
}

// Resizes the live docks of fractions to their share of the window's width.
void applyFractions(QMainWindow& window, const QList<DockWidthFraction>& fractions)
{
    // The present width is used, not the one at capture time, so columns scale with the window: a
    // fraction of 0.25 gives 480 pixels at a width of 1920 and 640 at 2560.
    const int width = window.width();
    QList<QDockWidget*> docks;
    QList<int> widths;
    for (const DockWidthFraction& entry : fractions) {
        if (entry.dock) {
            docks << entry.dock.data();
            widths << int(std::lround(entry.fraction * width));
        }
    }
    if (!docks.isEmpty()) {
        window.resizeDocks(docks, widths, Qt::Horizontal);
    }
}

// Tells whether each live dock is near enough to its share. With a fraction of 0.25 and a width of
// 2000 the target is 500, and 375 to 625 pixels pass. A window without width, a deleted dock or a
// zero target never holds the step up.
bool fractionsReached(QMainWindow& window, const QList<DockWidthFraction>& fractions)
{
    const int width = window.width();
    if (width <= 0) {
        return true;
    }
    for (const DockWidthFraction& entry : fractions) {
        const double target = entry.fraction * width;
        if (entry.dock && target > 0 && std::abs(entry.dock->width() - target) > kColumnTolerance * target) {
            return false;
        }
    }
    return true;
}

} // namespace

DualScreenPanelHost::DualScreenPanelHost(QObject* parent) : QObject(parent) {}

// The host window has no parent, so it must be deleted here. Docks still inside are its children
// and would die with it; returnDocks has to run first if they are to survive.
DualScreenPanelHost::~DualScreenPanelHost() { delete mHostWindow.data(); }

QMainWindow* DualScreenPanelHost::hostWindow()
{
    if (mHostWindow.isNull()) {
        auto* window = new QMainWindow;
        window->setObjectName(QStringLiteral("DualScreenPanelHost"));
        window->setWindowTitle(tr("Panels"));
        window->setTabPosition(Qt::AllDockWidgetAreas, QTabWidget::North);
        // Animation is off so that docks take their new places at once, which matters to the steps
        // that measure and set column widths. Nested docks allow an area to be split in both
        // directions.
        window->setDockOptions((window->dockOptions() & ~QMainWindow::AnimatedDocks) | QMainWindow::AllowNestedDocks);
        MainWindow::disableWindowManagerAnimations(*window);
        MainWindow::installFullScreenUx(*window);
        window->installEventFilter(this);
        mHostWindow = window;
    }
    return mHostWindow.data();
}

bool DualScreenPanelHost::eventFilter(QObject* watched, QEvent* event)
{
    // Installed on the host window only. It sends events from its QWidget and QObject destructors too,
    // when it is a main window no more: the cast gives none then (the guarded pointer's would be undefined).
    if (event->type() == QEvent::WinIdChange) {
        // A new native window does not inherit what was set on the old one, so the animation
        // setting is applied again. Without a window handle there is nothing to apply it to. The
        // event is passed on in either case.
        auto* window = qobject_cast<QMainWindow*>(watched);
        if (window != nullptr && window->windowHandle() != nullptr) {
            MainWindow::disableWindowManagerAnimations(*window);
        }
    }
    return QObject::eventFilter(watched, event);
}

// Opens all areas to the dock and notes its own setting under its object name. Only the first call
// stores a value; a second adoption would otherwise save the widened areas as the original ones.
void DualScreenPanelHost::rememberAllowedAreas(QDockWidget& dock)
{
    const QString name = dock.objectName();
    if (!name.isEmpty() && !mSavedAllowedAreas.contains(name)) {
        mSavedAllowedAreas.insert(name, int(dock.allowedAreas()));
    }
    dock.setAllowedAreas(Qt::AllDockWidgetAreas);
}

void DualScreenPanelHost::adoptDocks(const QList<QDockWidget*>& docks)
{
    QMainWindow* host = hostWindow();
    for (QDockWidget* dock : docks) {
        if (dock == nullptr) {
            continue;
        }
        rememberAllowedAreas(*dock);
        host->addDockWidget(Qt::LeftDockWidgetArea, dock);
        dock->setFloating(false);
        dock->show();
    }
    tabifyLogWithBatchExport(*host);
}

// With restored set, this must follow restoreLayout: restoreDockWidget finds a place only for a
// dock that the restored state already mentions. A dock unknown to that state falls back to plain
// adoption on the left.
void DualScreenPanelHost::adoptOptionalDocks(const QList<QDockWidget*>& docks, bool restored)
{
    QMainWindow* host = hostWindow();
    for (QDockWidget* dock : docks) {
        if (dock == nullptr) {
            continue;
        }
        rememberAllowedAreas(*dock);
        if (restored && host->restoreDockWidget(dock)) {
            dock->show();
        } else {
            adoptDocks({dock});
        }
    }
}

// Moves each dock of the panel window to the left area of the main window, then gives back the
// allowed areas. With hideNow the window is hidden before the call returns; otherwise hiding is
// queued behind the other window steps.
void DualScreenPanelHost::returnDocks(QMainWindow& main, bool hideNow)
{
    if (mHostWindow) {
        for (QDockWidget* dock : mHostWindow->findChildren<QDockWidget*>()) {
            main.addDockWidget(Qt::LeftDockWidgetArea, dock);
        }
        if (hideNow) {
            if (mHostWindow->isFullScreen()) {
                mHostWindow->showNormal();
            }
            mHostWindow->hide();
        } else {
            hideHostWindow();
        }
    }
    for (QDockWidget* dock : main.findChildren<QDockWidget*>()) {
        const auto saved = mSavedAllowedAreas.constFind(dock->objectName());
        if (!dock->objectName().isEmpty() && saved != mSavedAllowedAreas.constEnd()) {
            dock->setAllowedAreas(Qt::DockWidgetAreas(saved.value()));
        }
    }
    // Must be emptied, because rememberAllowedAreas keeps existing entries and the next adoption
    // would miss areas changed in between.
    mSavedAllowedAreas.clear();
}

void DualScreenPanelHost::hideHostWindow()
{
    if (mHostWindow.isNull()) {
        return;
    }
    const QPointer<QMainWindow> host = mHostWindow;
    WindowStateSequencer::Job job;
    job.name = QStringLiteral("hide panel host");
    job.steps.push_back(WindowSteps::exitFullScreen(*host));
    job.steps.push_back(WindowSteps::call([host] {
        // Checked when the step runs, not when it is queued: if docks were adopted again in the
        // meantime, the window is in use and stays visible.
        if (host && host->findChildren<QDockWidget*>().isEmpty()) {
            host->hide();
        }
    }));
    WindowStateSequencer::instance()->enqueue(std::move(job));
}

Workspaces::DualScreenLayout DualScreenPanelHost::captureLayout(const QRect& panelDisplay) const
{
    Workspaces::DualScreenLayout layout;
    if (mHostWindow) {
        layout.hostGeometry = mHostWindow->geometry();
        layout.hostState = mHostWindow->saveState(kLayoutVersion);
        layout.panelDisplay = panelDisplay;
    }
    return layout;
}

// The docks must already be in the panel window, since restoreState matches them by object name.
// On false the caller still has to arrange them, for instance with arrangeCanonical.
bool DualScreenPanelHost::restoreLayout(const Workspaces::DualScreenLayout& layout)
{
    if (mHostWindow.isNull()) {
        return false;
    }
    // Restored widths must not be evened out by an equalising left pending from an earlier
    // arrangement.
    mEqualizePending = false;
    mHostWindow->setGeometry(layout.hostGeometry);
    if (!mHostWindow->restoreState(layout.hostState, kLayoutVersion)) {
        qWarning("Dual-screen panel layout could not be restored (corrupt blob) - using the default panel layout.");
        return false;
    }
    // Applies the layout now instead of at the next event loop pass, so that dock widths read
    // afterwards are the restored ones.
    if (QLayout* windowLayout = mHostWindow->layout()) {
        windowLayout->activate();
    }
    return true;
}

void DualScreenPanelHost::arrangeCanonical(const QList<QDockWidget*>& docks)
{
    QMainWindow* host = hostWindow();
    for (QDockWidget* dock : docks) {
        if (dock != nullptr) {
            dock->setFloating(false);
            dock->show();
        }
    }
    arrangeCanonicalColumns(*host, docks);
    // A hidden window does not have its final width yet, so the equalising is left to the
    // placement job. A visible one needs none later.
    mEqualizePending = !host->isVisible();
}

int DualScreenPanelHost::dockAllFloating()
{
    return mHostWindow ? MainWindow::dockAllFloatingPanels(*mHostWindow) : 0;
}

// Adds the main menu's actions to the panel window as well, because a window shortcut fires only
// while a window holding its action is active. A native menu bar is not tied to the window in this
// way and is left out. Repeated calls add only new actions.
void DualScreenPanelHost::shareMenuActions(QMainWindow& main)
{
    QMainWindow* host = hostWindow();
    auto* bar = qobject_cast<QMenuBar*>(main.menuWidget());
    if (bar == nullptr || bar->isNativeMenuBar()) {
        return;
    }
    QList<QAction*> actions;
    collectActions(bar->actions(), actions);
    const QList<QAction*> present = host->actions();
    for (QAction* action : actions) {
        if (!present.contains(action)) {
            host->addAction(action);
        }
    }
}

void DualScreenPanelHost::appendPlacementSteps(std::vector<WindowStateSequencer::Step>& steps, QWidget& window,
                                               const QRect& rect)
{
    const QPointer<QWidget> guarded(&window);
    // Shared by the steps below: the first one fills it when the job reaches it, and the last one
    // reads it to decide whether to go back to full screen.
    auto wasFullScreen = std::make_shared<bool>(false);
    steps.push_back(WindowSteps::call([guarded, wasFullScreen] {
        if (guarded.isNull()) {
            return;
        }
        *wasFullScreen = inAnyFullScreen(*guarded);
        // A maximised window is made normal first, since its geometry is otherwise held by the
        // maximised state.
        if (!*wasFullScreen && guarded->isMaximized()) {
            guarded->showNormal();
        }
    }));
    steps.push_back(WindowSteps::exitFullScreen(window));
    // The frame, not the client area, fills the display's available area.
    steps.push_back(WindowSteps::moveToDisplay(window, [guarded, rect] {
        if (guarded.isNull()) {
            return rect;
        }
        // The frame margins are measured at call time and taken off the target. With 8 pixels at
        // the sides and bottom, 31 at the top and a rect from 0,0 to 1919,1039, the client area
        // runs from 8,31 to 1911,1031.
        const QRect inner = guarded->geometry();
        const QRect frame = guarded->frameGeometry();
        return QRect(QPoint(rect.left() + inner.left() - frame.left(), rect.top() + inner.top() - frame.top()),
                     QPoint(rect.right() + inner.right() - frame.right(),
                            rect.bottom() + inner.bottom() - frame.bottom()));
    }));
    WindowStateSequencer::Step enter = WindowSteps::enterFullScreen(window);
    enter.action = [guarded, wasFullScreen] {
        if (guarded && *wasFullScreen) {
            guarded->showFullScreen();
        }
    };
    // The original test is copied into the lambda before being replaced; calling enter.isDone from
    // inside would recurse. A window that was not full screen is done at once.
    enter.isDone = [wasFullScreen, reached = enter.isDone] { return !*wasFullScreen || reached(); };
    steps.push_back(std::move(enter));
}

void DualScreenPanelHost::captureColumnFractions(QMainWindow& window, QList<DockWidthFraction>& fractions)
{
    fractions.clear();
    const int width = window.width();
    if (width <= 0) {
        return;
    }
    QList<int> seen;
    for (QDockWidget* dock : window.findChildren<QDockWidget*>()) {
        const int x = dock->x();
        // One dock stands for each column: docks stacked at the same x count once, and hidden,
        // floating or out-of-sight ones are skipped. A dock 480 wide in a window of 1920 is stored
        // as 0.25.
        if (dock->isHidden() || dock->isFloating() || x < 0 || x >= width || seen.contains(x)) {
            continue;
        }
        seen << x;
        fractions.append({dock, double(dock->width()) / width});
    }
}

// The list is read only when the step runs, so an earlier step of the same job can still fill it.
// The widths are set again on each tick until they hold, as the window may still be changing size.
WindowStateSequencer::Step DualScreenPanelHost::columnFractionStep(QMainWindow& window,
                                                                    const DockWidthFractions& fractions)
{
    const QPointer<QMainWindow> guarded(&window);
    auto reapply = [guarded, fractions] {
        if (guarded) {
            applyFractions(*guarded, *fractions);
        }
    };
    WindowStateSequencer::Step step;
    step.action = reapply;
    step.onTick = reapply;
    step.isDone = [guarded, fractions] { return guarded.isNull() || fractionsReached(*guarded, *fractions); };
    step.timeoutMs = kColumnStepTimeoutMs;
    return step;
}

WindowStateSequencer::Step DualScreenPanelHost::columnEqualizeStep(QMainWindow& window)
{
    const QPointer<QMainWindow> guarded(&window);
    const QPointer<DualScreenPanelHost> self(this);
    auto ok = std::make_shared<bool>(false);
    WindowStateSequencer::Step step;
    step.action = [guarded, self, ok] {
        // Answers true once while an equalising is pending, and consumes it.
        *ok = self && self->mEqualizePending;
        if (*ok) {
            self->mEqualizePending = false;
        }
        if (*ok && guarded) {
            equalizeColumns(*guarded);
        }
    };
    step.onTick = [guarded, ok] {
        if (*ok && guarded) {
            equalizeColumns(*guarded);
        }
    };
    step.isDone = [guarded, ok] {
        // Done at once if no equalising was pending, or if the window is gone or has no width.
        if (!*ok || guarded.isNull() || guarded->width() <= 0) {
            return true;
        }
        const QList<QDockWidget*> columns = columnDocks(*guarded);
        if (columns.size() < 2) {
            return true;
        }
        // Only columns that are too wide keep the step running. With four columns in 2000 pixels
        // the even share is 500 and the limit 625.
        const double limit = 1.25 * guarded->width() / double(columns.size());
        for (const QDockWidget* dock : columns) {
            if (dock->width() > limit) {
                return false;
            }
        }
        return true;
    };
    step.timeoutMs = kColumnStepTimeoutMs;
    return step;
}

// Queues the placement of both windows, the panel window first unless its layout was restored, in
// which case only the main window moves and panelRect is unused. An empty stillValid means the job
// stays valid. Nothing happens before the panel window exists.
void DualScreenPanelHost::placeWindows(QMainWindow& main, const QRect& viewerRect, const QRect& panelRect,
                                       bool restored, std::function<bool()> stillValid)
{
    if (mHostWindow.isNull()) {
        return;
    }
    QMainWindow& host = *mHostWindow;
    const QPointer<QMainWindow> guardedHost(&host);
    WindowStateSequencer::Job job;
    job.name = QStringLiteral("dual-screen placement");
    job.guard = stillValid ? std::move(stillValid) : std::function<bool()>([] { return true; });
    auto fractions = std::make_shared<QList<DockWidthFraction>>();
    // Runs as a step ahead of the moves, so the column shares are taken from the window as it is
    // just before it changes size.
    auto capture = WindowSteps::call([guardedHost, fractions] {
        if (guardedHost) {
            captureColumnFractions(*guardedHost, *fractions);
        }
    });
    if (!restored) {
        WindowStateSequencer::Step columns;
        // Freshly arranged columns are evened out once the window has its size; columns that
        // already have widths keep their shares through the move.
        if (mEqualizePending) {
            columns = columnEqualizeStep(host);
        } else {
            job.steps.push_back(capture);
            columns = columnFractionStep(host, fractions);
        }
        appendPlacementSteps(job.steps, host, panelRect);
        job.steps.push_back(std::move(columns));
        appendPlacementSteps(job.steps, main, viewerRect);
    } else {
        // The restored geometry of the panel window stands.
        job.steps.push_back(capture);
        appendPlacementSteps(job.steps, main, viewerRect);
        job.steps.push_back(columnFractionStep(host, fractions));
    }
    // A step already running when the mode ends stops acting and counts as done.
    for (WindowStateSequencer::Step& step : job.steps) {
        // Each wrapper holds its own copy of the guard, because the job is moved into the queue
        // below.
        const std::function<bool()> valid = job.guard;
        // Only callbacks that are set get wrapped: a wrapper around an empty function would look
        // callable and throw when run.
        if (step.action) {
            step.action = [valid, action = step.action] {
                if (valid()) {
                    action();
                }
            };
        }
        if (step.onTick) {
            step.onTick = [valid, tick = step.onTick] {
                if (valid()) {
                    tick();
                }
            };
        }
        if (step.isDone) {
            step.isDone = [valid, done = step.isDone] { return !valid() || done(); };
        }
    }
    WindowStateSequencer::instance()->enqueue(std::move(job));
}

} // namespace DalvQt::DualScreen
