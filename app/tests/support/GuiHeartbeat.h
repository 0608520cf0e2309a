#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <string>

// Time the calling thread spent runnable but waiting for a CPU (the kernel's schedstat), or -1 where the
// kernel does not tell.
qint64 threadCpuWaitNs();
// Time the calling thread spent on a CPU, or -1 where the kernel does not tell.
qint64 threadCpuRunNs();

// The longest the GUI thread may be held in a test. Time the thread only waited for a CPU is not counted
// (a loaded two-core machine), so the bound is what the window answers within; a call held by a stalled
// share or a busy pool holds the thread for seconds. Where the kernel does not tell CPU waits, a wider
// bound leaves room for them.
inline const qint64 kGuiGapBoundMs = threadCpuWaitNs() >= 0 ? 100 : 400;

// Wall time less the time this thread waited for a CPU: how long a call held the thread. Started at
// construction; the thread that constructs it reads it.
class HeldClock {
public:
    HeldClock() { start(); }
    void start();
    qint64 elapsedMs() const;
    qint64 wallMs() const { return mWall.elapsed(); }
    // Of the time held, how long the thread ran on a CPU (the rest it slept: a lock, a file call).
    qint64 onCpuMs() const;
    // Page faults of this thread since the start that read a page from its file (the program's own code
    // paged in again, a mapped file), or -1 where the kernel does not tell.
    long majorFaults() const;

private:
    QElapsedTimer mWall;
    qint64 mCpuWaitAtStart = 0;
    qint64 mCpuRunAtStart = 0;
    long mMajorFaultsAtStart = 0;
};

// A timer of the GUI thread ticking every few milliseconds from its construction (or start) until stop:
// the longest gap between two ticks (or the last tick and now, or stop), less the time the thread waited
// for a CPU in it, is as long as the window was held. GUI thread.
class GuiHeartbeat {
public:
    explicit GuiHeartbeat(int intervalMs = 5);

    // Starts again, forgetting the gaps so far.
    void start();
    void stop();
    // Leaves out what the test itself waits for on the GUI thread, and the events posted meanwhile, keeping
    // the gaps so far.
    class Aside {
    public:
        explicit Aside(GuiHeartbeat& heartbeat);
        ~Aside();
        Aside(const Aside&) = delete;
        Aside& operator=(const Aside&) = delete;

    private:
        GuiHeartbeat& mHeartbeat;
    };
    // The longest time held, CPU waits left out.
    qint64 longestGapMs() const;
    // The longest gap on the clock, CPU waits included.
    qint64 longestWallGapMs() const;
    // Of the longest time held, how long the thread ran on a CPU: near it, work done on the thread; far
    // below it, the thread slept on a lock or a call.
    qint64 longestGapOnCpuMs() const;
    // Of the longest time held, the page faults that read from a file (HeldClock::majorFaults).
    long longestGapMajorFaults() const;
    int ticks() const { return mTicks; }
    // The longest time held told whole, for a failure's message: on a CPU, on the clock, page faults.
    std::string told() const;

private:
    void tick();

    QTimer mTimer;
    HeldClock mSinceTick;
    qint64 mLongestGap = 0;
    qint64 mLongestWallGap = 0;
    qint64 mLongestGapOnCpu = 0;
    long mLongestGapMajorFaults = 0;
    int mTicks = 0;
};
