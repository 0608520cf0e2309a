#pragma once

#include <chrono>
#include <optional>

// When the scopes' worker may measure the newest frame offered. While playing, updates start at most once an
// interval (the frames offered in between wait, only the newest); a frame offered while standing still (a step,
// a scrub), the first frame after a clip change, and the first update after a long pause start at once.
// An update slower than the interval is never held back. Not thread-safe (the worker's lock guards it).
class ScopesPacing {
public:
    using Clock = std::chrono::steady_clock;

    // About 12 updates a second: every second frame at 24 or 25 frames a second, never below 10 a second at any
    // rate of 12 or more.
    static constexpr Clock::duration kInterval = std::chrono::microseconds(83'333);

    explicit ScopesPacing(Clock::duration interval = kInterval) : mInterval(interval) {}

    // Playing or standing still; standing still measures every frame at once.
    void setPaced(bool paced) { mPaced = paced; }
    bool paced() const { return mPaced; }
    // The next update starts at once (a clip change, a change of settings).
    void measureNextAtOnce() { mAtOnce = true; }

    // The earliest time the update of a frame waiting at `now` may start.
    Clock::time_point due(Clock::time_point now) const
    {
        if (!mPaced || mAtOnce || !mLastStart)
            return now;
        const Clock::time_point next = *mLastStart + mInterval;
        return next > now ? next : now;
    }
    // An update starts at `now`.
    void started(Clock::time_point now)
    {
        mLastStart = now;
        mAtOnce = false;
    }

private:
    Clock::duration mInterval;
    std::optional<Clock::time_point> mLastStart;
    bool mPaced = false;
    bool mAtOnce = false;
};
