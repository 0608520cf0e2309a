#include "Presentation/Widgets/HorizontalTextTabWidget.h"

#include "Presentation/Widgets/HorizontalTextTabBar.h"

HorizontalTextTabWidget::HorizontalTextTabWidget(QWidget* parent)
    : QTabWidget(parent)
{
    setTabBar(new HorizontalTextTabBar(this));
}
