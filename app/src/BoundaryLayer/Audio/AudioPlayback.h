#pragma once

#include "BoundaryLayer/IFrameAudioListener.h"

#include "DalvAudio/ChannelRouting.h"
#include "DalvAudio/LevelMeter.h"
#include "DalvAudio/SyncedStream.h"

#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class IClipInfo;
class QTimer;

namespace DalvQt {

class AudioDeviceLink;
class AudioDeviceWorker;

// The clip's sound on its way to the sound device and the level meters. The viewer sink hands it every
// frame's sound (onFrameAudio) and the viewer every present (onFramePresented), both on the render chain's
// output thread; the sound device is fed on a thread of its own (AudioDeviceWorker), which only ever
// waits for this object's mutex, held for a mix of one render. What is heard depends on the mode: a
// continuous run plays in step with the presents, a jog plays the frame shown once, silence plays
// nothing; the meters follow every frame shown in every mode, with or without a device. GUI-thread
// functions say so; the rest are for the output thread. The GUI thread never waits for the device: a device
// thread stuck in the sound system is noted as not answering, and at the end it is given a bounded time and
// then left behind with what it uses (AudioDeviceLink) still alive.
class AudioPlayback : public QObject, public IFrameAudioListener {
    Q_OBJECT

public:
    enum class Mode { Silent, Continuous, Jog };
    // The most channels read and metered; a clip's further channels are left out.
    static constexpr std::size_t kMaxChannels = 64;

    // How long the end waits for the device thread to close the device: a device that answers closes in a
    // moment, one that was already stalled is waited for briefly.
    static constexpr int kEndWaitMs = 2000;
    static constexpr int kStalledEndWaitMs = 100;

    explicit AudioPlayback(QObject* parent = nullptr);
    // GUI thread; never waits longer than kEndWaitMs for the device.
    ~AudioPlayback() override;

    // GUI thread. Frames of any other clip are ignored; the stream and the meters start again and the device
    // drops what it holds. With quietOpening, the clip's first frame shown is not heard (a clip opened is
    // not a step); a run or a step from there plays as always.
    void setClip(const IClipInfo* clip, bool quietOpening = false);
    // GUI thread, or the output thread as a frame's sound comes (setModeProbe). Leaving a continuous run or a
    // jog stops the stream at once; what the device was given past the run's last frame shown is dropped as
    // that frame's sound ends.
    void setMode(Mode mode);
    Mode mode() const { return mMode.load(); }
    // GUI thread, before frames come: the mode the player is in now, read as each frame's sound comes, so a
    // frame pushed before setMode was told of a state change is taken in the mode the state says.
    void setModeProbe(std::function<Mode()> probe) { mModeProbe = std::move(probe); }
    // Any thread; the next frames mixed use them.
    void setRouting(const DalvAudio::ChannelRouting& routing);
    void setVolume(float gain);
    void setMuted(bool muted);

    // A frame of a request made before the run began (a still's render that lands once Play was pressed) is
    // metered and shown, but neither starts nor feeds the run's sound.
    void onFrameAudio(std::uint64_t frameNumber, DalvLib::span<const DalvLib::span<const std::uint8_t>> audio,
        const DalvLib::StaticMetadata& sm, std::uint64_t request = 0) noexcept override;
    // Render chain's thread: a continuous run's frame offered to the stream ahead of its push, so the device
    // has the next frames' sound while the picture waits for them.
    void onFrameAudioAhead(std::uint64_t frameNumber, DalvLib::span<const DalvLib::span<const std::uint8_t>> audio,
        const DalvLib::StaticMetadata& sm, std::uint64_t request = 0) noexcept override;
    // GUI thread: the mode probe read as the request is made; a run's first request starts the run's tags.
    void onRenderRequest(std::uint64_t request) noexcept override;
    // The frame is about to be drawn (its pacing done).
    void onAboutToDraw(std::uint64_t frameNumber) noexcept;
    // The picture's clock while a continuous run plays on a device: when the frame is to be drawn for its
    // present to come as its first sample is heard (now()'s clock). False where the sound does not know it
    // (no run, no device playing, the frame's sound not in the stream): the picture keeps its own pacing.
    bool pictureDueAt(std::uint64_t frameNumber, double& at) noexcept;
    // The render chain's reader thread: the same, without side effects, for a frame whose sound may not be in
    // the stream yet (it follows the sound handed over); false before the device reported the run's start.
    bool pictureDueAhead(std::uint64_t frameNumber, double& at) noexcept override;
    // The frame is on screen now.
    void onFramePresented(std::uint64_t frameNumber) noexcept;

    // Any thread: the meters of the clip's channels (empty: the clip has no sound), their holds aged to now.
    std::vector<DalvAudio::LevelMeter::Levels> levels();
    void resetClipLight(std::size_t channel);

    // For the device thread: fills out (interleaved stereo) for a device holding delayFrames not yet heard;
    // the frames written (0: nothing to play now). sampleRate is the stream's.
    std::size_t render(std::span<float> out, double delayFrames);
    // The same at the time at (now()'s clock) instead of now: a device clock of the caller's.
    std::size_t render(std::span<float> out, double delayFrames, double at);
    double sampleRate() const { return mRate.load(); }
    // The device thread's top-up: render, or silence while neither a run nor a jog plays (a device left to
    // run dry takes a long while to start again). Notes when what the device will then hold has been
    // heard, in the same step as the stream's start is checked, so a run's first frame never waits for
    // less silence than the device was given.
    std::size_t renderForDevice(std::span<float> out, double delayFrames);
    // For the device thread: whether what the device holds is to be dropped now (a run stopped on a frame
    // whose successors' sound it was given: that sound is not heard past the picture's end). Once.
    bool takeDeviceCut();
    // Whether the clip shown has sound: the device is opened for it ahead of a run, so a run's first
    // frame is heard at once.
    bool wantsDevice() const;
    // Whether a run or a jog is being played.
    bool playing();
    // Whether the sound device is open and playing what it is fed (set by the device thread). A device
    // just opened takes a while before it plays (it is then open but not running).
    bool deviceOpen() const { return mDeviceRunning.load(); }
    void setDeviceOpen(bool open);
    void setDeviceRunning() { mDeviceRunning.store(true); }
    // Seconds the sound heard is ahead of its picture, as last rendered.
    double lastSyncError();
    // Since the start: the times the device ran dry while it was fed (set by the device thread), and the
    // top-ups of a run for which the stream had less sound than the device had room for (the next frame's
    // sound not handed over yet).
    std::uint64_t deviceUnderruns() const { return mDeviceUnderruns.load(); }
    void countDeviceUnderrun() { ++mDeviceUnderruns; }
    std::uint64_t starvedTopUps() const { return mStarvedTopUps.load(); }

    // The latest run's start, on now()'s clock (0: not reached): its first frame's sound handed over, the
    // device found playing, the moment the start was first set for, the device's first top-up of the run with
    // what it held then (seconds) and the silence put ahead (negative: sound dropped), the moment that top-up
    // says the first sample is heard, the due time the picture was given for the frame, and its present.
    struct RunStart {
        std::uint64_t frame = 0;
        double handedOver = 0.0;
        double deviceRunning = 0.0;
        double startSetFor = 0.0;
        double firstTopUp = 0.0;
        double heldAtFirstTopUp = 0.0;
        double alignment = 0.0;
        double heard = 0.0;
        double pictureDue = 0.0;
        double presented = 0.0;
        // Not held: started by its present, and how the device was then.
        bool startedByPresent = false;
        bool deviceOpenAtPresent = false;
        bool deviceRunningAtPresent = false;
    };
    RunStart lastRunStart();

    static double now();
    // Any thread: device threads left behind by ends of playbacks and still stuck in the sound system. A
    // process that ends with one must end without running its static destructors (the sound system's would
    // free what that thread waits on).
    static int devicesLeftBehind();
    // Any thread: whether no playback uses the sound device thread and it is parked (or never started), so
    // that nothing of the sound system runs on it while the process ends. False: the process must end without
    // its static destructors, as with a device left behind.
    static bool deviceThreadQuiet();

signals:
    // Why sound cannot be heard (no device, device gone, format refused); empty once it plays. Queued.
    void deviceNoteChanged(QString note);

private:
    void decode(DalvLib::span<const DalvLib::span<const std::uint8_t>> audio, int bits);
    // A frame's worth of silence on every channel, for a frame whose sound could not be read.
    void silence(std::uint64_t frameNumber, std::size_t channels, double fps);
    void mixPending(std::vector<float>& stereo);
    // The first frame of a run, in the stream: starts the stream for the moment the device has played out what
    // it holds, and holds the output thread (and so the picture) until the device's first top-up of the run
    // tells when the frame's first sample is heard; the pacing then shows it then, as every frame after it.
    // A device thread that does not come in time: held until the moment set.
    void holdForDevice(std::uint64_t frameNumber);
    // A run's first frame whose push came before the run began (the chain was quicker than the sound heard of
    // the run): handed to the stream and held for the device before its draw, as a push in the run is.
    void joinRun(std::uint64_t frameNumber);
    void logOnce(const QString& line);

    // Whether a frame's request belongs to the run now playing (untagged frames belong to any).
    bool ofRun(std::uint64_t request) const { return request >= mRunFirstRequest.load(); }

    std::function<Mode()> mModeProbe;
    // The first request of the latest run (0: none); the GUI thread sets it.
    std::atomic<std::uint64_t> mRunFirstRequest{0};
    bool mLastRequestOfRun = false; // GUI thread only
    std::atomic<const IClipInfo*> mClip{nullptr};
    std::atomic<Mode> mMode{Mode::Silent};
    std::atomic<double> mRate{48000.0};
    std::atomic<float> mVolume{1.0f};
    std::atomic<bool> mMuted{false};
    std::atomic<bool> mClipHasSound{false};
    std::atomic<bool> mDeviceOpen{false};
    std::atomic<bool> mDeviceRunning{false};
    std::atomic<double> mDeviceDrainedAt{0.0};
    std::atomic<std::uint64_t> mClipSerial{0};
    std::atomic<std::uint64_t> mDeviceUnderruns{0};
    std::atomic<std::uint64_t> mStarvedTopUps{0};
    std::atomic<bool> mQuietOpening{false};
    // When the device is to drop what it holds (0: never), set as a run stops.
    std::atomic<double> mCutAt{0.0};

    // The render chain's thread only (onFrameAudioAhead).
    std::vector<std::vector<float>> mAheadPlanar;
    std::vector<const float*> mAheadPointers;
    std::vector<float> mAheadStereo;

    // Output thread only.
    std::vector<std::vector<float>> mPlanar;
    std::vector<const float*> mChannelPointers;
    std::vector<float> mStereo;
    std::size_t mPendingFrames = 0;
    std::size_t mPendingChannels = 0;
    bool mHasJogged = false; // a frame was presented since the clip came; mLastJog is the last one
    std::uint64_t mLastJog = 0;
    std::uint64_t mPendingFrame = 0;
    bool mHasPending = false;
    bool mPendingOfRun = false;
    std::uint64_t mSeenSerial = 0;
    // The draws' durations (about to draw to on screen) of the latest frames, for a run's start.
    std::uint64_t mDrawFrame = 0;
    double mDrawStart = -1.0;
    std::array<double, 5> mDraws{};
    std::size_t mDrawCount = 0;
    QString mLastLog;

    std::mutex mMixMutex; // guards mRouting
    DalvAudio::ChannelRouting mRouting;

    std::mutex mStreamMutex; // guards mStream, mRunStart and mAwaitingTopUp, between the output thread and the device thread
    std::unique_ptr<DalvAudio::SyncedStream> mStream;
    // A run's first frame waits for the device's first top-up of the run.
    std::condition_variable mTopUp;
    bool mAwaitingTopUp = false;
    RunStart mRunStart;
    double mJogShownAt = 0.0; // a jog not yet rendered: when its frame was shown

    std::mutex mMeterMutex; // guards mMeters, between the output thread and readers of levels
    std::vector<DalvAudio::LevelMeter> mMeters;

    // The device thread's calls, timed on the GUI thread.
    void watchDevice();

    std::shared_ptr<AudioDeviceLink> mLink;
    QTimer* mWatchdog = nullptr;
    AudioDeviceWorker* mDevice = nullptr; // lives on the sound device thread; goes by itself after end
};

} // namespace DalvQt
