#pragma once

#include "Presentation/Dock/ToolbarDockWidget.h"

// The "Ulvo Looks" panel. The parent must be the main window: the dock joins its right area and its
// "Window" menu. GUI thread only.
class UlvoLooksDockWidget : public ToolbarDockWidget {
    Q_OBJECT
public:
    UlvoLooksDockWidget(const QString& title, QWidget* widget, QWidget* parent);
};
