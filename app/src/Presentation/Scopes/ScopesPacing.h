#pragma once

#include <chrono>
#include <optional>

// When the scopes' worker may measure the newest frame offered. While playing, updates keep to a schedule of one
// an interval (the frames offered in between wait, only the newest): an update that starts late, because frames
// come slower than the interval or the worker got no core at once, does not push the schedule back, so frames
// shown at 15-20 a second still give about 12 updates (never two closer than half an interval). A frame offered
// while standing still (a step, a scrub), the first frame after a clip change, and the first update after a long
// pause start at once, and the schedule starts again from them. An update slower than the interval is never held
// back. Not thread-safe (the worker's lock guards it).
class ScopesPacing {
public:
    using Clock = std::chrono::steady_clock;

    // About 12 updates a second: every second frame at 24 or 25 frames a second, never below 10 a second at any
    // rate of 12 or more, shown at the clip's rate or below it.
    static constexpr Clock::duration kInterval = std::chrono::microseconds(83'333);

    explicit ScopesPacing(Clock::duration interval = kInterval) : mInterval(interval) {}

    // Playing or standing still; standing still measures every frame at once.
    void setPaced(bool paced) { mPaced = paced; }
    bool paced() const { return mPaced; }
    Clock::duration interval() const { return mInterval; }
    // The next update starts at once (a clip change, a change of settings).
    void measureNextAtOnce() { mAtOnce = true; }

    // The earliest time the update of a frame waiting at `now` may start.
    Clock::time_point due(Clock::time_point now) const
    {
        if (!mPaced || mAtOnce || !mNext)
            return now;
        return *mNext > now ? *mNext : now;
    }
    // An update starts at `now`.
    void started(Clock::time_point now)
    {
        // Late by less than an interval: the schedule holds. Early (measured at once) or later: it starts anew.
        if (mNext && now >= *mNext && now - *mNext < mInterval) {
            const Clock::time_point onSchedule = *mNext + mInterval;
            const Clock::time_point spaced = now + mInterval / 2;
            mNext = onSchedule > spaced ? onSchedule : spaced;
        } else {
            mNext = now + mInterval;
        }
        mAtOnce = false;
    }

private:
    Clock::duration mInterval;
    std::optional<Clock::time_point> mNext; // when the next paced update is due
    bool mPaced = false;
    bool mAtOnce = false;
};
