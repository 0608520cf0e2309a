#pragma once

#include "Presentation/Log/LogItem.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QTextCharFormat>
#include <QTimer>

class QTextEdit;

// Moves log items from any thread into a text view on the GUI thread, at most 100 per drain,
// and keeps the view to `maxLines` lines. Lives on the GUI thread; enqueue and queueSize from any.
class GuiLogHandler : public QObject {
    Q_OBJECT
public:
    static constexpr int kBatchSize = 100;
    static constexpr int kIntervalMs = 100;

    GuiLogHandler(QTextEdit* textEdit, int maxLines, QObject* parent = nullptr);

    void enqueue(LogItem item);
    int queueSize() const;
    bool isTimerActive() const;

public slots:
    void startTimer();
    void stopTimer();
    void processItems();

private:
    void addToView(const LogItem& item);

    QList<LogItem> mQueue;
    mutable QMutex mQueueMutex; // guards mQueue
    QTimer mTimer;
    mutable QMutex mTimerMutex; // guards starting and stopping mTimer; taken after mQueueMutex, never before
    QTextEdit* mTextEdit;
    QTextCharFormat mDefaultFormat;
    int mMaxLines;
};
