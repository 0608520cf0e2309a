#pragma once

#include "Presentation/MainWindow/WindowStateSequencer.h"

#include <QRect>

#include <functional>

class QWidget;

// Factories of the common window-state steps. Those that take a window hold it by a guarded
// pointer: once the window is gone their action does nothing and their test answers true.
namespace DalvQt::MainWindow::WindowSteps {

inline constexpr int kFullScreenTimeoutMs = 8000;

// Sets the window's geometry to target() until the window's centre lies inside it; target is
// asked anew every time and must not be empty.
WindowStateSequencer::Step moveToDisplay(QWidget& window, std::function<QRect()> target);
WindowStateSequencer::Step enterFullScreen(QWidget& window);
WindowStateSequencer::Step exitFullScreen(QWidget& window);
WindowStateSequencer::Step call(std::function<void()> action);

} // namespace DalvQt::MainWindow::WindowSteps
