#pragma once

#include <functional>

class QWidget;

// What the toolkit does not tell reliably about top-level windows: native full screen, running
// full-screen transitions, pressed mouse buttons; and the switch for window animations. On this
// platform the answers come from Qt's window states through the installed NativeWindowBackend.
// GUI thread only.
namespace DalvQt::MainWindow {

class NativeWindowBackend;

void disableWindowManagerAnimations(QWidget& widget);
bool isNativeFullScreen(QWidget& widget);
bool isFullScreenTransitionInFlight(QWidget& widget);
bool anyFullScreenTransitionInFlight();
bool anyMouseButtonPressed();

// One handler per process, the last registration wins; an empty function clears it. It is called
// once for every start and every end of a full-screen transition the backend reports.
void setFullScreenTransitionChangedHandler(const std::function<void()>& handler);

// Installs the backend the functions above ask (not owned; it must outlive its installation);
// nullptr goes back to the Qt window-state backend.
void setNativeWindowBackend(NativeWindowBackend* backend);
// Called by a backend when a window's full-screen transition starts or ends, or a window in one
// is about to close.
void notifyFullScreenTransitionChanged();

} // namespace DalvQt::MainWindow
