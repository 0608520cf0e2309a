/*
 * Stands in for the native side of the bridge. A window is in transition while it is in a set that
 * the test edits; each edit notifies the bridge, and the queries that follow read the same set.
 */
#include "TransitionTestBackend.h"

#include "Presentation/MainWindow/NativeWindowBridge.h"

TransitionTestBackend::TransitionTestBackend() { DalvQt::MainWindow::setNativeWindowBackend(this); }

TransitionTestBackend::~TransitionTestBackend() { DalvQt::MainWindow::setNativeWindowBackend(nullptr); }

void TransitionTestBackend::beginTransition(QWidget& window)
{
    // The set changes before the notice, so a handler that queries the backend during the call
    // sees the new state.
    mInTransition.insert(&window);
    DalvQt::MainWindow::notifyFullScreenTransitionChanged();
}

void TransitionTestBackend::endTransition(QWidget& window)
{
    mInTransition.remove(&window);
    DalvQt::MainWindow::notifyFullScreenTransitionChanged();
}

void TransitionTestBackend::disableAnimations(QWidget&) { ++mAnimationSwitches; }

bool TransitionTestBackend::isNativeFullScreen(QWidget& window)
{
    return !mRefused.contains(&window) && window.isFullScreen();
}

bool TransitionTestBackend::isFullScreenTransitionInFlight(QWidget& window) { return mInTransition.contains(&window); }

bool TransitionTestBackend::anyFullScreenTransitionInFlight() { return !mInTransition.isEmpty(); }
