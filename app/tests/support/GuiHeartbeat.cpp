#include "GuiHeartbeat.h"

#include <algorithm>

GuiHeartbeat::GuiHeartbeat(int intervalMs)
{
    mTimer.setTimerType(Qt::PreciseTimer);
    mTimer.setInterval(intervalMs);
    QObject::connect(&mTimer, &QTimer::timeout, [this] { tick(); });
    start();
}

qint64 GuiHeartbeat::longestGapMs() const
{
    return mTimer.isActive() ? std::max(mLongestGap, mSinceTick.elapsed()) : mLongestGap;
}

void GuiHeartbeat::start()
{
    mLongestGap = 0;
    mTicks = 0;
    mSinceTick.start();
    mTimer.start();
}

void GuiHeartbeat::stop()
{
    if (!mTimer.isActive())
        return;
    tick();
    mTimer.stop();
}

void GuiHeartbeat::tick()
{
    mLongestGap = std::max(mLongestGap, mSinceTick.restart());
    ++mTicks;
}
