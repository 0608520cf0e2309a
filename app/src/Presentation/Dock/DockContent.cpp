#include "Presentation/Dock/DockContent.h"

#include "Presentation/Widgets/EnhancedScrollArea.h"

#include <QDockWidget>
#include <QVBoxLayout>

namespace DockContent {

EnhancedScrollArea* setScrolled(QDockWidget* dock, QWidget* content, const QList<QWidget*>& above)
{
    auto* holder = new QWidget(dock);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget* widget : above) {
        layout->addWidget(widget);
    }
    auto* scrollArea = new EnhancedScrollArea(holder);
    scrollArea->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    scrollArea->setWidgetResizable(true);
    scrollArea->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scrollArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    scrollArea->setWidget(content);
    layout->addWidget(scrollArea);
    dock->setWidget(holder);
    return scrollArea;
}

} // namespace DockContent
