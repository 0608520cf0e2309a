#include "Presentation/Playback/FrameRateController.h"

#include "Core/Clip/IClipInfo.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <thread>
#include <utility>

namespace {

// Frames per second of the fixed rates, by enumeration value; FPS_AUTO and FPS_MAX are not fixed.
constexpr double kFixedRates[]
    = {1.0, 2.0, 5.0, 10.0, 23.976, 24.0, 25.0, 29.97, 30.0, 48.0, 50.0, 59.94, 60.0, 90.0, 96.0, 120.0};
static_assert(std::size(kFixedRates) == PlayerEnums::FPS_AUTO);

bool isKnownRate(int rate)
{
    return rate >= PlayerEnums::FPS_1 && rate <= PlayerEnums::FPS_MAX;
}

} // namespace

FrameRateController::FrameRateController(QObject* parent)
    : FrameRateController([] { return std::chrono::steady_clock::now(); }, parent)
{
    mSleeps = true;
}

FrameRateController::FrameRateController(Clock clock, QObject* parent)
    : QObject(parent)
    , mClock(std::move(clock))
    , mPeriodStart(mClock().time_since_epoch().count())
{
    recomputePeriod();
}

void FrameRateController::setFrameRate(PlayerEnums::FrameRate rate)
{
    if (!isKnownRate(rate)) {
        qWarning() << "Unknown frame rate!" << static_cast<int>(rate);
        return;
    }
    mSelected.store(rate);
    recomputePeriod();
}

double FrameRateController::framesPerSecond(PlayerEnums::FrameRate rate) const
{
    if (!isKnownRate(rate)) {
        throw std::invalid_argument("Unknown frame rate!");
    }
    if (rate == PlayerEnums::FPS_AUTO) {
        return mClipFrameRate.load();
    }
    if (rate == PlayerEnums::FPS_MAX) {
        return std::numeric_limits<double>::max();
    }
    return kFixedRates[rate];
}

double FrameRateController::framesPerSecond() const noexcept
{
    // The selected rate was checked when it was set.
    const PlayerEnums::FrameRate rate = mSelected.load();
    if (rate == PlayerEnums::FPS_AUTO) {
        return mClipFrameRate.load();
    }
    if (rate == PlayerEnums::FPS_MAX) {
        return std::numeric_limits<double>::max();
    }
    return kFixedRates[rate];
}

std::int64_t FrameRateController::periodForRate(double framesPerSecond) noexcept
{
    if (!(framesPerSecond > 0.0) || !std::isfinite(framesPerSecond)) {
        return 0;
    }
    const double period = (1.0 / framesPerSecond) * 1000.0 * 1000.0;
    // Beyond the 64-bit range the conversion is undefined; such a rate is not paced at all.
    if (!std::isfinite(period) || period >= 9.2e18) {
        return 0;
    }
    const auto truncated = static_cast<std::int64_t>(period);
    return std::clamp<std::int64_t>(truncated, 0, kMaxPeriodUs);
}

void FrameRateController::recomputePeriod()
{
    mPeriodUs.store(periodForRate(framesPerSecond()));
}

void FrameRateController::setActiveClipInfo(const IClipInfo* clip)
{
    if (clip == mActiveClip) {
        return;
    }
    mClipFrameRate.store(-1.0);
    mActiveClip = clip;
    if (clip != nullptr) {
        mClipFrameRate.store(clip->frameRate());
        if (mSelected.load() == PlayerEnums::FPS_AUTO) {
            recomputePeriod();
        }
    }
}

void FrameRateController::waitForNextFrame() noexcept
{
    const std::int64_t period = mPeriodUs.load();
    if (period > 0) {
        const TimePoint start(TimePoint::duration(mPeriodStart.load()));
        for (;;) {
            const auto elapsedUs
                = std::chrono::duration_cast<std::chrono::nanoseconds>(mClock() - start).count() / 1000;
            if (elapsedUs >= period) {
                break;
            }
            if (mSleeps && period - elapsedUs > kSpinUs) {
                std::this_thread::sleep_for(std::chrono::microseconds(period - elapsedUs - kSpinUs));
            }
        }
    }
    // A fresh reading, not the one that ended the loop.
    mPeriodStart.store(mClock().time_since_epoch().count());
}

void FrameRateController::setFrameClock(FrameClock clock)
{
    if (mHasFrameClock.load(std::memory_order_acquire)) {
        qWarning() << "The pacing's frame clock is set already";
        return;
    }
    mFrameClock = std::move(clock);
    mHasFrameClock.store(static_cast<bool>(mFrameClock), std::memory_order_release);
}

void FrameRateController::waitUntil(TimePoint deadline) noexcept
{
    for (;;) {
        const auto leftUs = std::chrono::duration_cast<std::chrono::microseconds>(deadline - mClock()).count();
        if (leftUs <= 0) {
            return;
        }
        if (mSleeps && leftUs > kSpinUs) {
            std::this_thread::sleep_for(std::chrono::microseconds(leftUs - kSpinUs));
        }
    }
}

bool FrameRateController::waitForFrame(std::uint64_t frame, bool mayDrop, const SuccessorReady& successorReady) noexcept
{
    std::optional<TimePoint> due;
    if (mHasFrameClock.load(std::memory_order_acquire)) {
        try {
            due = mFrameClock(frame);
        } catch (...) {
            due.reset();
        }
    }
    const std::int64_t period = mPeriodUs.load();
    if (!due || period <= 0) {
        waitForNextFrame();
        return true;
    }
    const TimePoint now = mClock();
    const auto lateUs = std::chrono::duration_cast<std::chrono::microseconds>(now - *due).count();
    bool show = true;
    if (lateUs > period) {
        show = !mayDrop || !successorReadyNow(successorReady);
    } else if (lateUs < 0) {
        // A clock that says a frame is due far ahead never holds the output thread longer than the longest period.
        waitUntil(std::min(*due, now + std::chrono::microseconds(kMaxPeriodUs)));
    }
    mPeriodStart.store(mClock().time_since_epoch().count());
    return show;
}

bool FrameRateController::successorReadyNow(const SuccessorReady& successorReady) noexcept
{
    if (!successorReady)
        return true;
    try {
        return successorReady();
    } catch (...) {
        return true;
    }
}

void FrameRateController::emitActiveFrameRate()
{
    emit activeFrameRate(mSelected.load());
}
