#pragma once

#include <QPixmap>
#include <QPointF>
#include <QWidget>

// A 110 x 110 colour wheel whose handle the left mouse button drags inside a circle of radius 50
// around (55, 55). GUI thread only.
class ColorWheelWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 110;
    static constexpr double kRadius = 50.0;

    explicit ColorWheelWidget(QWidget* parent);

    // (handle position - 0.5) x 2 per coordinate: x right, y down.
    QPointF offset() const;
    // Unit-square coordinates, not clamped; repaints and emits handleChanged.
    void setHandlePosition(double x, double y);
    // A point in widget coordinates, brought inside the circle.
    void setHandleFromPoint(QPointF point);
    QPointF handlePosition() const { return mHandle; }

    QSize sizeHint() const override;

signals:
    void handleChanged(QPointF offset);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap mWheel;
    QPixmap mCross;
    QPixmap mHandleImage;
    QPointF mHandle{0.5, 0.5};
    bool mDragging = false;
};
