#include "DalvAudio/SyncedStream.h"

#include <algorithm>
#include <cmath>

namespace DalvAudio {

namespace {
// Seconds of sound the stream holds: far more than the frames in flight between reader and screen.
constexpr double kCapacitySeconds = 4.0;
// Proportional gain of the correction: the ratio's deviation per second of error.
constexpr double kGainPerSecond = 3.0;
// Integral gain: a picture that runs steadily slow or fast (a loaded machine, a device clock off the
// system's) is followed with no lasting error; with the proportional gain about critically damped.
constexpr double kIntegralGain = 2.0;
// The fastest the ratio may change, per second: its steps within a word (or a sync burst) stay far below
// what is heard.
constexpr double kMaxRatioChangePerSecond = 0.03;
// The most of the correction the integral may hold: the rest stays for the proportional part.
constexpr double kMaxIntegral = 0.025;
// Time constant of the error's smoothing: the presents' jitter must not wobble the pitch.
constexpr double kSmoothingSeconds = 0.25;
// Leading: time constant of the smoothing of the device's reports (they come in steps), and the change of
// the moment heard that is taken at once (the device ran dry: what follows is heard that much later).
constexpr double kOriginSmoothingSeconds = 0.5;
constexpr double kOriginJumpSeconds = 0.030;
} // namespace

SyncedStream::SyncedStream(double sampleRate)
    : mRate(sampleRate > 0 ? sampleRate : 48000.0), mSource(static_cast<std::size_t>(mRate * kCapacitySeconds))
{
}

void SyncedStream::reset()
{
    mOffered.clear();
    restart();
}

void SyncedStream::restart()
{
    mSource.clear();
    mMarkCount = 0;
    mAny = false;
    mAnyPresent = false;
    mOffsetCount = 0;
    mOffsetNext = 0;
    mStarted = false;
    mProvisional = false;
    mAligned = false;
    mOnce = false;
    mRatio = 1.0;
    mLastError = 0.0;
    mFarCalls = 0;
    mSilenceOwed = 0;
    mSmoothedError = 0.0;
    mIntegral = 0.0;
    mLastRender = 0.0;
    mOrigin = 0.0;
    mHasOrigin = false;
    mLastAlignment = 0.0;
}

void SyncedStream::append(std::uint64_t frame, std::span<const float> stereo)
{
    appendOne(frame, stereo);
    takeOffered();
}

void SyncedStream::appendOne(std::uint64_t frame, std::span<const float> stereo)
{
    if (mAny && frame != mLastAppended + 1)
        restart();
    mMarks[mMarkCount % mMarks.size()] = Mark{frame, mSource.endPosition()};
    ++mMarkCount;
    mLastAppended = frame;
    mAny = true;
    mSource.push(stereo);
}

void SyncedStream::offer(std::uint64_t frame, std::span<const float> stereo)
{
    if (mOnce)
        return;
    if (mAny && frame == mLastAppended + 1 && mOffered.empty()) {
        appendOne(frame, stereo);
        return;
    }
    // A frame offered again, or offers starting over elsewhere (the chain cleared before its push).
    if (!mOffered.empty() && frame != mOffered.back().frame + 1)
        mOffered.clear();
    if (mOffered.size() == kMaxOffered)
        mOffered.pop_front();
    mOffered.push_back(Offered{frame, std::vector<float>(stereo.begin(), stereo.end())});
    takeOffered();
}

void SyncedStream::takeOffered()
{
    while (mAny && !mOffered.empty()) {
        Offered& next = mOffered.front();
        if (next.frame == mLastAppended + 1)
            appendOne(next.frame, next.stereo);
        else if (next.frame > mLastAppended + 1)
            return;
        mOffered.pop_front();
    }
}

bool SyncedStream::findStart(std::uint64_t frame, std::int64_t& start) const
{
    const std::size_t kept = std::min(mMarkCount, mMarks.size());
    for (std::size_t i = 0; i < kept; ++i) {
        const Mark& m = mMarks[(mMarkCount - 1 - i) % mMarks.size()];
        if (m.frame == frame) {
            start = m.start;
            return true;
        }
    }
    return false;
}

void SyncedStream::present(std::uint64_t frame, double t)
{
    std::int64_t start = 0;
    if (!findStart(frame, start))
        return;
    if (mProvisional) {
        mOffsetCount = 0;
        mOffsetNext = 0;
        mProvisional = false;
    }
    mAnyPresent = true;
    mLastPresented = frame;
    mOffsets[mOffsetNext] = t - static_cast<double>(start) / mRate;
    mOffsetNext = (mOffsetNext + 1) % mOffsets.size();
    mOffsetCount = std::min(mOffsetCount + 1, mOffsets.size());
    mStarted = true;
}

void SyncedStream::startAt(std::uint64_t frame, double t)
{
    std::int64_t start = 0;
    if (mStarted || !findStart(frame, start))
        return;
    mOffsets[0] = t - static_cast<double>(start) / mRate;
    mOffsetCount = 1;
    mOffsetNext = 1 % mOffsets.size();
    mStarted = true;
    mProvisional = true;
}

void SyncedStream::playOnce(std::span<const float> stereo)
{
    reset();
    mSource.push(stereo);
    mStarted = true;
    mOnce = true;
}

double SyncedStream::offset() const
{
    std::array<double, kPresentWindow> sorted = mOffsets;
    for (std::size_t i = 1; i < mOffsetCount; ++i)
        for (std::size_t j = i; j > 0 && sorted[j] < sorted[j - 1]; --j)
            std::swap(sorted[j], sorted[j - 1]);
    return sorted[(mOffsetCount - 1) / 2];
}

std::size_t SyncedStream::render(std::span<float> out, double now, double delayFrames)
{
    if (!mStarted)
        return 0;
    if (mOnce)
        return mSource.pull(out, 1.0);
    const std::size_t frames = out.size() / 2;
    std::size_t silent = 0;
    // Source position due to be heard now, and the one heard now were the next sample written at once.
    const double due = (now - offset()) * mRate;
    const double heard = mSource.readPosition() - delayFrames * mRatio;
    const double error = (heard - due) / mRate;
    mLastError = error;
    if (mLeading && mAligned) {
        // The picture follows: the sound plays on as it is, whatever the presents say.
        mRatio = 1.0;
    } else if (!mAligned || std::fabs(error) > kResyncSeconds) {
        if (!mAligned || ++mFarCalls >= kResyncCalls) {
            if (mAligned)
                ++mResyncs;
            // Behind: drop what is already late, unless the picture leads from the frame not shown yet (it
            // waits for the sound instead). Ahead: silence until the picture catches up.
            mLastAlignment = 0.0;
            if (due >= heard) {
                if (!(mLeading && mProvisional && !mAligned)) {
                    mSource.skip(due - heard);
                    mLastAlignment = -(due - heard) / mRate;
                }
            } else {
                mSilenceOwed = static_cast<std::size_t>(heard - due);
                mLastAlignment = static_cast<double>(mSilenceOwed) / mRate;
            }
            mAligned = true;
            mFarCalls = 0;
            mRatio = 1.0 + mIntegral;
            mSmoothedError = 0.0;
        }
    } else {
        mFarCalls = 0;
        const double dt = mLastRender > 0 ? std::clamp(now - mLastRender, 0.0, kSmoothingSeconds) : 0.0;
        mSmoothedError += (error - mSmoothedError) * dt / kSmoothingSeconds;
        mIntegral = std::clamp(mIntegral - kIntegralGain * mSmoothedError * dt, -kMaxIntegral, kMaxIntegral);
        const double wanted = 1.0 + std::clamp(mIntegral - kGainPerSecond * mSmoothedError, -kMaxCorrection, kMaxCorrection);
        const double step = kMaxRatioChangePerSecond * dt;
        mRatio = std::clamp(wanted, mRatio - step, mRatio + step);
    }
    const double dt = mLastRender > 0 ? std::clamp(now - mLastRender, 0.0, kOriginSmoothingSeconds) : 0.0;
    mLastRender = now;
    if (mSilenceOwed > 0) {
        silent = std::min(frames, mSilenceOwed);
        mSilenceOwed -= silent;
        std::fill_n(out.begin(), 2 * silent, 0.0f);
    }
    const std::size_t made = silent + mSource.pull(out.subspan(2 * silent), mRatio);
    if (mLeading) {
        // The next sample read is heard once the device has played what it held and what was just written
        // (the silence still owed after that, too).
        const double origin = now + (delayFrames + static_cast<double>(made + mSilenceOwed) - mSource.readPosition()) / mRate;
        if (!mHasOrigin || std::fabs(origin - mOrigin) > kOriginJumpSeconds)
            mOrigin = origin;
        else
            mOrigin += (origin - mOrigin) * dt / kOriginSmoothingSeconds;
        mHasOrigin = true;
    }
    return made;
}

bool SyncedStream::heardAt(std::uint64_t frame, double& at) const
{
    std::int64_t start = 0;
    if (!mStarted || mOnce || !findStart(frame, start))
        return false;
    at = (mHasOrigin ? mOrigin : offset()) + static_cast<double>(start) / mRate;
    return true;
}

bool SyncedStream::heardAtFollowing(std::uint64_t frame, double framesPerSecond, double& at) const
{
    if (heardAt(frame, at))
        return true;
    if (!mStarted || mOnce || !mAny || frame <= mLastAppended || !(framesPerSecond > 0.0))
        return false;
    const double end = (mHasOrigin ? mOrigin : offset()) + static_cast<double>(mSource.endPosition()) / mRate;
    at = end + static_cast<double>(frame - mLastAppended - 1) / framesPerSecond;
    return true;
}

bool SyncedStream::heardBeyondShown(double& at) const
{
    std::int64_t start = 0;
    if (!mLeading || !mAnyPresent || mOnce || !findStart(mLastPresented + 1, start))
        return false;
    if (mSource.readPosition() <= static_cast<double>(start))
        return false;
    return heardAt(mLastPresented + 1, at);
}

} // namespace DalvAudio
