/*
 * Stands between the sound device's side and an AudioPlayback that may go away first. Calls are
 * forwarded under mMutex while mPlayback is set; after detach they get neutral answers such as
 * silence, 0 or false. The note shown to the user is kept under mNoteMutex, which is taken before
 * mMutex. enterCall and leaveCall bracket a device call, and checkCall turns one that lasts too
 * long into the stalled note.
 */
#include "BoundaryLayer/Audio/AudioDeviceLink.h"

#include <chrono>

#include "BoundaryLayer/Audio/AudioPlayback.h"

#include <QDebug>

#include <algorithm>

namespace DalvQt {

AudioDeviceLink::AudioDeviceLink(AudioPlayback* playback) : mPlayback(playback) {}

QString AudioDeviceLink::stalledText()
{
    return QStringLiteral("The sound device stopped answering: the picture plays without sound.");
}

void AudioDeviceLink::detach()
{
    // Waits for a forwarded call in progress, so the playback is no longer used through this link
    // once detach returns.
    std::lock_guard lock(mMutex);
    mPlayback = nullptr;
}

double AudioDeviceLink::sampleRate()
{
    std::lock_guard lock(mMutex);
    return mPlayback != nullptr ? mPlayback->sampleRate() : 0.0;
}

bool AudioDeviceLink::wantsDevice()
{
    std::lock_guard lock(mMutex);
    return mPlayback != nullptr && mPlayback->wantsDevice();
}

bool AudioDeviceLink::takeDeviceCut()
{
    std::lock_guard lock(mMutex);
    return mPlayback != nullptr && mPlayback->takeDeviceCut();
}

std::size_t AudioDeviceLink::renderForDevice(std::span<float> out, double delayFrames)
{
    std::lock_guard lock(mMutex);
    if (mPlayback == nullptr) {
        std::fill(out.begin(), out.end(), 0.0f);
        return 0;
    }
    return mPlayback->renderForDevice(out, delayFrames);
}

void AudioDeviceLink::setDeviceOpen(bool open)
{
    std::lock_guard lock(mMutex);
    if (mPlayback != nullptr)
        mPlayback->setDeviceOpen(open);
}

void AudioDeviceLink::setDeviceRunning()
{
    std::lock_guard lock(mMutex);
    if (mPlayback != nullptr)
        mPlayback->setDeviceRunning();
}

void AudioDeviceLink::countDeviceUnderrun()
{
    std::lock_guard lock(mMutex);
    if (mPlayback != nullptr)
        mPlayback->countDeviceUnderrun();
}

void AudioDeviceLink::setNoteLocked(const QString& text)
{
    // The caller holds mNoteMutex. An unchanged text is neither logged nor signalled again.
    if (text == mNote)
        return;
    mNote = text;
    if (!text.isEmpty())
        qWarning().noquote() << "Sound:" << text;
    std::lock_guard lock(mMutex);
    if (mPlayback != nullptr)
        emit mPlayback->deviceNoteChanged(text);
}

void AudioDeviceLink::note(const QString& text)
{
    std::lock_guard lock(mNoteMutex);
    setNoteLocked(text);
}

QString AudioDeviceLink::currentNote()
{
    std::lock_guard lock(mNoteMutex);
    return mNote;
}

void AudioDeviceLink::stalled()
{
    std::lock_guard lock(mNoteMutex);
    // A note already there, perhaps a more exact one, is not replaced.
    if (mNote.isEmpty())
        setNoteLocked(stalledText());
}

void AudioDeviceLink::answering()
{
    std::lock_guard lock(mNoteMutex);
    if (mNote == stalledText())
        setNoteLocked(QString());
}

void AudioDeviceLink::enterCall(double now)
{
    mCallSince.store(now);
}

void AudioDeviceLink::leaveCall()
{
    std::lock_guard lock(mNoteMutex);
    // Zero means that no call is running. It is stored under mNoteMutex so that checkCall cannot
    // report the call after this cleanup.
    mCallSince.store(0.0);
    if (mCallReported) {
        mCallReported = false;
        if (mNote == stalledText())
            setNoteLocked(QString());
    }
}

bool AudioDeviceLink::checkCall(double now)
{
    std::lock_guard lock(mNoteMutex);
    const double since = mCallSince.load();
    if (since <= 0.0 || now - since <= kStallSeconds)
        return false;
    // The note is set at most once per call, though later checks still return true.
    if (!mCallReported) {
        mCallReported = true;
        if (mNote.isEmpty())
            setNoteLocked(stalledText());
    }
    return true;
}

namespace {
std::atomic<int> gLeftBehind{0};
}

void AudioDeviceLink::ended()
{
    {
        // mEndMutex orders this against a wait that times out: if waitEnded gave up first, its
        // count is taken back here.
        std::lock_guard lock(mEndMutex);
        mEnded = true;
        if (mLeftBehind)
            --gLeftBehind;
    }
    mEndDone.notify_all();
}

bool AudioDeviceLink::waitEnded(int ms)
{
    std::unique_lock lock(mEndMutex);
    if (mEndDone.wait_for(lock, std::chrono::milliseconds(ms), [this] { return mEnded; }))
        return true;
    mLeftBehind = true;
    ++gLeftBehind;
    return false;
}

int AudioDeviceLink::leftBehind()
{
    return gLeftBehind.load();
}

} // namespace DalvQt
