/*
 * Draws a colour wheel with a movable handle and reports the handle's offset from the centre. The
 * position is stored in unit-square coordinates, with (0.5, 0.5) as the centre; painting maps it
 * to pixels and mouse input maps pixels back. Each change of position schedules a repaint before
 * it emits handleChanged.
 */
#include "Presentation/ColorPanel/ColorWheelWidget.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

const QPointF kCentre(55.0, 55.0);
// The margin of 5 leaves room for half of the 10-pixel handle when it sits on the rim.
const QRectF kWheelRect(5.0, 5.0, 100.0, 100.0);

} // namespace

ColorWheelWidget::ColorWheelWidget(QWidget* parent)
    : QWidget(parent)
    , mWheel(QStringLiteral(":/images/color-wheel1.png"))
    , mCross(QStringLiteral(":/images/cross.png"))
    , mHandleImage(QStringLiteral(":/images/handle.png"))
{
    setFixedSize(kSize, kSize);
}

QPointF ColorWheelWidget::offset() const
{
    return (mHandle - QPointF(0.5, 0.5)) * 2.0;
}

void ColorWheelWidget::setHandlePosition(double x, double y)
{
    mHandle = QPointF(x, y);
    update();
    emit handleChanged(offset());
}

// Outside the circle the point slides along its ray to the rim. For (155, 55), d is (100, 0) and
// is scaled by 50 / 100 to (50, 0); the handle becomes (1.0, 0.5) and the emitted offset is (1,
// 0), the same value offset() returns.
void ColorWheelWidget::setHandleFromPoint(QPointF point)
{
    QPointF d = point - kCentre;
    const double length = std::hypot(d.x(), d.y());
    if (length > kRadius)
        d *= kRadius / length;
    mHandle = (d + QPointF(kRadius, kRadius)) / (2.0 * kRadius);
    update();
    emit handleChanged(d / kRadius);
}

QSize ColorWheelWidget::sizeHint() const
{
    return {kSize, kSize};
}

void ColorWheelWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!mWheel.isNull())
        painter.drawPixmap(kWheelRect, mWheel, QRectF(mWheel.rect()));
    if (!mCross.isNull()) {
        // Dividing by the pixel ratio gives the logical size, so a high-density image is not drawn
        // too large.
        QRectF target(QPointF(), QSizeF(mCross.size()) / mCross.devicePixelRatio());
        target.moveCenter(kCentre);
        painter.drawPixmap(target, mCross, QRectF(mCross.rect()));
    }
    if (!mHandleImage.isNull()) {
        QRectF target(0.0, 0.0, 10.0, 10.0);
        target.moveCenter(QPointF(5.0 + 100.0 * mHandle.x(), 5.0 + 100.0 * mHandle.y()));
        painter.drawPixmap(target, mHandleImage, QRectF(mHandleImage.rect()));
    }
}

void ColorWheelWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    mDragging = true;
    setHandleFromPoint(event->position());
}

// Moves count only after a left press on the wheel; the drag continues outside the widget, where
// the handle stays on the rim.
void ColorWheelWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!mDragging) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    setHandleFromPoint(event->position());
}

void ColorWheelWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        mDragging = false;
    QWidget::mouseReleaseEvent(event);
}
