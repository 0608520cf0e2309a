#include "Presentation/MetadataBrowser/MetadataDockWidget.h"

#include "Presentation/Dock/DockPlacement.h"
#include "Presentation/Style/Icons.h"
#include "Presentation/Widgets/EnhancedScrollArea.h"

#include <QAction>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

MetadataDockWidget::MetadataDockWidget(const QString& title, QWidget* content, QWidget* parent)
    : ToolbarDockWidget(title, parent)
    , mExportButton(new QToolButton(this))
{
    DockPlacement::place(this, parent, Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea, Qt::RightDockWidgetArea);

    auto* holder = new QWidget(this);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* scrollArea = new EnhancedScrollArea(holder);
    scrollArea->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    scrollArea->setWidgetResizable(true);
    scrollArea->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scrollArea->setWidget(content);
    scrollArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(scrollArea);
    setWidget(holder);

    auto* toolBar = new QToolBar(this);
    mExportButton->setIcon(Icons::exportFiles());
    mExportButton->setToolTip(tr("Export Metadata"));
    mExportButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    mExportButton->setEnabled(false);
    toolBar->addWidget(mExportButton);
    setToolBar(toolBar);
    connect(mExportButton, &QToolButton::clicked, this, &MetadataDockWidget::triggerExportMetadata);
}

void MetadataDockWidget::setExportEnabled(bool enabled)
{
    mExportButton->setEnabled(enabled);
}
