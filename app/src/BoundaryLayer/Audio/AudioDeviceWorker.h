#pragma once

#include <QAudioDevice>
#include <QAudioFormat>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QAudioSink;
class QIODevice;
class QMediaDevices;
class QTimer;

namespace DalvQt {

class AudioDeviceLink;

// The sound device, on the thread its owner starts: every few milliseconds it tops up the device's buffer
// from the playback's stream. A sink opens for the stream's rate once the clip shown has sound and closes at
// the next clip; no device, a device that went away and a format the device refuses are told once
// (AudioPlayback::deviceNoteChanged) and retried at the next sound. A device that takes no sound for a while
// is told as not answering, until it takes some again. It reaches the playback only through the link, and
// each of its slots is timed there. Every function runs on the worker's thread.
class AudioDeviceWorker : public QObject {
    Q_OBJECT

public:
    // The device's buffer: short, as a frame's sound reaches it at most a frame or two before it is due.
    static constexpr double kBufferSeconds = 0.040;

    explicit AudioDeviceWorker(std::shared_ptr<AudioDeviceLink> link);
    ~AudioDeviceWorker() override;

public slots:
    void begin();
    // Closes the device, dropping what it still holds (the clip changed).
    void stopSound();
    // Closes the device and ends the worker's thread.
    void end();

private:
    void pump();
    bool open(double rate);
    void close();
    void onOutputsChanged();
    void fill();

    std::shared_ptr<AudioDeviceLink> mLink;
    QTimer* mTimer = nullptr;
    QMediaDevices* mDevices = nullptr;
    QAudioSink* mSink = nullptr;
    QIODevice* mIo = nullptr;
    QAudioDevice mDevice;
    QAudioFormat mFormat;
    double mOpenRate = 0.0;
    bool mFilled = false; // written to since it opened
    // A refusal is not retried for the same rate until the outputs change.
    double mRefusedRate = 0.0;
    double mFullSince = 0.0; // fed, and no room since then (0: room at the last top-up)
    bool mClosing = false; // a sink is being destroyed (the thread's events run meanwhile)
    bool mEnded = false; // end() came: no sink opens again
    std::vector<float> mFloats;
    std::vector<qint16> mShorts;
};

} // namespace DalvQt
