#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

// The application's main keyboard shortcuts: (key text in the platform's native form,
// description), in display order.
QList<QPair<QString, QString>> shortcutEntries();

// A non-modal two-column table of shortcutEntries; closing only hides it. GUI thread only.
class ShortcutsDialog : public QDialog {
    Q_OBJECT
public:
    explicit ShortcutsDialog(QWidget* parent = nullptr);
};
