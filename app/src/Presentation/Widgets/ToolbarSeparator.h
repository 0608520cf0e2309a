#pragma once

#include <QFrame>

// A short thin line between groups of tool buttons: 20 x 2 pixels when horizontal, 2 x 20 when
// vertical.
class ToolbarSeparator : public QFrame {
    Q_OBJECT
public:
    ToolbarSeparator(bool horizontal, QWidget* parent);
};
