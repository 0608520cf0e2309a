/*
 * Switches a window's full-screen extras on and off as its state changes. The event filter calls
 * enterFullScreenUx or leaveFullScreenUx, and the null state of the two member pointers tells what
 * is installed, so repeated calls in either direction do no harm. Escape only queues a job; the
 * extras go when the window's state really changes.
 */
#include "Presentation/MainWindow/FullScreenUxWatcher.h"

#include "Presentation/MainWindow/MenuBarRevealer.h"
#include "Presentation/MainWindow/WindowStateSequencer.h"
#include "Presentation/MainWindow/WindowSteps.h"

#include <QEvent>
#include <QMenuBar>
#include <QPointer>
#include <QShortcut>
#include <QWidget>

namespace DalvQt::MainWindow {

FullScreenUxWatcher::FullScreenUxWatcher(QWidget& window) : QObject(&window), mWindow(&window) {}

bool FullScreenUxWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mWindow && event->type() == QEvent::WindowStateChange) {
        if (mWindow->isFullScreen()) {
            enterFullScreenUx();
        } else {
            leaveFullScreenUx();
        }
    }
    // The event is passed on, since the filter only observes it.
    return QObject::eventFilter(watched, event);
}

void FullScreenUxWatcher::enterFullScreenUx()
{
    if (mEscapeShortcut == nullptr) {
        mEscapeShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), mWindow);
        mEscapeShortcut->setContext(Qt::WindowShortcut);
        mEscapeShortcut->setObjectName(QLatin1String(kEscapeName));
        const QPointer<QWidget> window(mWindow);
        connect(mEscapeShortcut, &QShortcut::activated, this, [window] {
            if (window.isNull()) {
                return;
            }
            WindowStateSequencer::Job job;
            job.name = QStringLiteral("escape full screen");
            job.steps.push_back(WindowSteps::exitFullScreen(*window));
            WindowStateSequencer::instance()->enqueue(std::move(job));
        });
    }
    if (mRevealer != nullptr) {
        return;
    }
    auto* menuBar = mWindow->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
    // A native menu bar is not drawn inside the window, and a hidden one has nothing to fold; both
    // go without a revealer.
    if (menuBar == nullptr || menuBar->isNativeMenuBar() || !menuBar->isVisibleTo(mWindow)) {
        return;
    }
    mRevealer = new MenuBarRevealer(*mWindow, *menuBar, this);
}

void FullScreenUxWatcher::leaveFullScreenUx()
{
    if (mEscapeShortcut != nullptr) {
        // deleteLater takes effect only back in the event loop, so the shortcut is disabled first
        // to keep Escape from firing until then.
        mEscapeShortcut->setEnabled(false);
        mEscapeShortcut->deleteLater();
        mEscapeShortcut = nullptr;
    }
    if (mRevealer != nullptr) {
        // Restored explicitly, because deleting the revealer would leave the bar at height 0.
        mRevealer->restore();
        mRevealer->deleteLater();
        mRevealer = nullptr;
    }
}

} // namespace DalvQt::MainWindow
