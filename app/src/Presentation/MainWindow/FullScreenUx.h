#pragma once

#include <Qt>

class QWidget;

// What a top-level window does in full screen: Escape leaves it through the window-state
// sequencer, and a non-native menu bar folds away until the pointer reaches the top edge.
// GUI thread only.
namespace DalvQt::MainWindow {

// Installs the behaviour once per window (a second call does nothing).
void installFullScreenUx(QWidget& window);

// Takes the maximized and full-screen bits off the window and returns the ones it had.
Qt::WindowStates stripMaximizedAndFullScreen(QWidget& window);
// Puts bits returned by stripMaximizedAndFullScreen back on, keeping the window's other bits.
void reapplyMaximizedAndFullScreen(QWidget& window, Qt::WindowStates states);

} // namespace DalvQt::MainWindow
