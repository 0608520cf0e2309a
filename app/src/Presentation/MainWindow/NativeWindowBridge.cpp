#include "Presentation/MainWindow/NativeWindowBridge.h"

#include "Presentation/MainWindow/NativeWindowBackend.h"

namespace DalvQt::MainWindow {

namespace {

struct BridgeState {
    NativeWindowBackend qtBackend;
    NativeWindowBackend* backend = &qtBackend;
    std::function<void()> transitionChanged;
};

BridgeState& state()
{
    static BridgeState bridge;
    return bridge;
}

} // namespace

void disableWindowManagerAnimations(QWidget& widget) { state().backend->disableAnimations(widget); }

bool isNativeFullScreen(QWidget& widget) { return state().backend->isNativeFullScreen(widget); }

bool isFullScreenTransitionInFlight(QWidget& widget) { return state().backend->isFullScreenTransitionInFlight(widget); }

bool anyFullScreenTransitionInFlight() { return state().backend->anyFullScreenTransitionInFlight(); }

bool anyMouseButtonPressed() { return state().backend->anyMouseButtonPressed(); }

void setFullScreenTransitionChangedHandler(const std::function<void()>& handler)
{
    state().transitionChanged = handler;
}

void setNativeWindowBackend(NativeWindowBackend* backend)
{
    BridgeState& bridge = state();
    bridge.backend = backend != nullptr ? backend : &bridge.qtBackend;
}

void notifyFullScreenTransitionChanged()
{
    // A copy: the handler may replace itself while it runs.
    const std::function<void()> handler = state().transitionChanged;
    if (handler) {
        handler();
    }
}

} // namespace DalvQt::MainWindow
