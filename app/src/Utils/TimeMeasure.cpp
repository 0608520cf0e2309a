#include "Utils/TimeMeasure.h"

#include <utility>

TimeMeasure::TimeMeasure(quint64 warmUpCount, QObject* parent)
    : TimeMeasure(warmUpCount, [] { return std::chrono::steady_clock::now(); }, parent)
{
}

TimeMeasure::TimeMeasure(quint64 warmUpCount, Clock clock, QObject* parent)
    : QObject(parent)
    , mClock(std::move(clock))
    , mWarmUpRemaining(warmUpCount)
{
}

void TimeMeasure::addTimestamp()
{
    const std::lock_guard lock(mMutex);
    mLastCallTime = mClock();
    ++mCallCount;
    if (mCallCount > mWarmUpRemaining) {
        mWindow.push_back(mClock());
        if (mWarmUpRemaining > 0) {
            --mWarmUpRemaining;
        }
        if (mWindow.size() > kWindowSize) {
            mWindow.pop_front();
        }
    }
}

double TimeMeasure::fps() const
{
    const std::lock_guard lock(mMutex);
    const std::size_t n = mWindow.size();
    if (n < 2) {
        return 0.0;
    }
    // The span ends at the start of the latest call, in whole microseconds.
    const auto elapsedUs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(mLastCallTime - mWindow.front()).count() / 1000;
    if (elapsedUs <= 0) {
        return 0.0; // no measurable span: never infinity
    }
    return static_cast<double>(n - 1) * 1000000.0 / static_cast<double>(elapsedUs);
}

void TimeMeasure::reset()
{
    const std::lock_guard lock(mMutex);
    mCallCount = 0;
}

void TimeMeasure::restart()
{
    const std::lock_guard lock(mMutex);
    mCallCount = 0;
    mWindow.clear();
}
