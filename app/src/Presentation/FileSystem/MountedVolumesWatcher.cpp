#include "Presentation/FileSystem/MountedVolumesWatcher.h"

#include "Presentation/FileSystem/MountedVolumes.h"
#include "Utils/StoppedThread.h"

#include <QDebug>
#include <QMetaObject>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

// Shared by the watcher and its thread, which may outlive the watcher when a read stalls.
struct MountedVolumesWatcher::Shared {
    std::mutex mutex; // guards everything below
    std::condition_variable wake;
    MountedVolumesWatcher* target = nullptr; // cleared by the watcher's destructor
    bool stop = false;
    bool readRequested = true;
    bool reading = false;
    std::chrono::steady_clock::time_point readStarted;
    bool exited = false;
    std::thread thread;
};

namespace {

template <typename Read>
auto readSafely(Read read) -> decltype(read())
{
    try {
        return read();
    } catch (const std::exception& e) {
        qWarning() << "Reading the mounted volumes failed:" << e.what();
    } catch (...) {
        qWarning() << "Reading the mounted volumes failed";
    }
    return {};
}

} // namespace

MountedVolumesWatcher::MountedVolumesWatcher(int intervalMs, QObject* parent)
    : QObject(parent), mShared(std::make_shared<Shared>())
{
    mShared->target = this;
    const auto interval = std::chrono::milliseconds(intervalMs > 0 ? intervalMs : 1);
    mShared->thread = std::thread([shared = mShared, interval] {
        std::unique_lock lock(shared->mutex);
        for (;;) {
            shared->wake.wait_for(lock, interval, [&] { return shared->stop || shared->readRequested; });
            if (shared->stop)
                break;
            shared->readRequested = false;
            shared->reading = true;
            shared->readStarted = std::chrono::steady_clock::now();
            lock.unlock();
            const QStringList volumes = readSafely(&MountedVolumes::list);
            // A read that returns after the stop (a stalled one, left to end on its own, maybe at exit)
            // reads nothing more.
            lock.lock();
            if (shared->stop)
                break;
            lock.unlock();
            const MountedVolumes::MountTable mounts = readSafely(&MountedVolumes::mountTable);
            const MountedVolumes::MountIds ids = readSafely(&MountedVolumes::mountIds);
            lock.lock();
            shared->reading = false;
            if (shared->stop)
                break;
            // The target cannot go while the lock is held; a posted call to it is dropped if it goes later.
            MountedVolumesWatcher* target = shared->target;
            QMetaObject::invokeMethod(
                target,
                [target, volumes, mounts, ids] {
                    emit target->mountIdsRead(ids);
                    emit target->mountsRead(mounts);
                    emit target->volumesRead(volumes);
                },
                Qt::QueuedConnection);
        }
        shared->exited = true;
        shared->wake.notify_all();
    });
}

MountedVolumesWatcher::~MountedVolumesWatcher()
{
    std::unique_lock lock(mShared->mutex);
    mShared->target = nullptr;
    mShared->stop = true;
    mShared->wake.notify_all();
    StoppedThread::end(lock, mShared->wake, mShared->exited, mShared->thread, mShared->reading,
        mShared->readStarted, "A mounted volume does not answer; its read is left to end on its own");
}

void MountedVolumesWatcher::refresh()
{
    const std::lock_guard lock(mShared->mutex);
    mShared->readRequested = true;
    mShared->wake.notify_all();
}
