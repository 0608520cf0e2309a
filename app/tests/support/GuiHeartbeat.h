#pragma once

#include <QElapsedTimer>
#include <QTimer>

// A timer of the GUI thread ticking every few milliseconds while started: the longest gap between two
// ticks (or the last tick and stop) is as long as the window would have stayed frozen. GUI thread.
class GuiHeartbeat {
public:
    explicit GuiHeartbeat(int intervalMs = 5);

    void start();
    void stop();
    qint64 longestGapMs() const { return mLongestGap; }
    int ticks() const { return mTicks; }

private:
    void tick();

    QTimer mTimer;
    QElapsedTimer mSinceTick;
    qint64 mLongestGap = 0;
    int mTicks = 0;
};
