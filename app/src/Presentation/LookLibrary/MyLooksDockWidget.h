#pragma once

#include "Presentation/Dock/ToolbarDockWidget.h"

// The "My Looks" panel. The parent must be the main window: the dock joins its right area and its
// "Window" menu. GUI thread only.
class MyLooksDockWidget : public ToolbarDockWidget {
    Q_OBJECT
public:
    MyLooksDockWidget(const QString& title, QWidget* widget, QWidget* parent);
};
