#pragma once

#include "Presentation/Dock/ToolbarDockWidget.h"

class QToolButton;

// The "Metadata" panel: the content in a scroll area and the export button in the title bar. The
// parent must be the main window, which the dock joins on the right. GUI thread only.
class MetadataDockWidget : public ToolbarDockWidget {
    Q_OBJECT

public:
    MetadataDockWidget(const QString& title, QWidget* content, QWidget* parent);

    void setExportEnabled(bool enabled);
    QToolButton* exportButton() const { return mExportButton; }

signals:
    void triggerExportMetadata();

private:
    QToolButton* mExportButton;
};
