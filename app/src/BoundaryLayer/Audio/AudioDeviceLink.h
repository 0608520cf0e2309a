#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <span>

namespace DalvQt {

class AudioPlayback;

// What the sound device's thread shares with the playback that started it, held by both: a device thread left
// behind inside a call to the sound system that never returns still reaches a live object, and once the
// playback has gone (detach) it is fed nothing and its notes go nowhere. It also times the device thread's calls
// into the sound system, so a watchdog on another thread can tell that the device stopped answering.
class AudioDeviceLink {
public:
    // The most a call into the sound system may take before the device counts as not answering.
    static constexpr double kStallSeconds = 2.0;

    explicit AudioDeviceLink(AudioPlayback* playback);

    // The playback's thread, as it ends: waits at most for a top-up in progress, never for the sound system.
    void detach();

    // Device thread: the playback's side of the device, or what a gone playback gives (no rate, no sound).
    double sampleRate();
    bool wantsDevice();
    std::size_t renderForDevice(std::span<float> out, double delayFrames);
    bool takeDeviceCut();
    void setDeviceOpen(bool open);
    void setDeviceRunning();
    void countDeviceUnderrun();

    // Any thread: why sound cannot be heard (empty: it plays). A change is logged once and told to the playback.
    void note(const QString& text);
    QString currentNote();
    // Any thread: the device does not answer (noted unless another reason is shown already), or answers again
    // (that note goes).
    void stalled();
    void answering();

    // Device thread: around its work in the sound system; a call the watchdog reported as stalled clears that
    // note as it returns.
    void enterCall(double now);
    void leaveCall();
    // The watchdog's thread: notes a call in progress for longer than kStallSeconds; whether one is.
    bool checkCall(double now);

    static QString stalledText();

    // Device thread: the worker has closed the device and goes; its last call.
    void ended();
    // The playback's thread, as it ends: waits at most ms for ended(); false: the worker is left behind in the
    // sound system, counted by leftBehind() until it ends.
    bool waitEnded(int ms);
    // Workers waited for in vain that have not ended yet.
    static int leftBehind();

private:
    void setNoteLocked(const QString& text);

    std::mutex mMutex; // guards mPlayback: held for each forwarded call, so detach waits for one at most
    AudioPlayback* mPlayback;

    std::mutex mNoteMutex; // guards mNote and mCallReported; taken before mMutex
    QString mNote;
    bool mCallReported = false;

    std::atomic<double> mCallSince{0.0}; // 0: the device thread is not in a call

    std::mutex mEndMutex; // guards mEnded and mLeftBehind
    std::condition_variable mEndDone;
    bool mEnded = false;
    bool mLeftBehind = false;
};

} // namespace DalvQt
