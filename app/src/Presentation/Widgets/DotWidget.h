#pragma once

#include <QWidget>

// A circular status light filling the widget: green when active, red otherwise.
class DotWidget : public QWidget {
public:
    explicit DotWidget(QWidget* parent);

    void setActive(bool active);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool mActive = false;
};
