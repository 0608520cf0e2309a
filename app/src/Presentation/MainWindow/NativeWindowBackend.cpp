#include "Presentation/MainWindow/NativeWindowBackend.h"

#include <QGuiApplication>
#include <QWidget>

namespace DalvQt::MainWindow {

NativeWindowBackend::~NativeWindowBackend() = default;

void NativeWindowBackend::disableAnimations(QWidget&) {}

bool NativeWindowBackend::isNativeFullScreen(QWidget& window) { return window.isFullScreen(); }

bool NativeWindowBackend::isFullScreenTransitionInFlight(QWidget&) { return false; }

bool NativeWindowBackend::anyFullScreenTransitionInFlight() { return false; }

bool NativeWindowBackend::anyMouseButtonPressed() { return QGuiApplication::mouseButtons() != Qt::NoButton; }

} // namespace DalvQt::MainWindow
