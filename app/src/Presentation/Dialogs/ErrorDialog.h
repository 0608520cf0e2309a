#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class ErrorDialogDesign;
}

// An application-modal report of one problem: bold header, text, bold enumeration and advice
// beside a warning icon, with one OK button. The caller runs it with exec; OK accepts, Escape
// and the close button reject. GUI thread only.
class ErrorDialog : public QDialog {
    Q_OBJECT
public:
    ErrorDialog(QWidget* parent, const QString& header, const QString& text, const QString& enumeration,
        const QString& advice);
    ~ErrorDialog() override;

private:
    std::unique_ptr<Ui::ErrorDialogDesign> mUi;
};
