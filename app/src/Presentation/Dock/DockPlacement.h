#pragma once

#include <Qt>

class QDockWidget;
class QWidget;

namespace DockPlacement {

// Makes the dock closable, movable and floatable within the allowed areas, adds it to the parent when
// that is a main window, at the start area, and lists its toggle in the application window's Window menu.
void place(QDockWidget* dock, QWidget* parent, Qt::DockWidgetAreas allowed, Qt::DockWidgetArea start);

} // namespace DockPlacement
