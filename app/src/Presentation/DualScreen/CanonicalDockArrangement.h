#pragma once

#include <QList>
#include <QStringList>

class QDockWidget;
class QMainWindow;

// The fixed column layout of the panels in the dual-screen panel window, and the dock names that
// decide which docks move there. Docks are found by object name below the window given; missing
// ones are skipped. GUI thread only.
namespace DalvQt::DualScreen {

// Always moved to the panel window, in this order.
QStringList panelDockNames();
// Moved only when visible.
QStringList optionalDockNames();

// Tabs "LogWidget" onto "BatchLookExportDock"; false unless both exist.
bool tabifyLogWithBatchExport(QMainWindow& window);
// Five columns left to right, tab pairs, the look information below the colour panel, the rest
// at the bottom; then equal column widths. Only docks in `docks` take part.
void arrangeCanonicalColumns(QMainWindow& window, const QList<QDockWidget*>& docks);
// The docks that head a column, left to right.
QList<QDockWidget*> columnDocks(QMainWindow& window);
// One resize giving every column the window's width divided by their number.
void equalizeColumns(QMainWindow& window);

} // namespace DalvQt::DualScreen
