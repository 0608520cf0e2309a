/*
 * Measures how long a thread was held up, by taking the kernel's count of its CPU waits out of the
 * wall time. HeldClock stores the thread's counters at its start and subtracts them when read, so
 * both must happen on one thread. GuiHeartbeat restarts such a clock at each timer tick, after
 * folding the gap just ended into the longest figures, and its getters also weigh the gap still
 * open.
 */
#include "GuiHeartbeat.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

// "<time on a CPU> <time waiting for one> <slices>", in nanoseconds; false where the kernel does not tell.
bool readSchedStat(unsigned long long& onCpu, unsigned long long& waiting)
{
    const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[128] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    return got > 0 && std::sscanf(text, "%llu %llu", &onCpu, &waiting) == 2;
}

long threadMajorFaults()
{
    rusage usage{};
    return ::getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_majflt : -1;
}

} // namespace

qint64 threadCpuWaitNs()
{
    unsigned long long onCpu = 0;
    unsigned long long waiting = 0;
    return readSchedStat(onCpu, waiting) ? static_cast<qint64>(waiting) : -1;
}

qint64 threadCpuRunNs()
{
    unsigned long long onCpu = 0;
    unsigned long long waiting = 0;
    return readSchedStat(onCpu, waiting) ? static_cast<qint64>(onCpu) : -1;
}

void HeldClock::start()
{
    // A counter the kernel does not tell (-1) becomes 0 here and when read, so nothing is
    // subtracted and elapsedMs gives plain wall time.
    mCpuWaitAtStart = std::max<qint64>(threadCpuWaitNs(), 0);
    mCpuRunAtStart = std::max<qint64>(threadCpuRunNs(), 0);
    mMajorFaultsAtStart = threadMajorFaults();
    mWall.start();
}

qint64 HeldClock::elapsedMs() const
{
    const qint64 wall = mWall.elapsed();
    const qint64 waited = (std::max<qint64>(threadCpuWaitNs(), 0) - mCpuWaitAtStart) / 1000000;
    // 300 ms on the clock with 200000000 ns waited gives 100. The wait is read just outside the
    // wall span and can exceed it, hence the clamp.
    return std::clamp<qint64>(wall - waited, 0, wall);
}

qint64 HeldClock::onCpuMs() const
{
    return std::max<qint64>(std::max<qint64>(threadCpuRunNs(), 0) - mCpuRunAtStart, 0) / 1000000;
}

long HeldClock::majorFaults() const
{
    const long now = threadMajorFaults();
    return now < 0 || mMajorFaultsAtStart < 0 ? -1 : now - mMajorFaultsAtStart;
}

GuiHeartbeat::GuiHeartbeat(int intervalMs)
{
    mTimer.setTimerType(Qt::PreciseTimer);
    mTimer.setInterval(intervalMs);
    QObject::connect(&mTimer, &QTimer::timeout, [this] { tick(); });
    start();
}

qint64 GuiHeartbeat::longestGapMs() const
{
    return mTimer.isActive() ? std::max(mLongestGap, mSinceTick.elapsedMs()) : mLongestGap;
}

qint64 GuiHeartbeat::longestGapOnCpuMs() const
{
    // The same choice as in longestGapMs, so both figures describe one gap.
    if (mTimer.isActive() && mSinceTick.elapsedMs() > mLongestGap)
        return mSinceTick.onCpuMs();
    return mLongestGapOnCpu;
}

long GuiHeartbeat::longestGapMajorFaults() const
{
    if (mTimer.isActive() && mSinceTick.elapsedMs() > mLongestGap)
        return mSinceTick.majorFaults();
    return mLongestGapMajorFaults;
}

std::string GuiHeartbeat::told() const
{
    return "longest held " + std::to_string(longestGapMs()) + " ms: " + std::to_string(longestGapOnCpuMs())
        + " ms of it on a CPU, " + std::to_string(longestWallGapMs()) + " ms on the clock, "
        + std::to_string(longestGapMajorFaults()) + " page faults read from a file; ";
}

qint64 GuiHeartbeat::longestWallGapMs() const
{
    return mTimer.isActive() ? std::max(mLongestWallGap, mSinceTick.wallMs()) : mLongestWallGap;
}

void GuiHeartbeat::start()
{
    mLongestGap = 0;
    mLongestWallGap = 0;
    mLongestGapOnCpu = 0;
    mLongestGapMajorFaults = 0;
    mTicks = 0;
    mSinceTick.start();
    mTimer.start();
}

void GuiHeartbeat::stop()
{
    if (!mTimer.isActive())
        return;
    // Closes the open gap, which the getters no longer weigh once the timer is inactive.
    tick();
    mTimer.stop();
}

GuiHeartbeat::Aside::Aside(GuiHeartbeat& heartbeat)
    : mHeartbeat(heartbeat)
{
    mHeartbeat.stop();
}

GuiHeartbeat::Aside::~Aside()
{
    // What was posted while the test held the thread is handled before the count goes on: a backlog only
    // the test's own wait made is not the window being held.
    QCoreApplication::processEvents();
    // The tick in stop() restarted this clock as the aside began; without a new start the whole
    // aside would count as a gap.
    mHeartbeat.mSinceTick.start();
    mHeartbeat.mTimer.start();
}

void GuiHeartbeat::tick()
{
    const qint64 held = mSinceTick.elapsedMs();
    // CPU time and faults belong to the longest hold; the longest wall gap is kept apart and may
    // be another one.
    if (held > mLongestGap) {
        mLongestGap = held;
        mLongestGapOnCpu = mSinceTick.onCpuMs();
        mLongestGapMajorFaults = mSinceTick.majorFaults();
    }
    mLongestWallGap = std::max(mLongestWallGap, mSinceTick.wallMs());
    mSinceTick.start();
    ++mTicks;
}
