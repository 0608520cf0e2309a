#include "Presentation/MetadataBrowser/MetadataDockWidget.h"

#include "Presentation/Dock/DockContent.h"
#include "Presentation/Dock/DockPlacement.h"
#include "Presentation/Style/Icons.h"
#include "Utils/UiHelpers.h"

#include <QAction>
#include <QToolBar>
#include <QToolButton>

MetadataDockWidget::MetadataDockWidget(const QString& title, QWidget* content, QWidget* parent)
    : ToolbarDockWidget(title, parent)
    , mExportButton(new QToolButton(this))
{
    DockPlacement::place(this, parent, Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea, Qt::RightDockWidgetArea);

    DockContent::setScrolled(this, content);

    auto* toolBar = new QToolBar(this);
    mExportButton->setIcon(Icons::exportFiles());
    setIconButtonToolTip(mExportButton, tr("Export Metadata"));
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
