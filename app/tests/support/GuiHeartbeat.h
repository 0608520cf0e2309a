#pragma once

#include <QElapsedTimer>
#include <QTimer>

// The longest the GUI thread may stand still in a test. On an idle machine the window answers within
// 100 ms (the tests record what they measured); the rest is room for a loaded two-core machine, while
// a call held by a stalled share or a busy pool holds the thread for seconds.
constexpr qint64 kGuiGapBoundMs = 400;

// A timer of the GUI thread ticking every few milliseconds from its construction (or start) until stop:
// the longest gap between two ticks (or the last tick and now, or stop) is as long as the window would
// have stayed frozen. GUI thread.
class GuiHeartbeat {
public:
    explicit GuiHeartbeat(int intervalMs = 5);

    // Starts again, forgetting the gaps so far.
    void start();
    void stop();
    qint64 longestGapMs() const;
    int ticks() const { return mTicks; }

private:
    void tick();

    QTimer mTimer;
    QElapsedTimer mSinceTick;
    qint64 mLongestGap = 0;
    int mTicks = 0;
};
