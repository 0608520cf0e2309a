#pragma once

#include <QMenu>

// A drop-down menu 28 pixels wide, for entries that show icons only.
class IconOnlyMenu : public QMenu {
    Q_OBJECT
public:
    explicit IconOnlyMenu(QWidget* parent);

    QSize sizeHint() const override;
};
