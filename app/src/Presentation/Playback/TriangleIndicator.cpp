#include "Presentation/Playback/TriangleIndicator.h"

#include <QPainter>
#include <QPolygon>

TriangleIndicator::TriangleIndicator(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(9, 7);
}

void TriangleIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    const QPolygon triangle({QPoint(width() / 2, height()), QPoint(0, 0), QPoint(width(), 0)});
    painter.drawPolygon(triangle);
}
