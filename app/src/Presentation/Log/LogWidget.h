#pragma once

#include <QWidget>

class QTextEdit;
class QVBoxLayout;

// Holds the read-only application log view.
class LogWidget : public QWidget {
    Q_OBJECT
public:
    LogWidget(QTextEdit* textEdit, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // Clear, Copy and Select All actions on the text view.
    void addContextActions();

private:
    QTextEdit* mTextEdit;
    QVBoxLayout* mLayout;
};
