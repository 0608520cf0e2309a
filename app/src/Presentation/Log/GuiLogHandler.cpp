/*
 * Queues log items under a mutex and moves them in batches, on a timer, to the end of a text edit,
 * dropping its oldest lines. Queueing does not start the timer; that is a separate call, and the
 * timer stops once a batch leaves the queue empty.
 */
#include "Presentation/Log/GuiLogHandler.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>

GuiLogHandler::GuiLogHandler(QTextEdit* textEdit, int maxLines, QObject* parent)
    : QObject(parent), mTextEdit(textEdit), mDefaultFormat(textEdit->currentCharFormat()), mMaxLines(std::max(maxLines, 1))
{
    connect(&mTimer, &QTimer::timeout, this, &GuiLogHandler::processItems);
}

void GuiLogHandler::enqueue(LogItem item)
{
    QMutexLocker locker(&mQueueMutex);
    mQueue.append(std::move(item));
}

int GuiLogHandler::queueSize() const
{
    QMutexLocker locker(&mQueueMutex);
    return int(mQueue.size());
}

bool GuiLogHandler::isTimerActive() const
{
    QMutexLocker locker(&mTimerMutex);
    return mTimer.isActive();
}

void GuiLogHandler::startTimer()
{
    QMutexLocker locker(&mTimerMutex);
    // Starting a running QTimer again resets its interval, so frequent calls would keep putting
    // off the next batch.
    if (!mTimer.isActive()) {
        mTimer.start(kIntervalMs);
    }
}

void GuiLogHandler::stopTimer()
{
    QMutexLocker locker(&mTimerMutex);
    mTimer.stop();
}

void GuiLogHandler::processItems()
{
    // The batch leaves the queue under the mutex; the view is updated without it, so a message
    // logged meanwhile (even on this thread, with the logger's queue full) never waits for the view.
    QList<LogItem> batch;
    {
        QMutexLocker locker(&mQueueMutex);
        const qsizetype count = std::min<qsizetype>(mQueue.size(), kBatchSize);
        batch = mQueue.mid(0, count);
        mQueue.remove(0, count);
    }
    for (const LogItem& item : batch) {
        addToView(item);
    }
    QMutexLocker locker(&mQueueMutex);
    // The queue mutex is held until the timer stops, so an item queued later can start it again.
    // Lock order is queue, then timer.
    if (mQueue.isEmpty()) {
        QMutexLocker timerLocker(&mTimerMutex);
        mTimer.stop();
    }
}

void GuiLogHandler::addToView(const LogItem& item)
{
    QTextDocument* document = mTextEdit->document();
    QTextCursor cursor(document);
    while (document->blockCount() > mMaxLines) {
        const int before = document->blockCount();
        // The cursor stays at the document's start, so the oldest block goes first; deleteChar
        // then takes the separator left behind.
        cursor.select(QTextCursor::BlockUnderCursor);
        cursor.removeSelectedText();
        cursor.deleteChar();
        // A pass that removes no block would otherwise repeat forever.
        if (document->blockCount() >= before) {
            break;
        }
    }
    cursor.movePosition(QTextCursor::End);
    cursor.setCharFormat(mDefaultFormat);
    // With "[INFO] hi", start 1 and end 5, only "INFO" gets the level format.
    if (item.colorStart < item.colorEnd) {
        cursor.insertText(item.text.left(item.colorStart), mDefaultFormat);
        cursor.insertText(item.text.mid(item.colorStart, item.colorEnd - item.colorStart), item.levelFormat);
        cursor.insertText(item.text.mid(item.colorEnd), mDefaultFormat);
    } else {
        cursor.insertText(item.text, mDefaultFormat);
    }
}
