#pragma once

#include "Presentation/Dock/ToolbarDockWidget.h"

class QAction;
class QToolButton;

// The "Recovery Progress" dock: the panel in a scroll area, the "Add Clip" button in the title bar and
// the pause, abort, recover and remove commands in the title-bar menu (created disabled; the recover
// commands are never visible). Placed in the main window's right area, hidden. GUI thread only.
class RecoveryDockWidget : public ToolbarDockWidget {
    Q_OBJECT
public:
    RecoveryDockWidget(const QString& title, QWidget* content, QWidget* parent);

    void setPauseAllEnabled(bool enabled);
    void setAbortAllEnabled(bool enabled);
    void setRecoverSelectionEnabled(bool enabled);
    void setRecoverFailedEnabled(bool enabled);
    void setRecoverAllEnabled(bool enabled);
    void setRemoveSelectionEnabled(bool enabled);
    void setRemoveFinishedEnabled(bool enabled);
    void setRemoveAllEnabled(bool enabled);
    // True: "Resume All" with the play icon; false: "Pause All" with the pause icon.
    void setResumeAll(bool resume);

    QToolButton* addClipButton() const { return mAddClipButton; }
    QList<QAction*> menuActions() const;

signals:
    void triggerAddClip();
    void triggerPauseAll();
    void triggerAbortAll();
    void triggerRecoverSelection();
    void triggerRecoverFailed();
    void triggerRecoverAll();
    void triggerRemoveSelection();
    void triggerRemoveFinished();
    void triggerRemoveAll();

private:
    QAction* makeAction(const QIcon& icon, const QString& text, void (RecoveryDockWidget::*signal)());

    QToolButton* mAddClipButton;
    QAction* mPauseAll;
    QAction* mAbortAll;
    QAction* mRecoverSelection;
    QAction* mRecoverFailed;
    QAction* mRecoverAll;
    QAction* mRemoveSelection;
    QAction* mRemoveFinished;
    QAction* mRemoveAll;
};
