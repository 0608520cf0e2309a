#pragma once

class QWidget;

namespace DalvQt::MainWindow {

// What the native window bridge asks of the window system. The default answers from Qt's own
// window states: no transition is ever in flight and window animations cannot be switched off.
// A replacement (see setNativeWindowBackend) reports transitions and calls
// notifyFullScreenTransitionChanged when one starts or ends. GUI thread only.
class NativeWindowBackend {
public:
    virtual ~NativeWindowBackend();

    virtual void disableAnimations(QWidget& window);
    virtual bool isNativeFullScreen(QWidget& window);
    virtual bool isFullScreenTransitionInFlight(QWidget& window);
    virtual bool anyFullScreenTransitionInFlight();
    virtual bool anyMouseButtonPressed();
};

} // namespace DalvQt::MainWindow
