#pragma once

#include "Presentation/Dock/ToolbarDockWidget.h"

class QToolButton;

// The "File System" panel: the file browser view under a tool bar whose button saves the selected clip
// recovered. Adds itself to its main window's right dock area and Window menu. GUI thread.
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
