#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QVariantMap>

// The plain values that workspaces are stored and exchanged as.
namespace DalvQt::Workspaces {

// One screen, or the viewer on one display and the panels on another.
enum class WorkspaceMode { Single = 0, Dual = 1 };

// A captured window layout. Dual-mode snapshots leave geometry and floatingState empty; the two
// display rectangles are null outside dual mode.
struct WorkspaceSnapshot {
    QByteArray geometry;        // QWidget::saveGeometry
    QByteArray windowState;     // QMainWindow::saveState, version 0
    QVariantMap floatingState;  // dock object name -> floats
    QRect panelDisplay;
    QRect viewerDisplay;
};

// One row of the workspace list.
struct WorkspaceEntry {
    QString name;
    WorkspaceMode mode = WorkspaceMode::Single;
    bool isDefault = false;
};

// The remembered arrangement of the dual-screen panel window.
struct DualScreenLayout {
    QRect hostGeometry;   // the panel window's geometry
    QByteArray hostState; // the panel window's saveState, version 0
    QRect panelDisplay;   // available area of the panel display
    QRect viewerDisplay;  // available area of the viewer display
    QRect panelFrame;     // full area of the panel display
};

} // namespace DalvQt::Workspaces
