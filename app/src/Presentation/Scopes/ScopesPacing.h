#pragma once

#include <chrono>
#include <optional>

// When the scopes' worker may measure the newest frame offered. While playing, updates keep to a schedule of one
// an interval (the frames offered in between wait, only the newest): an update that starts late, because frames
// come slower than the interval or the worker got no core at once, does not push the schedule back, so frames
// shown at 15-20 a second still give about 12 updates (never two closer than half an interval). A frame offered
// while standing still (a step, a scrub), the first frame after a clip change, and the first update after a long
// pause start at once, and the schedule starts again from them. An update slower than the interval is never held
// back. While playing, the statistics (a pass over every pixel, most of an update's work) are made on about 4 of
// those updates a second, as a meter refreshes its figures, and the updates between carry the last ones over;
// standing still, and on an update measured at once, every update makes them. Not thread-safe (the worker's lock
// guards it).
class ScopesPacing {
public:
    using Clock = std::chrono::steady_clock;

    // About 12 updates a second: every second frame at 24 or 25 frames a second, never below 10 a second at any
    // rate of 12 or more, shown at the clip's rate or below it.
    static constexpr Clock::duration kInterval = std::chrono::microseconds(83'333);

    // About 4 statistics a second: figures that stay long enough to be read and name a frame about a quarter
    // second old at most; at 12 updates a second every third update makes them, so two in three skip the pass.
    static constexpr Clock::duration kStatisticsInterval = std::chrono::milliseconds(250);

    explicit ScopesPacing(Clock::duration interval = kInterval, Clock::duration statisticsInterval = kStatisticsInterval)
        : mInterval(interval)
        , mStatisticsInterval(statisticsInterval)
    {
    }

    // Playing or standing still; standing still measures every frame at once. The first update after playback
    // starts makes the statistics.
    void setPaced(bool paced)
    {
        if (paced != mPaced)
            mStatisticsNext.reset();
        mPaced = paced;
    }
    bool paced() const { return mPaced; }
    Clock::duration interval() const { return mInterval; }
    // A schedule's next due time, for something due at `due` that happens at `now`: from `early` before `due` to
    // an interval after it the schedule holds (the next an interval after `due`, and at least `spacing` after
    // `now`); otherwise, or with nothing due, it starts anew an interval after `now`.
    static Clock::time_point following(std::optional<Clock::time_point> due, Clock::time_point now,
        Clock::duration interval, Clock::duration early, Clock::duration spacing)
    {
        if (due && now + early >= *due && now < *due + interval) {
            const Clock::time_point onSchedule = *due + interval;
            const Clock::time_point spaced = now + spacing;
            return onSchedule > spaced ? onSchedule : spaced;
        }
        return now + interval;
    }
    // The next update starts at once (a clip change, a change of settings).
    void measureNextAtOnce() { mAtOnce = true; }

    // The earliest time the update of a frame waiting at `now` may start.
    Clock::time_point due(Clock::time_point now) const
    {
        if (!mPaced || mAtOnce || !mNext)
            return now;
        return *mNext > now ? *mNext : now;
    }
    // An update starts at `now`; true when it makes the statistics.
    bool started(Clock::time_point now)
    {
        const bool statistics = statisticsDue(now);
        if (statistics)
            statisticsMade(now);
        // Late by less than an interval: the schedule holds. Early (measured at once) or later: it starts anew.
        mNext = following(mNext, now, mInterval, Clock::duration::zero(), mInterval / 2);
        mAtOnce = false;
        return statistics;
    }

private:
    bool statisticsDue(Clock::time_point now) const
    {
        // Due half an update early: updates an interval apart then keep to a steady count between statistics.
        return !mPaced || mAtOnce || !mStatisticsNext || now + mInterval / 2 >= *mStatisticsNext;
    }
    void statisticsMade(Clock::time_point now)
    {
        // As the updates' schedule: a little early or late, the next is due an interval after this one's due time.
        mStatisticsNext = following(mPaced ? mStatisticsNext : std::nullopt, now, mStatisticsInterval, mInterval / 2,
            mStatisticsInterval / 2);
    }

    Clock::duration mInterval;
    Clock::duration mStatisticsInterval;
    std::optional<Clock::time_point> mStatisticsNext; // while playing: when the statistics are next due
    std::optional<Clock::time_point> mNext; // when the next paced update is due
    bool mPaced = false;
    bool mAtOnce = false;
};
