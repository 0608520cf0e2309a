#pragma once

#include <QMainWindow>

class GuiLogHandler;
class QTextEdit;

// Stands in for the main window until it is built: a plain window whose centre is the application
// log view, fed through the logger's "debugWidget" sink.
class PlaceholderMainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kMaxLogLines = 500;

    explicit PlaceholderMainWindow(QWidget* parent = nullptr);
    ~PlaceholderMainWindow() override;

    void restoreSettings();
    void applyRestoredWindowState();

    QTextEdit* logView() const { return mLogView; }
    GuiLogHandler* logHandler() const { return mLogHandler; }

signals:
    void configurationRestored();

private:
    QTextEdit* mLogView;
    GuiLogHandler* mLogHandler;
};
