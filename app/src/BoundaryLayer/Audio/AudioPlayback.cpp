#include "BoundaryLayer/Audio/AudioPlayback.h"

#include "BoundaryLayer/Audio/AudioDeviceLink.h"
#include "BoundaryLayer/Audio/AudioDeviceWorker.h"
#include "BoundaryLayer/Audio/SoundDeviceThread.h"
#include "Core/Clip/IClipInfo.h"

#include "DalvAudio/PcmDecoder.h"

#include <QDebug>
#include <QMetaObject>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace DalvQt {

namespace {
// A frame's sound beyond this many seconds is not read (a hostile size, or a clip of under one frame a
// second); its first seconds play.
constexpr double kMaxFrameSeconds = 2.0;
constexpr double kMinRate = 8000.0;
constexpr double kMaxRate = 384000.0;
// A run's first frame waits for the device to play out what it holds, and this much more: the device
// thread's next top-up comes within its pump interval, and the device reports what it holds in steps.
constexpr double kStartMarginSeconds = 0.012;
// The most a run's first frame waits for the device (a device whose report is stale is not waited for).
constexpr double kMaxStartWaitSeconds = 0.25;
// The most a run's first frame waits for a device that was opened and does not play yet.
constexpr double kMaxDeviceStartSeconds = 1.0;
// The most a step's sound may start after its picture was shown.
constexpr double kMaxJogLateSeconds = 0.1;
// A draw's duration before any was measured.
constexpr double kDefaultDrawSeconds = 0.004;
constexpr int kWatchdogMs = 250;

// A frame's channels as float planes, at most two seconds of the rate each; the frames decoded.
std::size_t decodePlanar(DalvLib::span<const DalvLib::span<const std::uint8_t>> audio, int bits, double rate,
                         std::vector<std::vector<float>>& planes, std::vector<const float*>& pointers)
{
    const std::size_t channels = std::min<std::size_t>(audio.size(), AudioPlayback::kMaxChannels);
    const auto maxFrames = static_cast<std::size_t>(rate * kMaxFrameSeconds);
    std::size_t frames = 0;
    for (std::size_t c = 0; c < channels; ++c)
        frames = std::max(frames, DalvAudio::PcmDecoder::sampleCount(audio[c].size(), bits));
    frames = std::min(frames, maxFrames);
    planes.resize(channels);
    pointers.resize(channels);
    for (std::size_t c = 0; c < channels; ++c) {
        planes[c].assign(frames, 0.0f);
        DalvAudio::PcmDecoder::decode(std::span<const std::uint8_t>(audio[c].data(), audio[c].size()), bits, planes[c]);
        pointers[c] = planes[c].data();
    }
    return frames;
}
} // namespace

double AudioPlayback::now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

AudioPlayback::AudioPlayback(QObject* parent)
    : QObject(parent), mStream(std::make_unique<DalvAudio::SyncedStream>(48000.0)),
      mLink(std::make_shared<AudioDeviceLink>(this))
{
    // The picture follows the sound heard (pictureDueAt).
    mStream->setLeading(true);
    QThread* thread = SoundDeviceThread::use();
    if (thread == nullptr) {
        // The system refused the thread (out of threads or memory): no device opens, nothing waits on it.
        qWarning().noquote() << "Sound: the sound device thread could not be started; no sound plays";
        return;
    }
    mDevice = new AudioDeviceWorker(mLink);
    mDevice->moveToThread(thread);
    QMetaObject::invokeMethod(mDevice, &AudioDeviceWorker::begin, Qt::QueuedConnection);
    mWatchdog = new QTimer(this);
    connect(mWatchdog, &QTimer::timeout, this, &AudioPlayback::watchDevice);
    mWatchdog->start(kWatchdogMs);
}

AudioPlayback::~AudioPlayback()
{
    // From here the device thread reaches no part of this object.
    mLink->detach();
    if (mDevice == nullptr)
        return;
    const bool stalled = mLink->checkCall(now());
    // The worker closes the device and goes; its thread stays for the next playback.
    QMetaObject::invokeMethod(mDevice, &AudioDeviceWorker::end, Qt::QueuedConnection);
    const bool ended = mLink->waitEnded(stalled ? kStalledEndWaitMs : kEndWaitMs);
    if (!ended) {
        // Stuck inside the sound system: the worker keeps the link it holds; should the call ever return, it
        // closes the device and goes.
        qWarning().noquote() << "Sound: the sound device stopped answering; it is left behind as the sound closes";
    }
    // The last playback gone, the thread parks (a stuck one once its call returns).
    SoundDeviceThread::release(ended ? kEndWaitMs : 0);
}

bool AudioPlayback::deviceThreadQuiet()
{
    return SoundDeviceThread::quiet();
}

int AudioPlayback::devicesLeftBehind()
{
    return AudioDeviceLink::leftBehind();
}

void AudioPlayback::watchDevice()
{
    mLink->checkCall(now());
}

void AudioPlayback::setClip(const IClipInfo* clip, bool quietOpening)
{
    mQuietOpening.store(quietOpening);
    mClip.store(clip);
    mClipHasSound.store(false);
    ++mClipSerial;
    {
        std::lock_guard lock(mStreamMutex);
        mStream->reset();
        mTopUp.notify_all();
    }
    {
        std::lock_guard lock(mMeterMutex);
        mMeters.clear();
    }
    if (mDevice != nullptr)
        QMetaObject::invokeMethod(mDevice, &AudioDeviceWorker::stopSound, Qt::QueuedConnection);
}

void AudioPlayback::setMode(Mode mode)
{
    const Mode before = mMode.exchange(mode);
    if (before == mode)
        return;
    // The device stays open for the next run. What it holds beyond the last frame shown is dropped as that
    // frame's sound ends: the sound stops with the picture.
    std::lock_guard lock(mStreamMutex);
    double end = 0.0;
    mCutAt.store(before == Mode::Continuous && mStream->heardBeyondShown(end) ? std::max(end, 1e-9) : 0.0);
    mStream->reset();
    mTopUp.notify_all();
}

bool AudioPlayback::takeDeviceCut()
{
    double at = mCutAt.load();
    if (at <= 0.0 || now() < at)
        return false;
    return mCutAt.compare_exchange_strong(at, 0.0);
}

void AudioPlayback::setRouting(const DalvAudio::ChannelRouting& routing)
{
    std::lock_guard lock(mMixMutex);
    mRouting = routing;
}

void AudioPlayback::setVolume(float gain)
{
    mVolume.store(std::clamp(gain, 0.0f, 1.0f));
}

void AudioPlayback::setMuted(bool muted)
{
    mMuted.store(muted);
}

void AudioPlayback::logOnce(const QString& line)
{
    if (line == mLastLog)
        return;
    mLastLog = line;
    qWarning().noquote() << line;
}

void AudioPlayback::decode(DalvLib::span<const DalvLib::span<const std::uint8_t>> audio, int bits)
{
    mPendingFrames = decodePlanar(audio, bits, mRate.load(), mPlanar, mChannelPointers);
}

void AudioPlayback::silence(std::uint64_t frameNumber, std::size_t channels, double fps)
{
    // The frame's share of the samples, as the clip counts them (1602 and 1601 in turn at 29.97 fps).
    std::size_t frames = 0;
    const double rate = mRate.load();
    if (fps > 0 && std::isfinite(fps) && fps <= 1000.0) {
        const auto first = static_cast<double>(frameNumber);
        frames = static_cast<std::size_t>(std::max(0.0, std::floor((first + 1) * rate / fps + 1e-6) - std::floor(first * rate / fps + 1e-6)));
    }
    frames = std::min(frames, static_cast<std::size_t>(rate * kMaxFrameSeconds));
    mPlanar.resize(channels);
    mChannelPointers.resize(channels);
    for (std::size_t c = 0; c < channels; ++c) {
        mPlanar[c].assign(frames, 0.0f);
        mChannelPointers[c] = mPlanar[c].data();
    }
    mPendingFrames = frames;
}

void AudioPlayback::mixPending(std::vector<float>& stereo)
{
    stereo.resize(2 * mPendingFrames);
    DalvAudio::ChannelRouting routing;
    {
        std::lock_guard lock(mMixMutex);
        routing = mRouting;
    }
    const float gain = mMuted.load() ? 0.0f : mVolume.load();
    DalvAudio::mixToStereo(mChannelPointers, mPendingFrames, routing, gain, stereo);
}

void AudioPlayback::onRenderRequest(std::uint64_t request) noexcept
{
    try {
        const bool run = mModeProbe && mModeProbe() == Mode::Continuous;
        if (run && !mLastRequestOfRun)
            mRunFirstRequest.store(request);
        mLastRequestOfRun = run;
    } catch (const std::exception& e) {
        qWarning().noquote() << "Sound: the player's state could not be read:" << e.what();
    }
}

void AudioPlayback::onFrameAudio(std::uint64_t frameNumber,
    DalvLib::span<const DalvLib::span<const std::uint8_t>> audio, const DalvLib::StaticMetadata& sm,
    std::uint64_t request) noexcept
{
    try {
        mHasPending = false;
        const IClipInfo* clip = mClip.load();
        if (clip == nullptr || !clip->isSameClip(sm))
            return;
        const std::uint64_t serial = mClipSerial.load();
        if (serial != mSeenSerial) {
            mSeenSerial = serial;
            mLastLog.clear();
            mHasJogged = false;
        }
        if (mModeProbe)
            setMode(mModeProbe());
        if (!sm.audio || (sm.audio->audioChannels <= 0 && audio.empty())) {
            mPlanar.clear();
            mChannelPointers.clear();
            mPendingFrames = 0;
            mPendingChannels = 0;
            mHasPending = false;
            return;
        }
        const auto rate = static_cast<double>(sm.audio->audioSampleRate);
        if (rate < kMinRate || rate > kMaxRate) {
            logOnce(QStringLiteral("Sound at %1 Hz is not played").arg(sm.audio->audioSampleRate));
            return;
        }
        if (rate != mRate.load()) {
            std::lock_guard lock(mStreamMutex);
            mRate.store(rate);
            mStream = std::make_unique<DalvAudio::SyncedStream>(rate);
            mStream->setLeading(true);
        }
        if (audio.empty()) {
            // The source could not read the frame's sound: that frame is silent, the stream goes on.
            logOnce(QStringLiteral("Sound of frame %1 could not be read: it plays as silence").arg(frameNumber));
            silence(frameNumber, static_cast<std::size_t>(
                std::clamp<std::int64_t>(sm.audio->audioChannels, 0, static_cast<std::int64_t>(kMaxChannels))),
                clip->frameRate());
        } else {
            const int bits = static_cast<int>(std::clamp<std::int64_t>(sm.audio->audioBitDepth, 0, 64));
            if (!DalvAudio::PcmDecoder::supports(bits))
                logOnce(QStringLiteral("Sound of %1-bit samples is not played: it plays as silence").arg(bits));
            decode(audio, bits);
        }
        mClipHasSound.store(true);
        mPendingChannels = mPlanar.size();
        mPendingFrame = frameNumber;
        mHasPending = true;
        mPendingOfRun = ofRun(request);
        if (mMode.load() == Mode::Continuous && mPendingOfRun) {
            mixPending(mStereo);
            bool first = false;
            {
                std::lock_guard lock(mStreamMutex);
                // Offered ahead and taken already.
                if (!mStream->holdsAhead(frameNumber))
                    mStream->append(frameNumber, mStereo);
                first = !mStream->started();
            }
            if (first && mDeviceOpen.load())
                holdForDevice(frameNumber);
        }
    } catch (const std::exception& e) {
        logOnce(QStringLiteral("Sound of frame %1 dropped: %2").arg(frameNumber).arg(QString::fromUtf8(e.what())));
        mHasPending = false;
    }
}

void AudioPlayback::onFrameAudioAhead(std::uint64_t frameNumber,
    DalvLib::span<const DalvLib::span<const std::uint8_t>> audio, const DalvLib::StaticMetadata& sm,
    std::uint64_t request) noexcept
{
    try {
        // Only a run's frames with their sound read; the push hands over the rest as before.
        const std::uint64_t serial = mClipSerial.load();
        const IClipInfo* clip = mClip.load();
        if (mMode.load() != Mode::Continuous || !ofRun(request) || audio.empty() || clip == nullptr
            || !clip->isSameClip(sm) || !sm.audio)
            return;
        const double rate = mRate.load();
        if (static_cast<double>(sm.audio->audioSampleRate) != rate)
            return;
        const int bits = static_cast<int>(std::clamp<std::int64_t>(sm.audio->audioBitDepth, 0, 64));
        if (!DalvAudio::PcmDecoder::supports(bits))
            return;
        const std::size_t frames = decodePlanar(audio, bits, rate, mAheadPlanar, mAheadPointers);
        DalvAudio::ChannelRouting routing;
        {
            std::lock_guard lock(mMixMutex);
            routing = mRouting;
        }
        mAheadStereo.resize(2 * frames);
        DalvAudio::mixToStereo(mAheadPointers, frames, routing, mMuted.load() ? 0.0f : mVolume.load(), mAheadStereo);
        std::lock_guard lock(mStreamMutex);
        // The clip, the run or the rate changed meanwhile.
        if (serial != mClipSerial.load() || mMode.load() != Mode::Continuous || rate != mRate.load())
            return;
        mStream->offer(frameNumber, mAheadStereo);
    } catch (const std::exception&) {
        // The push hands this frame over as it always did.
    }
}

void AudioPlayback::holdForDevice(std::uint64_t frameNumber)
{
    // A device just opened plays nothing for a while: the run starts when it does.
    const double held = now();
    const double deadline = held + kMaxDeviceStartSeconds;
    while (mDeviceOpen.load() && !mDeviceRunning.load() && now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!mDeviceRunning.load())
        return;
    // The frame is on screen a draw after the hold ends: the fastest of the latest draws, as a clip's first
    // draws (its pipelines made) take many times a run's.
    double draw = kDefaultDrawSeconds;
    if (mDrawCount > 0) {
        const std::size_t n = std::min(mDrawCount, mDraws.size());
        draw = std::min(*std::min_element(mDraws.begin(), mDraws.begin() + static_cast<std::ptrdiff_t>(n)), kMaxStartWaitSeconds);
    }
    double startAt = 0.0;
    {
        std::unique_lock lock(mStreamMutex);
        if (mStream->started())
            return;
        // The device holds silence; the run starts once it has played out, so that the frame's sound and
        // picture start together.
        const double t = now();
        startAt = std::max(std::clamp(mDeviceDrainedAt.load(), t, t + kMaxStartWaitSeconds) + kStartMarginSeconds, t + draw);
        mStream->startAt(frameNumber, startAt);
        // A stop's cut still to come would cut this run.
        mCutAt.store(0.0);
        mRunStart = RunStart{};
        mRunStart.frame = frameNumber;
        mRunStart.handedOver = held;
        mRunStart.deviceRunning = t;
        mRunStart.startSetFor = startAt;
        // What the device was told it holds may be stale or its thread slow to come: the first top-up of the
        // run says when the frame is heard (heardAt), and the pacing holds the picture for that moment.
        mAwaitingTopUp = true;
        const bool known = mTopUp.wait_for(lock, std::chrono::duration<double>(startAt - t + kMaxStartWaitSeconds),
            [&] { return mStream->heardKnown() || !mStream->started() || !mDeviceRunning.load(); });
        mAwaitingTopUp = false;
        if (known)
            return;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(startAt - draw - now()));
}

void AudioPlayback::onAboutToDraw(std::uint64_t frameNumber) noexcept
{
    mDrawFrame = frameNumber;
    mDrawStart = now();
}

void AudioPlayback::joinRun(std::uint64_t frameNumber)
{
    {
        std::unique_lock lock(mStreamMutex);
        // Started, or handed over in the run (a device that did not start in time is not waited for again).
        if (mStream->started() || mStream->contains(frameNumber))
            return;
        lock.unlock();
        mixPending(mStereo);
        lock.lock();
        if (mStream->started())
            return;
        mStream->append(frameNumber, mStereo);
    }
    if (mDeviceOpen.load())
        holdForDevice(frameNumber);
}

bool AudioPlayback::pictureDueAt(std::uint64_t frameNumber, double& at) noexcept
{
    if (mMode.load() != Mode::Continuous || mSeenSerial != mClipSerial.load())
        return false;
    // A frame of an earlier request keeps the picture's own pacing.
    if (mHasPending && mPendingFrame == frameNumber && !mPendingOfRun)
        return false;
    // The run's first frame, pushed before the run reached the sound: it starts the run before its draw.
    if (mHasPending && mPendingFrame == frameNumber) {
        try {
            joinRun(frameNumber);
        } catch (const std::exception& e) {
            logOnce(QStringLiteral("Sound of frame %1 dropped: %2").arg(frameNumber).arg(QString::fromUtf8(e.what())));
        }
    }
    if (!mDeviceRunning.load())
        return false;
    double heard = 0.0;
    {
        std::lock_guard lock(mStreamMutex);
        if (!mStream->heardAt(frameNumber, heard))
            return false;
    }
    // A draw ahead: the median of the latest draws (a clip's first ones, its pipelines made, are slow).
    double draw = kDefaultDrawSeconds;
    if (mDrawCount > 0) {
        const std::size_t n = std::min(mDrawCount, mDraws.size());
        std::array<double, 5> sorted = mDraws;
        std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(n));
        draw = std::min(sorted[(n - 1) / 2], kMaxStartWaitSeconds);
    }
    at = heard - draw;
    {
        std::lock_guard lock(mStreamMutex);
        if (mRunStart.frame == frameNumber && mRunStart.pictureDue == 0.0 && mRunStart.handedOver > 0.0)
            mRunStart.pictureDue = at;
    }
    return true;
}

bool AudioPlayback::pictureDueAhead(std::uint64_t frameNumber, double& at) noexcept
{
    const IClipInfo* clip = mClip.load();
    if (mMode.load() != Mode::Continuous || !mDeviceRunning.load() || clip == nullptr)
        return false;
    const double fps = clip->frameRate();
    double heard = 0.0;
    {
        std::lock_guard lock(mStreamMutex);
        if (!mStream->heardKnown() || !mStream->heardAtFollowing(frameNumber, fps, heard))
            return false;
    }
    at = heard - kDefaultDrawSeconds;
    return true;
}

void AudioPlayback::onFramePresented(std::uint64_t frameNumber) noexcept
{
    if (!mHasPending || mPendingFrame != frameNumber || mSeenSerial != mClipSerial.load())
        return;
    mHasPending = false;
    const double t = now();
    // Only a run's draws say what a run's next draw takes: a clip's first draw after it opened (its pipelines
    // made) and a step's are many times longer, and the run's first frame, taken to take as long, was shown
    // that much before its sound.
    if (mDrawStart >= 0 && mDrawFrame == frameNumber && mMode.load() == Mode::Continuous) {
        mDraws[mDrawCount % mDraws.size()] = t - mDrawStart;
        ++mDrawCount;
    }
    mDrawStart = -1.0;
    // A frame shown again (a setting changed, the run stopped on it) is not heard again.
    const bool newFrame = mHasJogged ? frameNumber != mLastJog : !mQuietOpening.load();
    mHasJogged = true;
    mLastJog = frameNumber;
    try {
        {
            std::lock_guard lock(mMeterMutex);
            mMeters.resize(mPendingChannels);
            for (std::size_t c = 0; c < mMeters.size(); ++c) {
                if (c < mPlanar.size())
                    mMeters[c].add(mPlanar[c], t);
                else
                    mMeters[c].add({}, t);
            }
        }
        const Mode mode = mMode.load();
        if (mode == Mode::Continuous && mPendingOfRun) {
            // A run's first frames may have been handed over before the run began.
            std::unique_lock lock(mStreamMutex);
            if (!mStream->contains(frameNumber)) {
                lock.unlock();
                mixPending(mStereo);
                lock.lock();
                mStream->append(frameNumber, mStereo);
            }
            if (!mStream->started()) {
                // Started by its present, not held for the device.
                mRunStart = RunStart{};
                mRunStart.frame = frameNumber;
                mRunStart.startedByPresent = true;
                mRunStart.deviceOpenAtPresent = mDeviceOpen.load();
                mRunStart.deviceRunningAtPresent = mDeviceRunning.load();
            }
            mStream->present(frameNumber, t);
            if (mRunStart.frame == frameNumber && mRunStart.presented == 0.0 && mRunStart.handedOver > 0.0)
                mRunStart.presented = t;
        } else if (mode == Mode::Jog && newFrame) {
            mixPending(mStereo);
            std::lock_guard lock(mStreamMutex);
            mStream->playOnce(mStereo);
            mJogShownAt = t;
            mCutAt.store(0.0);
        }
    } catch (const std::exception& e) {
        logOnce(QStringLiteral("Sound of frame %1 dropped: %2").arg(frameNumber).arg(QString::fromUtf8(e.what())));
    }
}

std::vector<DalvAudio::LevelMeter::Levels> AudioPlayback::levels()
{
    std::vector<DalvAudio::LevelMeter::Levels> out;
    const double t = now();
    std::lock_guard lock(mMeterMutex);
    out.reserve(mMeters.size());
    for (DalvAudio::LevelMeter& m : mMeters) {
        m.tick(t);
        out.push_back(m.levels());
    }
    return out;
}

void AudioPlayback::resetClipLight(std::size_t channel)
{
    std::lock_guard lock(mMeterMutex);
    if (channel < mMeters.size())
        mMeters[channel].resetClip();
}

bool AudioPlayback::playing()
{
    std::lock_guard lock(mStreamMutex);
    return mStream->started();
}

void AudioPlayback::setDeviceOpen(bool open)
{
    mDeviceOpen.store(open);
    if (open)
        return;
    std::lock_guard lock(mStreamMutex);
    mDeviceRunning.store(false);
    // A run's first frame waiting for the device's top-up waits no longer.
    mTopUp.notify_all();
}

bool AudioPlayback::wantsDevice() const
{
    return mClipHasSound.load();
}

std::size_t AudioPlayback::render(std::span<float> out, double delayFrames)
{
    return render(out, delayFrames, now());
}

std::size_t AudioPlayback::render(std::span<float> out, double delayFrames, double at)
{
    std::lock_guard lock(mStreamMutex);
    return mStream->render(out, at, delayFrames);
}

std::size_t AudioPlayback::renderForDevice(std::span<float> out, double delayFrames)
{
    std::lock_guard lock(mStreamMutex);
    const double t = now();
    // A step's sound comes with its picture or not at all (a device that took long to open).
    if (mJogShownAt > 0 && mStream->playingOnce() && t - mJogShownAt > kMaxJogLateSeconds)
        mStream->reset();
    mJogShownAt = 0.0;
    const bool knownBefore = mStream->heardKnown();
    std::size_t made = mStream->render(out, t, delayFrames);
    if (mStream->started() && !mStream->playingOnce() && made < out.size() / 2)
        ++mStarvedTopUps;
    if (!knownBefore && mStream->heardKnown() && !mStream->playingOnce()) {
        if (mRunStart.handedOver > 0.0 && mRunStart.firstTopUp == 0.0) {
            mRunStart.firstTopUp = t;
            mRunStart.heldAtFirstTopUp = delayFrames / mRate.load();
            mRunStart.alignment = mStream->lastAlignment();
            double heard = 0.0;
            if (mStream->heardAt(mRunStart.frame, heard))
                mRunStart.heard = heard;
        }
        if (mAwaitingTopUp)
            mTopUp.notify_all();
    }
    if (made == 0 && !mStream->started()) {
        std::fill(out.begin(), out.end(), 0.0f);
        made = out.size() / 2;
    }
    if (made > 0)
        mDeviceDrainedAt.store(t + (delayFrames + static_cast<double>(made)) / mRate.load());
    return made;
}

AudioPlayback::RunStart AudioPlayback::lastRunStart()
{
    std::lock_guard lock(mStreamMutex);
    return mRunStart;
}

double AudioPlayback::lastSyncError()
{
    std::lock_guard lock(mStreamMutex);
    return mStream->lastError();
}

} // namespace DalvQt
