#pragma once

#include <QWidget>

// The white downward arrow of the timeline that marks the current frame; 9 x 7 pixels.
class TriangleIndicator : public QWidget {
    Q_OBJECT

public:
    explicit TriangleIndicator(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
