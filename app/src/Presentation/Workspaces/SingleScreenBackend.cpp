#include "Presentation/Workspaces/SingleScreenBackend.h"

#include "Presentation/MainWindow/MainWindowLayout.h"
#include "Presentation/MainWindow/NativeWindowBridge.h"

#include <QDockWidget>
#include <QMainWindow>

namespace DalvQt::Workspaces {

namespace {
constexpr int kLayoutVersion = 0;
} // namespace

WorkspaceSnapshot captureMainWindow(QMainWindow& window)
{
    WorkspaceSnapshot snapshot;
    snapshot.geometry = window.saveGeometry();
    snapshot.windowState = window.saveState(kLayoutVersion);
    for (const QDockWidget* dock : window.findChildren<QDockWidget*>()) {
        snapshot.floatingState.insert(dock->objectName(), dock->isFloating());
    }
    return snapshot;
}

void applyToMainWindow(QMainWindow& window, const WorkspaceSnapshot& snapshot)
{
    if (window.isFullScreen() || MainWindow::isNativeFullScreen(window)) {
        window.restoreState(snapshot.windowState, kLayoutVersion);
    } else {
        window.restoreGeometry(snapshot.geometry);
        window.restoreState(snapshot.windowState, kLayoutVersion);
        if (window.isFullScreen()) {
            window.showNormal();
        }
    }
    // QVariantMap iterates in key order.
    for (auto entry = snapshot.floatingState.cbegin(); entry != snapshot.floatingState.cend(); ++entry) {
        auto* dock = window.findChild<QDockWidget*>(entry.key());
        if (dock == nullptr) {
            continue;
        }
        const bool floating = entry.value().toBool();
        if (floating) {
            dock->show();
            dock->raise();
        }
        dock->setFloating(floating);
    }
}

SingleScreenBackend::SingleScreenBackend(QMainWindow* window) : mWindow(window) {}

bool SingleScreenBackend::isAvailable() const { return !mWindow.isNull(); }

WorkspaceSnapshot SingleScreenBackend::capture() const
{
    return mWindow ? captureMainWindow(*mWindow) : WorkspaceSnapshot{};
}

void SingleScreenBackend::apply(const WorkspaceSnapshot& snapshot)
{
    if (mWindow) {
        applyToMainWindow(*mWindow, snapshot);
    }
}

void SingleScreenBackend::resetToDefault()
{
    if (!mWindow || mDefaultState.isEmpty()) {
        return;
    }
    mWindow->restoreState(mDefaultState, kLayoutVersion);
    for (QDockWidget* dock : mWindow->findChildren<QDockWidget*>()) {
        dock->setFloating(false);
    }
    MainWindow::applyDefaultDockSizes(*mWindow);
}

} // namespace DalvQt::Workspaces
