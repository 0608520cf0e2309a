#include "Presentation/Widgets/DotWidget.h"

#include <QPainter>

DotWidget::DotWidget(QWidget* parent)
    : QWidget(parent)
{
}

void DotWidget::setActive(bool active)
{
    mActive = active;
    update();
}

void DotWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(mActive ? Qt::green : Qt::red);
    painter.drawEllipse(QRect(0, 0, width(), height()));
}
