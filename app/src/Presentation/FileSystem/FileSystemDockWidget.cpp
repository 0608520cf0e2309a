#include "Presentation/FileSystem/FileSystemDockWidget.h"

#include "Presentation/Dock/DockPlacement.h"
#include "Presentation/Style/Icons.h"
#include "Presentation/Widgets/EnhancedScrollArea.h"

#include <QAction>
#include <QFrame>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

FileSystemDockWidget::FileSystemDockWidget(const QString& title, QWidget* content, QWidget* parent)
    : ToolbarDockWidget(title, parent)
    , mSaveRecoveryClip(nullptr)
{
    DockPlacement::place(this, parent, Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea, Qt::RightDockWidgetArea);

    auto* holder = new QWidget(this);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* toolBar = new QToolBar(holder);
    auto* spacer = new QWidget(toolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolBar->addWidget(spacer);
    mSaveRecoveryClip = new QToolButton(toolBar);
    mSaveRecoveryClip->setIcon(Icons::recoverClip());
    mSaveRecoveryClip->setToolTip(tr("Save recovered Clip"));
    mSaveRecoveryClip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    mSaveRecoveryClip->setEnabled(false);
    toolBar->addWidget(mSaveRecoveryClip);
    connect(mSaveRecoveryClip, &QToolButton::clicked, this, &FileSystemDockWidget::triggerSaveRecoveryClip);
    layout->addWidget(toolBar);

    auto* line = new QFrame(holder);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setLineWidth(1);
    line->setContentsMargins(0, 0, 0, 0);
    line->setForegroundRole(QPalette::Shadow);
    layout->addWidget(line);

    auto* scrollArea = new EnhancedScrollArea(holder);
    scrollArea->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    scrollArea->setWidgetResizable(true);
    scrollArea->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scrollArea->setWidget(content);
    scrollArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(scrollArea);
    setWidget(holder);
}

void FileSystemDockWidget::onEnableSaveRecoveryClip(bool enable)
{
    mSaveRecoveryClip->setEnabled(enable);
}
