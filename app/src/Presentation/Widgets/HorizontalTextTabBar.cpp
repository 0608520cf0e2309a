#include "Presentation/Widgets/HorizontalTextTabBar.h"

#include <QStyleOptionTab>
#include <QStylePainter>

namespace {

bool isSideShape(QTabBar::Shape shape)
{
    return shape == QTabBar::RoundedWest || shape == QTabBar::RoundedEast || shape == QTabBar::TriangularWest
        || shape == QTabBar::TriangularEast;
}

} // namespace

HorizontalTextTabBar::HorizontalTextTabBar(QWidget* parent)
    : QTabBar(parent)
{
}

QSize HorizontalTextTabBar::tabSizeHint(int index) const
{
    QSize size = QTabBar::tabSizeHint(index);
    if (isSideShape(shape())) {
        size.transpose();
    }
    return size;
}

void HorizontalTextTabBar::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < count(); ++i) {
        QStyleOptionTab option;
        initStyleOption(&option, i);
        painter.drawControl(QStyle::CE_TabBarTabShape, option);
        QStyleOptionTab label(option);
        label.shape = QTabBar::RoundedNorth;
        painter.drawControl(QStyle::CE_TabBarTabLabel, label);
    }
}
