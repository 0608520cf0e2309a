/*
 * Runs sound work on one long-lived thread and counts its users. The first use() starts it; when
 * the last user leaves, a call queued to its event loop holds it inside park() until the next
 * use() wakes it. The count and the parked flag change under one mutex, and one condition tells
 * both sides.
 */
#include "BoundaryLayer/Audio/SoundDeviceThread.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <chrono>

namespace DalvQt {

namespace {
SoundDeviceThread& instance()
{
    static auto* thread = new SoundDeviceThread; // never destroyed: the parked thread waits on it at exit
    return *thread;
}
} // namespace

QThread* SoundDeviceThread::use()
{
    SoundDeviceThread& self = instance();
    std::lock_guard lock(self.mMutex);
    if (self.mThread == nullptr) {
        auto* started = new QThread;
        started->setObjectName(QStringLiteral("Sound device"));
        started->start();
        if (!started->isRunning()) {
            delete started;
            return nullptr;
        }
        // Made on the calling thread because moveToThread can only push an object away from its
        // current thread; queued calls on it then run on the started one.
        self.mAnchor = new QObject;
        self.mAnchor->moveToThread(started);
        self.mThread = started;
    }
    ++self.mUsers;
    self.mChanged.notify_all();
    return self.mThread;
}

bool SoundDeviceThread::release(int ms)
{
    SoundDeviceThread& self = instance();
    std::unique_lock lock(self.mMutex);
    if (self.mUsers <= 0 || --self.mUsers > 0)
        return true;
    // Queued behind whatever the thread was given before, the worker's end among it.
    QMetaObject::invokeMethod(self.mAnchor, [&self] { self.park(); }, Qt::QueuedConnection);
    // The wait gives up the mutex, which park() needs to set its flag. A new user also ends it,
    // since park() then returns without parking.
    return self.mChanged.wait_for(lock, std::chrono::milliseconds(ms), [&self] { return self.mParked || self.mUsers > 0; });
}

bool SoundDeviceThread::quiet()
{
    SoundDeviceThread& self = instance();
    std::lock_guard lock(self.mMutex);
    return self.mUsers == 0 && (self.mThread == nullptr || self.mParked);
}

void SoundDeviceThread::park()
{
    std::unique_lock lock(mMutex);
    if (mUsers > 0)
        return;
    mParked = true;
    mChanged.notify_all();
    mChanged.wait(lock, [this] { return mUsers > 0; });
    mParked = false;
}

} // namespace DalvQt
