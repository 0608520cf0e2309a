#include "Presentation/LookExport/BatchLookExportDockWidget.h"

#include "Presentation/ColorPanel/ColorManagementHelp.h"
#include "Presentation/Dock/DockContent.h"
#include "Presentation/Dock/DockPlacement.h"
#include "Presentation/LookExport/BatchLookExportView.h"
#include "Presentation/Style/Icons.h"
#include "Utils/UiHelpers.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QToolBar>
#include <QToolButton>

BatchLookExportDockWidget::BatchLookExportDockWidget(const QString& title, BatchLookExportView* view, QWidget* parent)
    : ToolbarDockWidget(title, parent), mView(view), mExportButton(new QToolButton(this)),
      mColorManagement(new QComboBox(this)), mHelpButton(new QToolButton(this))
{
    setMinimumWidth(kMinimumWidth);
    DockPlacement::place(this, parent, Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea, Qt::BottomDockWidgetArea);

    DockContent::setScrolled(this, mView);

    auto* toolBar = new QToolBar(this);
    mExportButton->setIcon(Icons::exportFiles());
    setIconButtonToolTip(mExportButton, tr("Batch Export Look"));
    mExportButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    toolBar->addWidget(mExportButton);
    auto* modeRow = new QWidget(toolBar);
    auto* modeLayout = new QHBoxLayout(modeRow);
    modeLayout->setContentsMargins(0, 0, 0, 0);
    modeLayout->setSpacing(5);
    mColorManagement->setObjectName(QStringLiteral("ColorManagementComboBox"));
    mColorManagement->setParent(modeRow);
    modeLayout->addWidget(mColorManagement);
    mHelpButton->setIcon(Icons::help());
    setIconButtonToolTip(mHelpButton, tr("Help Color Management"));
    mHelpButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    mHelpButton->setEnabled(true);
    mHelpButton->setParent(modeRow);
    modeLayout->addWidget(mHelpButton);
    toolBar->addWidget(modeRow);
    setToolBar(toolBar);
    setExportEnabled(false);

    const auto& names = colorManagementNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        mColorManagement->addItem(it.value(), static_cast<int>(it.key()));
    mColorManagement->setCurrentIndex(0);

    connect(mExportButton, &QToolButton::clicked, this, &BatchLookExportDockWidget::triggerBatchExportLook);
    connect(mColorManagement, &QComboBox::currentIndexChanged, this, [this](int index) {
        emit colorManagementChanged(
            static_cast<BatchLookExportEnums::ColorManagement>(mColorManagement->itemData(index).toInt()));
    });
    connect(mHelpButton, &QToolButton::clicked, this, &BatchLookExportDockWidget::onHelpColorManagement);
}

const QMap<BatchLookExportEnums::ColorManagement, QString>& BatchLookExportDockWidget::colorManagementNames()
{
    static const QMap<BatchLookExportEnums::ColorManagement, QString> names{
        {BatchLookExportEnums::ULVO, QStringLiteral("Ulvo")}, {BatchLookExportEnums::CUSTOM, QStringLiteral("Custom")}};
    return names;
}

BatchLookExportView* BatchLookExportDockWidget::view() const { return mView; }

void BatchLookExportDockWidget::setExportEnabled(bool enabled)
{
    mExportButton->setEnabled(enabled);
    mView->setStartEnabled(enabled);
}

void BatchLookExportDockWidget::onHelpColorManagement()
{
    if (mColorManagement->currentData().toInt() == BatchLookExportEnums::CUSTOM)
        showCustomColorManagementHelp(this);
    else
        showUlvoColorManagementHelp(this);
}
