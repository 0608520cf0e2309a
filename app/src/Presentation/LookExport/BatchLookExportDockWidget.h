#pragma once

#include "Core/Look/BatchLookExportEnums.h"
#include "Presentation/Dock/ToolbarDockWidget.h"

#include <QMap>

class BatchLookExportView;
class QComboBox;
class QToolButton;

// The dock of the batch look export panel: docked at the bottom of its main window, with an export
// button, the colour-management choice and its help in the title bar. GUI thread only.
class BatchLookExportDockWidget : public ToolbarDockWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 390;

    // The parent is taken as the main window the dock joins.
    BatchLookExportDockWidget(const QString& title, BatchLookExportView* view, QWidget* parent);

    // The combo's texts, in enum order.
    static const QMap<BatchLookExportEnums::ColorManagement, QString>& colorManagementNames();

    BatchLookExportView* view() const;
    // The tool-bar button and the view's start button together.
    void setExportEnabled(bool enabled);

signals:
    void triggerBatchExportLook();
    void colorManagementChanged(BatchLookExportEnums::ColorManagement colorManagement);
    void triggerHelpColorManagement();

private:
    void onHelpColorManagement();

    BatchLookExportView* mView;
    QToolButton* mExportButton;
    QComboBox* mColorManagement;
    QToolButton* mHelpButton;
};
