#pragma once

#include "Presentation/Dock/ToolbarDockWidget.h"

class QToolButton;

// The file browser dock: the panel with a tool button that saves the selected clip recovered.
class FileSystemDockWidget : public ToolbarDockWidget {
    Q_OBJECT

public:
    FileSystemDockWidget(const QString& title, QWidget* content, QWidget* parent);

    QToolButton* saveRecoveryClipButton() const { return mSaveRecoveryClip; }

signals:
    void triggerSaveRecoveryClip();

public slots:
    void onEnableSaveRecoveryClip(bool enable);

private:
    QToolButton* mSaveRecoveryClip;
};
