#pragma once

class QMainWindow;
class QObject;

// The default dock layout of the main window, shared with the dual-screen and workspace code.
// Docks that do not exist are skipped. GUI thread only.
namespace DalvQt::MainWindow {

// Right corners to the right dock area; "ColorPanelDock" 280 pixels high.
void applyDefaultDockSizes(QMainWindow& window);
// Re-docks every visible floating dock below root; returns how many.
int dockAllFloatingPanels(QObject& root);
// Metadata and recovery progress onto image processing, My Looks onto ULVO Looks, batch export onto the
// colour panel.
void applyDefaultTabification(QMainWindow& window);

} // namespace DalvQt::MainWindow
