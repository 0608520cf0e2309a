#pragma once

#include "DalvAudio/DriftResampler.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace DalvAudio {

// The sound of consecutive picture frames as one stream to a device, kept in step with the moments those
// frames were shown. The picture's clock is the presents: frame f's first sample is due when f was shown.
// One present later than its neighbours (a late frame) does not move the clock: the offset is the median of
// the last kPresentWindow presents, so a shift of the picture (its pacing slipped and stayed late) is taken up
// from the second frame on. The device's side is its delay (frames written but not yet heard). The read
// position follows the clock by resampling within 1 +- kMaxCorrection (a picture that runs slow on a loaded
// machine, a device clock off the system's), proportionally and by what a lasting error taught it, so a
// picture running steadily slow is followed with no lasting error; the ratio changes gradually. An error
// beyond kResyncSeconds that lasts kResyncCalls renders is put right at once (samples dropped or silence
// inserted). Times are seconds on one steady clock. Not
// thread-safe: one owner.
class SyncedStream {
public:
    static constexpr std::size_t kPresentWindow = 3;
    static constexpr double kMaxCorrection = 0.03;
    static constexpr double kResyncSeconds = 0.060;
    static constexpr int kResyncCalls = 8;

    explicit SyncedStream(double sampleRate);

    // Frame's stereo sound, appended to the stream. A frame not following the last one appended restarts
    // the stream at it.
    void append(std::uint64_t frame, std::span<const float> stereo);
    // The sound of a frame to come, handed over before its turn (the render chain has it ready): appended
    // once the frame before it is, so the device has the next frames' sound while the picture waits for
    // them. Kept up to kMaxOffered frames; one that can no longer follow is dropped.
    void offer(std::uint64_t frame, std::span<const float> stereo);
    static constexpr std::size_t kMaxOffered = 8;
    // Whether the frame's sound is in the stream.
    bool contains(std::uint64_t frame) const
    {
        std::int64_t start = 0;
        return findStart(frame, start);
    }
    // Whether the frame's sound is in the stream ahead of the frames shown (offered before its push): a push of
    // it adds nothing. A frame shown before, as a short clip's loop comes round, is not.
    bool holdsAhead(std::uint64_t frame) const { return contains(frame) && (!mAnyPresent || frame > mLastPresented); }
    // Frame f was shown at time t; a frame never appended is ignored. The first present starts the stream.
    void present(std::uint64_t frame, double t);
    // The run's first frame (appended) will be shown at t, the picture waiting for the device to play out
    // what it holds: the stream starts now, its first sample due at t, and the first present replaces this
    // clock.
    void startAt(std::uint64_t frame, double t);
    bool started() const { return mStarted; }
    // Plays stereo once from the next render on, sample for sample, followed by nothing (a jog).
    void playOnce(std::span<const float> stereo);
    // Whether a jog is what plays.
    bool playingOnce() const { return mOnce; }
    // Output frames for the device into out (2 x frames, interleaved); the device holds delayFrames not yet
    // heard. Returns the frames written: none before the start, fewer than out holds when the source has
    // no more yet (the device then holds less; padding would push the sound behind its picture).
    std::size_t render(std::span<float> out, double now, double delayFrames);
    // Seconds by which the sound heard now is ahead of its picture (negative: behind), as last rendered.
    double lastError() const { return mLastError; }
    double ratio() const { return mRatio; }
    std::uint64_t resyncs() const { return mResyncs; }
    void reset();

    // Leading: the picture follows the sound. Once the stream is aligned to its start (startAt or the first
    // present; a start whose frame is not shown yet drops none of its sound when the device comes late for
    // it, heardAt then tells the later moment) the presents no longer steer it: it plays sample after sample at the device's own pace, and
    // heardAt says when a frame's first sample is heard, from what the device reported at the renders
    // (a device slower or faster than the system clock is followed by the picture). Kept across reset.
    void setLeading(bool leading) { mLeading = leading; }
    bool leading() const { return mLeading; }
    // When the frame's first sample is (or was) heard, on the renders' clock: false before the start, in a
    // jog and for a frame not in the stream. Before the first render since the start, the start's moment.
    bool heardAt(std::uint64_t frame, double& at) const;
    // The same for a frame not appended yet, its sound to follow the last one appended at framesPerSecond:
    // false where heardAt is, and for a frame before the last appended that is not in the stream.
    bool heardAtFollowing(std::uint64_t frame, double framesPerSecond, double& at) const;
    // Leading: whether heardAt tells what the device reported (a render since the start), not the start's moment.
    bool heardKnown() const { return mLeading && mHasOrigin; }
    // Leading: whether the device was given sound of frames after the last one shown, and when the first of it
    // is heard (the picture's end, as a run stops there).
    bool heardBeyondShown(double& at) const;
    // Seconds of silence put ahead of the sound (negative: dropped from its start) when it was last aligned.
    double lastAlignment() const { return mLastAlignment; }

private:
    struct Mark {
        std::uint64_t frame = 0;
        std::int64_t start = 0; // source position of the frame's first sample
    };
    bool findStart(std::uint64_t frame, std::int64_t& start) const;
    void appendOne(std::uint64_t frame, std::span<const float> stereo);
    void restart();
    // Appends the offered frames that follow the last one appended, drops those that cannot.
    void takeOffered();
    double offset() const;

    double mRate;
    DriftResampler mSource;
    struct Offered {
        std::uint64_t frame = 0;
        std::vector<float> stereo;
    };
    std::deque<Offered> mOffered;
    std::array<Mark, 64> mMarks{};
    std::size_t mMarkCount = 0;
    std::uint64_t mLastAppended = 0;
    bool mAny = false;
    bool mAnyPresent = false;
    std::uint64_t mLastPresented = 0;
    // Presents: (t - start / rate) of the latest kPresentWindow.
    std::array<double, kPresentWindow> mOffsets{};
    std::size_t mOffsetCount = 0;
    std::size_t mOffsetNext = 0;
    bool mStarted = false;
    bool mProvisional = false;
    bool mAligned = false;
    bool mOnce = false;
    double mRatio = 1.0;
    double mLastError = 0.0;
    int mFarCalls = 0;
    std::size_t mSilenceOwed = 0;
    double mSmoothedError = 0.0;
    double mIntegral = 0.0; // the correction learnt from a lasting error
    double mLastRender = 0.0;
    std::uint64_t mResyncs = 0;
    bool mLeading = false;
    // Leading: the moment source position 0 is heard (smoothed over the device's reports); valid once set.
    double mOrigin = 0.0;
    bool mHasOrigin = false;
    double mLastAlignment = 0.0;
};

} // namespace DalvAudio
