#pragma once

#include "Presentation/Dock/ToolbarDockWidget.h"

class ColorPanelView;
class QComboBox;

// The colour panel's dock: the view with a tool bar of panel actions (Look Info, Export 3D LUT
// Files, Export Look, Import CDL, Export CDL), the colour mode box and Help. Given the main window
// as parent, it docks at the bottom and lists itself in the Window menu. GUI thread only.
class ColorPanelDockWidget : public ToolbarDockWidget {
    Q_OBJECT
public:
    ColorPanelDockWidget(const QString& title, ColorPanelView* view, QWidget* parent);

    QComboBox* modeBox() const { return mModeBox; }

private:
    void showHelp();

    ColorPanelView* mView;
    QComboBox* mModeBox;
};
