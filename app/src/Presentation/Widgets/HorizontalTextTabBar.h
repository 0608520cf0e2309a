#pragma once

#include <QTabBar>

// A tab bar whose tabs on the left or right side keep their text horizontal: the tab body keeps
// the side shape, the label is laid out as for a tab on top.
class HorizontalTextTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit HorizontalTextTabBar(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    QSize tabSizeHint(int index) const override;
};
