#include "Presentation/FileSystem/FileSystemDockWidget.h"

#include "Presentation/Dock/DockContent.h"
#include "Presentation/Dock/DockPlacement.h"
#include "Presentation/Style/Icons.h"
#include "Utils/UiHelpers.h"

#include <QAction>
#include <QFrame>
#include <QToolBar>
#include <QToolButton>

FileSystemDockWidget::FileSystemDockWidget(const QString& title, QWidget* content, QWidget* parent)
    : ToolbarDockWidget(title, parent)
    , mSaveRecoveryClip(nullptr)
{
    DockPlacement::place(this, parent, Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea, Qt::RightDockWidgetArea);

    auto* toolBar = new QToolBar(this);
    auto* spacer = new QWidget(toolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolBar->addWidget(spacer);
    mSaveRecoveryClip = new QToolButton(toolBar);
    mSaveRecoveryClip->setIcon(Icons::recoverClip());
    setIconButtonToolTip(mSaveRecoveryClip, tr("Save recovered Clip"));
    mSaveRecoveryClip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    mSaveRecoveryClip->setEnabled(false);
    toolBar->addWidget(mSaveRecoveryClip);
    connect(mSaveRecoveryClip, &QToolButton::clicked, this, &FileSystemDockWidget::triggerSaveRecoveryClip);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setLineWidth(1);
    line->setContentsMargins(0, 0, 0, 0);
    line->setForegroundRole(QPalette::Shadow);

    DockContent::setScrolled(this, content, {toolBar, line});
}

void FileSystemDockWidget::onEnableSaveRecoveryClip(bool enable)
{
    mSaveRecoveryClip->setEnabled(enable);
}
