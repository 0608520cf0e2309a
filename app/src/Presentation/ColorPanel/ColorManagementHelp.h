#pragma once

class CustomMessageBox;
class QWidget;

// The help boxes that explain the colour panel's two colour management modes. GUI thread only.
namespace DalvQt::ColorPanel {

// Not shown yet; owned by parent.
CustomMessageBox* makeUlvoColorManagementHelp(QWidget* parent);
// Not shown yet, already 600 x 500; owned by parent.
CustomMessageBox* makeCustomColorManagementHelp(QWidget* parent);

} // namespace DalvQt::ColorPanel

// Modal; the box is deleted when it closes.
void showUlvoColorManagementHelp(QWidget* parent);
void showCustomColorManagementHelp(QWidget* parent);
