#include "Presentation/FileSystem/FileSystemDockWidget.h"

#include "Presentation/Style/Icons.h"

#include <QToolBar>
#include <QToolButton>

FileSystemDockWidget::FileSystemDockWidget(const QString& title, QWidget* content, QWidget* parent)
    : ToolbarDockWidget(title, parent)
    , mSaveRecoveryClip(new QToolButton(this))
{
    setWidget(content);
    mSaveRecoveryClip->setIcon(Icons::recoverClip());
    mSaveRecoveryClip->setToolTip(tr("Save recovered Clip"));
    mSaveRecoveryClip->setEnabled(false);
    auto* toolBar = new QToolBar(this);
    toolBar->addWidget(mSaveRecoveryClip);
    setToolBar(toolBar);
    connect(mSaveRecoveryClip, &QToolButton::clicked, this, &FileSystemDockWidget::triggerSaveRecoveryClip);
}

void FileSystemDockWidget::onEnableSaveRecoveryClip(bool enable)
{
    mSaveRecoveryClip->setEnabled(enable);
}
