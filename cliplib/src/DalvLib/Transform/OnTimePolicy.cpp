#include "Transform/OnTimePolicy.h"

#include <algorithm>
#include <cmath>

namespace DalvLib::Sdk {

namespace {
// A latency beyond this is not taken (a clock jump, a stalled share): what it says is no guide.
constexpr double kMaxLatencySeconds = 10.0;
// Periods outside this say nothing usable of the clip's rate.
constexpr double kMinPeriodSeconds = 1e-3;
constexpr double kMaxPeriodSeconds = 1.0;
} // namespace

bool OnTimePolicy::mayLeaveOut(std::uint64_t index, std::uint64_t count, std::int64_t step, bool temporal, bool sound)
{
    return step == 1 && sound && !temporal && index > 0 && index + 1 < count;
}

bool OnTimePolicy::maySendSoundAhead(std::uint64_t index, std::int64_t step, bool temporal, bool sound)
{
    return step == 1 && sound && !temporal && index > 0;
}

double OnTimePolicy::soundAheadSeconds(double period, bool behind)
{
    constexpr double kBehindSeconds = 0.25;
    constexpr double kMostSeconds = 0.2;
    if (behind) {
        return kBehindSeconds;
    }
    return std::isfinite(period) && period > 0.0 ? std::min(2.0 * period, kMostSeconds) : kMostSeconds;
}

bool OnTimePolicy::decode(double now, double due, double period)
{
    std::lock_guard lock(mMutex);
    const std::optional<double> latency = latencyLocked();
    const bool usable = latency && std::isfinite(now) && std::isfinite(due) && period >= kMinPeriodSeconds &&
                        period <= kMaxPeriodSeconds;
    if (!usable || mSkipsInRow >= kMaxSkipsInRow || now + *latency <= due + period) {
        mSkipsInRow = 0;
        return true;
    }
    ++mSkipsInRow;
    return false;
}

bool OnTimePolicy::canBeOnTime(double now, double due, double period) const
{
    std::lock_guard lock(mMutex);
    const std::optional<double> latency = latencyLocked();
    return !latency || !std::isfinite(now) || !std::isfinite(due) || now + *latency <= due + period;
}

void OnTimePolicy::recordLatency(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds > kMaxLatencySeconds)
        return;
    std::lock_guard lock(mMutex);
    mLatencies[mCount % kWindow] = seconds;
    ++mCount;
}

std::optional<double> OnTimePolicy::latency() const
{
    std::lock_guard lock(mMutex);
    return latencyLocked();
}

std::optional<double> OnTimePolicy::latencyLocked() const
{
    if (mCount == 0)
        return std::nullopt;
    const std::size_t n = std::min(mCount, kWindow);
    std::array<double, kWindow> sorted = mLatencies;
    // The upper quartile: a frame decoded on a latency that is too short is decoded only to be given up.
    const std::size_t at = 3 * (n - 1) / 4;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(at),
                     sorted.begin() + static_cast<std::ptrdiff_t>(n));
    return sorted[at];
}

void OnTimePolicy::reset()
{
    std::lock_guard lock(mMutex);
    mCount = 0;
    mSkipsInRow = 0;
}

} // namespace DalvLib::Sdk
