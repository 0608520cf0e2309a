/*
 * A precise timer drives the sound device: each tick goes through pump() to fill(), which opens or
 * reopens the sink when needed, measures its free room, has the link render that many frames and
 * writes them. Device changes and clip stops only close the sink, and a later tick decides whether
 * to open one again. Destroying a sink can run these slots from inside close(), so they check
 * mClosing before they touch the device. begin() has to run first, and after end() no sink opens.
 */
#include "BoundaryLayer/Audio/AudioDeviceWorker.h"

#include "BoundaryLayer/Audio/AudioDeviceLink.h"
#include "BoundaryLayer/Audio/AudioPlayback.h"

#include <QAudioSink>
#include <QDebug>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace DalvQt {

namespace {
// Eight ticks fit in the 40 ms of kBufferSeconds, so a tick that comes somewhat late still finds
// sound queued.
constexpr int kPumpMs = 5;

// A slot's stay in the sound system, timed on the link for the watchdog.
class InCall {
public:
    explicit InCall(AudioDeviceLink& link) : mLink(link) { mLink.enterCall(AudioPlayback::now()); }
    ~InCall() { mLink.leaveCall(); }
    InCall(const InCall&) = delete;
    InCall& operator=(const InCall&) = delete;

private:
    AudioDeviceLink& mLink;
};
} // namespace

AudioDeviceWorker::AudioDeviceWorker(std::shared_ptr<AudioDeviceLink> link) : mLink(std::move(link)) {}

AudioDeviceWorker::~AudioDeviceWorker() = default;

// Queued by the playback after moveToThread, so the timer and the device watcher are created on
// the thread that runs their slots, not in the constructor on the playback's thread.
void AudioDeviceWorker::begin()
{
    const InCall call(*mLink);
    mDevices = new QMediaDevices(this);
    connect(mDevices, &QMediaDevices::audioOutputsChanged, this, &AudioDeviceWorker::onOutputsChanged);
    mTimer = new QTimer(this);
    mTimer->setTimerType(Qt::PreciseTimer);
    connect(mTimer, &QTimer::timeout, this, &AudioDeviceWorker::pump);
    mTimer->start(kPumpMs);
}

void AudioDeviceWorker::end()
{
    if (mClosing) {
        // Come while a sink is destroyed: once that is done.
        QMetaObject::invokeMethod(this, &AudioDeviceWorker::end, Qt::QueuedConnection);
        return;
    }
    mEnded = true;
    {
        // The block ends the timed call before ended() tells a waiting playback that the worker is
        // done.
        const InCall call(*mLink);
        close();
        delete mTimer;
        mTimer = nullptr;
        delete mDevices;
        mDevices = nullptr;
    }
    // The thread goes on for the next playback.
    mLink->ended();
    deleteLater();
}

bool AudioDeviceWorker::open(double rate)
{
    close();
    // After a refusal at 48000, each tick returns here without asking the sound system again; a
    // clip at 44100 gets its own try.
    if (mEnded || rate == mRefusedRate)
        return false;
    mDevice = QMediaDevices::defaultAudioOutput();
    if (mDevice.isNull()) {
        mRefusedRate = rate;
        mLink->note(QStringLiteral("No sound device: the picture plays without sound."));
        return false;
    }
    QAudioFormat format;
    format.setSampleRate(static_cast<int>(std::lround(rate)));
    format.setChannelCount(2);
    format.setChannelConfig(QAudioFormat::ChannelConfigStereo);
    format.setSampleFormat(QAudioFormat::Float);
    // Float is preferred because the stream renders floats; with Int16 fill() converts each
    // top-up.
    if (!mDevice.isFormatSupported(format)) {
        format.setSampleFormat(QAudioFormat::Int16);
        if (!mDevice.isFormatSupported(format)) {
            mRefusedRate = rate;
            mLink->note(QStringLiteral("The sound device refuses %1 Hz stereo: the picture plays without sound.")
                     .arg(format.sampleRate()));
            return false;
        }
    }
    mFormat = format;
    mSink = new QAudioSink(mDevice, mFormat, this);
    // bytesForDuration takes microseconds: 0.040 s is 40000, which at 48000 Hz in float stereo (8
    // bytes a frame) makes 1920 frames or 15360 bytes.
    mSink->setBufferSize(mFormat.bytesForDuration(static_cast<qint64>(kBufferSeconds * 1e6)));
    mIo = mSink->start();
    // The sink goes idle when what it was given has all been played: fed before, it ran dry.
    connect(mSink, &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::IdleState && mFilled)
            mLink->countDeviceUnderrun();
    });
    if (mIo == nullptr || mSink->error() == QAudio::OpenError || mSink->error() == QAudio::FatalError) {
        close();
        mRefusedRate = rate;
        mLink->note(QStringLiteral("The sound device could not be opened: the picture plays without sound."));
        return false;
    }
    mOpenRate = rate;
    mLink->setDeviceOpen(true);
    mLink->note(QString());
    return true;
}

void AudioDeviceWorker::close()
{
    // The sink's destruction runs this thread's pending events and due timers: the worker holds no part of it
    // by then, and its slots wait for the next pass (mClosing).
    QAudioSink* sink = std::exchange(mSink, nullptr);
    mIo = nullptr;
    mOpenRate = 0.0;
    mFilled = false;
    mFullSince = 0.0;
    // Told before the sink is torn down, which can take long: this also clears the playback's
    // running flag and wakes a first frame held for the device.
    mLink->setDeviceOpen(false);
    if (sink == nullptr)
        return;
    disconnect(sink, nullptr, this, nullptr);
    mClosing = true;
    // Drops the sound still buffered, so that nothing of the old clip or run plays on.
    sink->reset();
    sink->stop();
    delete sink;
    mClosing = false;
}

void AudioDeviceWorker::stopSound()
{
    if (mClosing)
        return;
    const InCall call(*mLink);
    close();
}

void AudioDeviceWorker::onOutputsChanged()
{
    const InCall call(*mLink);
    // Cleared even with no sink open, so the next tick may try a rate refused before on the new
    // set of outputs.
    mRefusedRate = 0.0;
    if (mSink == nullptr || mClosing)
        return;
    const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
    // A device still listed plays on, even if the default output is now another one.
    if (std::find(outputs.begin(), outputs.end(), mDevice) == outputs.end()) {
        close();
        mLink->note(QStringLiteral("The sound device went away: the picture plays without sound."));
    }
}

void AudioDeviceWorker::pump()
{
    if (mClosing || mEnded)
        return;
    const InCall call(*mLink);
    fill();
}

void AudioDeviceWorker::fill()
{
    const double rate = mLink->sampleRate();
    // The rate is marked as refused after the close, so a broken device is not reopened every 5
    // ms.
    if (mSink != nullptr && (mSink->error() == QAudio::FatalError || mSink->error() == QAudio::IOError)) {
        close();
        mRefusedRate = rate;
        mLink->note(QStringLiteral("The sound device failed: the picture plays without sound."));
        return;
    }
    // A run stopped: what the device holds beyond its last frame shown goes, the device opens again at once.
    if (mSink != nullptr && mLink->takeDeviceCut())
        close();
    if (mSink == nullptr || mOpenRate != rate) {
        if (!mLink->wantsDevice())
            return;
        if (!open(rate))
            return;
    }
    const int bytesPerFrame = mFormat.bytesPerFrame();
    if (bytesPerFrame <= 0)
        return;
    // Read once, so that the room and the delay below describe the same moment.
    const qsizetype free = mSink->bytesFree();
    const qsizetype room = free / bytesPerFrame;
    if (room <= 0) {
        // Fed and taking nothing: a server that hangs (stopped, or stuck) keeps the stream open.
        const double t = AudioPlayback::now();
        // A sink that was never written to and has no room is still starting, which is no stall.
        if (!mFilled)
            return;
        if (mFullSince <= 0.0)
            mFullSince = t;
        else if (t - mFullSince > AudioDeviceLink::kStallSeconds)
            mLink->stalled();
        return;
    }
    if (mFullSince > 0.0) {
        mFullSince = 0.0;
        mLink->answering();
    }
    // Room after the first fill: the device plays.
    if (mFilled)
        mLink->setDeviceRunning();
    // Frames queued ahead of the new ones: with 15360 bytes of buffer and 3840 free, 1440 frames
    // or 30 ms at 48000 Hz, with room for 480.
    const double delay = static_cast<double>(mSink->bufferSize() - free) / bytesPerFrame;
    mFloats.resize(static_cast<std::size_t>(2 * room));
    const std::size_t made = mLink->renderForDevice(mFloats, delay);
    // Between runs the playback fills the room with silence, so zero means a started stream with
    // nothing ready or a playback that has gone.
    if (made == 0)
        return;
    if (mFormat.sampleFormat() == QAudioFormat::Float) {
        mIo->write(reinterpret_cast<const char*>(mFloats.data()), static_cast<qint64>(made * 2 * sizeof(float)));
    } else {
        mShorts.resize(2 * made);
        // Clamped first, as mixed channels can exceed full scale: 1.5 becomes 32767 instead of
        // overflowing the 16 bits.
        for (std::size_t i = 0; i < 2 * made; ++i)
            mShorts[i] = static_cast<qint16>(std::lround(std::clamp(mFloats[i], -1.0f, 1.0f) * 32767.0f));
        mIo->write(reinterpret_cast<const char*>(mShorts.data()), static_cast<qint64>(mShorts.size() * sizeof(qint16)));
    }
    mFilled = true;
}

} // namespace DalvQt
