#include "Presentation/Recovery/RecoveryDockWidget.h"

#include "Presentation/Dock/DockContent.h"
#include "Presentation/Dock/DockPlacement.h"
#include "Presentation/Style/Icons.h"
#include "Presentation/Widgets/EnhancedScrollArea.h"
#include "Utils/UiHelpers.h"

#include <QAction>
#include <QToolBar>
#include <QToolButton>

RecoveryDockWidget::RecoveryDockWidget(const QString& title, QWidget* content, QWidget* parent)
    : ToolbarDockWidget(title, parent), mAddClipButton(new QToolButton(this))
{
    DockPlacement::place(this, parent, Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea, Qt::RightDockWidgetArea);
    hide();

    auto* toolBar = new QToolBar(this);
    toolBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    mAddClipButton->setIcon(Icons::addClip());
    setIconButtonToolTip(mAddClipButton, QStringLiteral("Add Clip"));
    mAddClipButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    mAddClipButton->setEnabled(true);
    toolBar->addWidget(mAddClipButton);
    setToolBar(toolBar);
    setMenuButtonVisible(true);
    connect(mAddClipButton, &QToolButton::clicked, this, &RecoveryDockWidget::triggerAddClip);

    mPauseAll = makeAction(Icons::pause(), QStringLiteral("Pause All"), &RecoveryDockWidget::triggerPauseAll);
    mAbortAll = makeAction(Icons::abort(), QStringLiteral("Abort All"), &RecoveryDockWidget::triggerAbortAll);
    mAbortAll->setCheckable(true);
    mRecoverSelection = makeAction(Icons::recoverSelected(), QStringLiteral("Recover Selection"),
                                   &RecoveryDockWidget::triggerRecoverSelection);
    mRecoverFailed = makeAction(Icons::recoverSelected(), QStringLiteral("Recover Failed"),
                                &RecoveryDockWidget::triggerRecoverFailed);
    mRecoverAll = makeAction(Icons::recoverAll(), QStringLiteral("Recover All"), &RecoveryDockWidget::triggerRecoverAll);
    mRemoveSelection = makeAction(Icons::close(), QStringLiteral("Remove Selection"),
                                  &RecoveryDockWidget::triggerRemoveSelection);
    mRemoveFinished = makeAction(Icons::close(), QStringLiteral("Remove Successfull"),
                                 &RecoveryDockWidget::triggerRemoveFinished);
    mRemoveAll = makeAction(Icons::close(), QStringLiteral("Remove All"), &RecoveryDockWidget::triggerRemoveAll);
    for (QAction* hidden : {mRecoverSelection, mRecoverFailed, mRecoverAll})
        hidden->setVisible(false);

    addMenuAction(mPauseAll);
    addMenuAction(mAbortAll);
    addMenuSeparator();
    addMenuAction(mRecoverSelection);
    addMenuAction(mRecoverFailed);
    addMenuAction(mRecoverAll);
    addMenuSeparator();
    addMenuAction(mRemoveSelection);
    addMenuAction(mRemoveFinished);
    addMenuAction(mRemoveAll);

    // The list scrolls its rows; the buttons below it never leave the dock's visible part.
    DockContent::setScrolled(this, content)->setMinimumFollowsContent(true);
}

QAction* RecoveryDockWidget::makeAction(const QIcon& icon, const QString& text, void (RecoveryDockWidget::*signal)())
{
    auto* action = new QAction(icon, text, this);
    action->setIconVisibleInMenu(true);
    action->setEnabled(false);
    connect(action, &QAction::triggered, this, signal);
    return action;
}

QList<QAction*> RecoveryDockWidget::menuActions() const
{
    return {mPauseAll, mAbortAll, mRecoverSelection, mRecoverFailed, mRecoverAll, mRemoveSelection, mRemoveFinished,
            mRemoveAll};
}

void RecoveryDockWidget::setPauseAllEnabled(bool enabled) { mPauseAll->setEnabled(enabled); }
void RecoveryDockWidget::setAbortAllEnabled(bool enabled) { mAbortAll->setEnabled(enabled); }
void RecoveryDockWidget::setRecoverSelectionEnabled(bool enabled) { mRecoverSelection->setEnabled(enabled); }
void RecoveryDockWidget::setRecoverFailedEnabled(bool enabled) { mRecoverFailed->setEnabled(enabled); }
void RecoveryDockWidget::setRecoverAllEnabled(bool enabled) { mRecoverAll->setEnabled(enabled); }
void RecoveryDockWidget::setRemoveSelectionEnabled(bool enabled) { mRemoveSelection->setEnabled(enabled); }
void RecoveryDockWidget::setRemoveFinishedEnabled(bool enabled) { mRemoveFinished->setEnabled(enabled); }
void RecoveryDockWidget::setRemoveAllEnabled(bool enabled) { mRemoveAll->setEnabled(enabled); }

void RecoveryDockWidget::setResumeAll(bool resume)
{
    mPauseAll->setText(resume ? QStringLiteral("Resume All") : QStringLiteral("Pause All"));
    mPauseAll->setIcon(resume ? Icons::play() : Icons::pause());
}
