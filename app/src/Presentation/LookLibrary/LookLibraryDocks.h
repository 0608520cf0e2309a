#pragma once

class QWidget;
class ToolbarDockWidget;

namespace LookLibraryDocks {

// What both look library docks do on construction: closable, movable and floatable, left or right,
// added to the right area and the "Window" menu of the main window (the parent), the panel as widget.
void joinMainWindow(ToolbarDockWidget* dock, QWidget* panel, QWidget* parent);

} // namespace LookLibraryDocks
