#pragma once

#include "Presentation/Playback/PlayerEnums.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

class IClipInfo;

// Turns the selected frame rate into a pacing period and waits it out between frames. The rate and
// the clip are set on the GUI thread; waitForNextFrame runs on the render output thread. No locks:
// every value shared between the two is one atomic.
class FrameRateController : public QObject {
    Q_OBJECT

public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // Source of "now"; the default reads std::chrono::steady_clock.
    using Clock = std::function<TimePoint()>;
    // When a frame of a run is due by another clock (the sound heard), on this controller's clock; empty
    // where that clock does not know the frame (no sound playing). Called on the output thread.
    using FrameClock = std::function<std::optional<TimePoint>(std::uint64_t frame)>;
    // Whether a newer frame than the one paced is ready to be drawn in its place. Output thread.
    using SuccessorReady = std::function<bool()>;

    // The longest period: a wait never blocks the output thread longer.
    static constexpr std::int64_t kMaxPeriodUs = 1000000;
    // The end of a wait that is spun rather than slept, for a precise departure.
    static constexpr std::int64_t kSpinUs = 1000;

    explicit FrameRateController(QObject* parent);
    FrameRateController(Clock clock, QObject* parent);

    // A value outside the enumeration is refused with a warning and changes nothing.
    void setFrameRate(PlayerEnums::FrameRate rate);
    PlayerEnums::FrameRate selectedFrameRate() const { return mSelected.load(); }

    // Frames per second of a rate; FPS_AUTO is the clip's rate (-1.0 without a clip), FPS_MAX the
    // largest double. Throws std::invalid_argument "Unknown frame rate!" for a value outside the
    // enumeration.
    double framesPerSecond(PlayerEnums::FrameRate rate) const;
    // Of the selected rate; never throws.
    double framesPerSecond() const noexcept;

    // Microseconds between frames for a rate in frames per second, truncated: 0 (no pacing) for a
    // rate that is not above 0, not finite or gives no finite period; at most kMaxPeriodUs.
    static std::int64_t periodForRate(double framesPerSecond) noexcept;

    void setActiveClipInfo(const IClipInfo* clip);

    // The pacing wait: until one period has passed since the last wait ended, then starts the next
    // period at a fresh reading. On the steady clock it sleeps through all but the last
    // kSpinUs and spins those (a spinning wait would hold a core the decoders need); on another
    // clock it only reads the clock. Output thread; holds no lock, never throws.
    void waitForNextFrame() noexcept;

    // Set once, before frames are paced (the composition root); a second one is refused.
    void setFrameClock(FrameClock clock);

    // The pacing of one frame of a run. Where the frame clock knows the frame, the frame waits for its due
    // time there: deadlines are fixed on that clock, so a late frame shifts none of the later ones, and a
    // frame late by more than its period is not waited for and, when mayDrop and successorReady says a newer
    // frame is ready (an empty one: as if it were), given up (returns false: it is not to be drawn); without a
    // successor it is shown late rather than leaving the older picture up. The sound heard comes from the
    // frames the chain has made, so it never runs ahead of a chain too slow for the rate; what is given up is
    // the frames waiting behind a slow draw or a stall. A wait ends after kMaxPeriodUs at most. Elsewhere it
    // is waitForNextFrame. Output thread; holds no lock, never throws.
    bool waitForFrame(std::uint64_t frame, bool mayDrop, const SuccessorReady& successorReady = {}) noexcept;

    std::int64_t periodUs() const { return mPeriodUs.load(); }
    TimePoint periodStart() const { return TimePoint(TimePoint::duration(mPeriodStart.load())); }

    void emitActiveFrameRate();

signals:
    void activeFrameRate(PlayerEnums::FrameRate activeFrameRate);

private:
    void recomputePeriod();
    void waitUntil(TimePoint deadline) noexcept;
    // An empty or failing successorReady counts as ready (the frame may be given up, as without one).
    static bool successorReadyNow(const SuccessorReady& successorReady) noexcept;

    Clock mClock;
    // Whether mClock is the steady clock, which sleeping follows.
    bool mSleeps = false;
    // Output thread only after construction.
    std::atomic<TimePoint::rep> mPeriodStart;
    std::atomic<std::int64_t> mPeriodUs{0};
    std::atomic<PlayerEnums::FrameRate> mSelected{PlayerEnums::FPS_AUTO};
    std::atomic<double> mClipFrameRate{-1.0};
    // GUI thread only.
    const IClipInfo* mActiveClip = nullptr;
    // Written once before mHasFrameClock is set; read on the output thread after it.
    FrameClock mFrameClock;
    std::atomic<bool> mHasFrameClock{false};
};
