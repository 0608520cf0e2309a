#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

// Measures how many events per second happen over a sliding window of the latest 81 time stamps.
// Stamps may be added on one thread while another resets the meter or reads the rate; one mutex
// guards everything. Constant time per call.
class TimeMeasure : public QObject {
    Q_OBJECT
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // Source of "now"; the default reads std::chrono::steady_clock.
    using Clock = std::function<TimePoint()>;

    static constexpr std::size_t kWindowSize = 81;

    // The first warmUpCount calls of addTimestamp record nothing.
    TimeMeasure(quint64 warmUpCount, QObject* parent);
    TimeMeasure(quint64 warmUpCount, Clock clock, QObject* parent);

    void addTimestamp();
    // Events per second over the window; 0.0 before two stamps are recorded and when less than one
    // microsecond separates the oldest stamp from the latest call.
    double fps() const;
    // Restarts the call count only: the window and what is left of the warm-up stay.
    void reset();
    // Starts a new measurement: forgets the stamps and the call count; what is left of the warm-up
    // stays.
    void restart();

private:
    Clock mClock;
    mutable std::mutex mMutex; // guards every member below
    TimePoint mLastCallTime{};
    quint64 mWarmUpRemaining;
    quint64 mCallCount = 0;
    std::deque<TimePoint> mWindow;
};
