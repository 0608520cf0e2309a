/*
 * Connects a window to its full-screen behaviour and moves the maximized and full-screen bits off
 * and back on. The watcher created here does the actual work from the window's state changes; its
 * object name marks a window as already equipped.
 */
#include "Presentation/MainWindow/FullScreenUx.h"

#include "Presentation/MainWindow/FullScreenUxWatcher.h"

#include <QWidget>

namespace DalvQt::MainWindow {

namespace {
constexpr Qt::WindowStates kHeldBack = Qt::WindowMaximized | Qt::WindowFullScreen;
} // namespace

void installFullScreenUx(QWidget& window)
{
    if (window.findChild<QObject*>(QLatin1String(FullScreenUxWatcher::kObjectName), Qt::FindDirectChildrenOnly)) {
        return;
    }
    auto* watcher = new FullScreenUxWatcher(window);
    watcher->setObjectName(QLatin1String(FullScreenUxWatcher::kObjectName));
    window.installEventFilter(watcher);
    // A window already in full screen sends no state change now, so the watcher is started by
    // hand.
    if (window.isFullScreen()) {
        watcher->enterFullScreenUx();
    }
}

Qt::WindowStates stripMaximizedAndFullScreen(QWidget& window)
{
    const Qt::WindowStates states = window.windowState();
    const Qt::WindowStates taken = states & kHeldBack;
    if (taken != Qt::WindowNoState) {
        window.setWindowState(states & ~kHeldBack);
    }
    return taken;
}

void reapplyMaximizedAndFullScreen(QWidget& window, Qt::WindowStates states)
{
    const Qt::WindowStates held = states & kHeldBack;
    if (held != Qt::WindowNoState) {
        window.setWindowState(window.windowState() | held);
    }
}

} // namespace DalvQt::MainWindow
