#include "Utils/FileStampReader.h"

#include "Utils/VolumeLanes.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSet>

#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

// One volume's paths and the thread that takes their stamps.
struct FileStampReader::Lane {
    std::deque<QString> first;
    QSet<QString> firstSet;
    std::deque<QString> rest;
    bool statting = false;
    std::chrono::steady_clock::time_point statStarted;
    bool exited = false;
    std::thread thread;
};

// Shared by the reader and its threads, which may outlive the reader when a stat stalls.
struct FileStampReader::Shared {
    explicit Shared(StatFunction stat_)
        : stat(std::move(stat_))
    {
    }
    const StatFunction stat;
    std::mutex mutex; // guards everything below
    std::condition_variable wake;
    FileStampReader* target = nullptr; // cleared by the reader's destructor
    bool stop = false;
    QHash<QString, Lane*> byVolume;
    std::vector<std::unique_ptr<Lane>> lanes;
};

namespace {

// A healthy stat ends well within this; one running longer is taken as stalled and not waited for.
constexpr auto kStatStopWait = std::chrono::milliseconds(1000);
// Stamps of a long read are delivered in parts of this many.
constexpr qsizetype kStampDeliveryBatch = 64;

} // namespace

FileStampReader::Stamp FileStampReader::statFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return {true, info.size(), info.lastModified().toMSecsSinceEpoch()};
}

QString FileStampReader::mountOf(const QString& path)
{
    return VolumeLanes::shared().mountOf(path);
}

FileStampReader::FileStampReader(StatFunction stat, QObject* parent)
    : FileStampReader(std::move(stat), &FileStampReader::mountOf, parent)
{
}

FileStampReader::FileStampReader(StatFunction stat, VolumeFunction volumeOf, QObject* parent)
    : QObject(parent)
    , mShared(std::make_shared<Shared>(std::move(stat)))
    , mVolumeOf(std::move(volumeOf))
{
    mShared->target = this;
}

FileStampReader::Lane* FileStampReader::laneOf(const QString& volume)
{
    // Called with the mutex held, so the thread finds its lane listed when it starts.
    if (Lane* lane = mShared->byVolume.value(volume))
        return lane;
    auto owned = std::make_unique<Lane>();
    Lane* lane = owned.get();
    const auto run = [shared = mShared, lane] {
        Stamps taken;
        std::unique_lock lock(shared->mutex);
        // Delivers what was taken; the lock is held, so the target cannot go meanwhile, and a posted
        // call to it is dropped if it goes later.
        const auto deliver = [&] {
            if (taken.isEmpty() || shared->target == nullptr)
                return;
            FileStampReader* target = shared->target;
            QMetaObject::invokeMethod(
                target, [target, stamps = std::exchange(taken, {})] { emit target->stampsRead(stamps); },
                Qt::QueuedConnection);
        };
        for (;;) {
            shared->wake.wait(lock, [&] { return shared->stop || !lane->first.empty() || !lane->rest.empty(); });
            if (shared->stop)
                break;
            const bool urgent = !lane->first.empty();
            QString path;
            if (urgent) {
                path = lane->first.front();
                lane->first.pop_front();
                lane->firstSet.remove(path);
            } else {
                path = lane->rest.front();
                lane->rest.pop_front();
            }
            lane->statting = true;
            lane->statStarted = std::chrono::steady_clock::now();
            lock.unlock();
            Stamp stamp;
            try {
                stamp = shared->stat(path);
            } catch (...) {
                qWarning() << "Reading the size and time of" << path << "failed";
            }
            lock.lock();
            lane->statting = false;
            // A stat that returns after the stop (a stalled one, left to end on its own) delivers nothing.
            if (shared->stop)
                break;
            taken.insert(path, stamp);
            if (urgent || lane->rest.empty() || taken.size() >= kStampDeliveryBatch)
                deliver();
        }
        lane->exited = true;
        shared->wake.notify_all();
    };
    try {
        lane->thread = std::thread(run);
    } catch (const std::system_error& e) {
        // Not listed: nothing waits for it, and the next ask for the volume tries again.
        qWarning() << "The size and time of files on" << volume << "are not read: no thread could be started ("
                   << e.what() << ")";
        return nullptr;
    }
    mShared->lanes.push_back(std::move(owned));
    mShared->byVolume.insert(volume, lane);
    return lane;
}

FileStampReader::~FileStampReader()
{
    std::unique_lock lock(mShared->mutex);
    mShared->target = nullptr;
    mShared->stop = true;
    mShared->wake.notify_all();
    const auto now = std::chrono::steady_clock::now();
    std::vector<Lane*> stuck;
    for (const auto& lane : mShared->lanes) {
        const auto deadline = lane->statting ? lane->statStarted + kStatStopWait : now + kStatStopWait;
        if (!mShared->wake.wait_until(lock, deadline, [&] { return lane->exited; }))
            stuck.push_back(lane.get());
    }
    lock.unlock();
    for (const auto& lane : mShared->lanes) {
        if (std::find(stuck.cbegin(), stuck.cend(), lane.get()) != stuck.cend()) {
            qWarning() << "A file's size and time do not come; its stat is left to end on its own";
            lane->thread.detach();
        } else {
            lane->thread.join();
        }
    }
}

QString FileStampReader::volumeOf(const QString& path) const
{
    return mVolumeOf ? mVolumeOf(path) : QString();
}

void FileStampReader::readFirst(const QString& path)
{
    const QString volume = volumeOf(path);
    const std::lock_guard lock(mShared->mutex);
    Lane* lane = laneOf(volume);
    if (!lane || lane->firstSet.contains(path))
        return;
    lane->firstSet.insert(path);
    lane->first.push_back(path);
    mShared->wake.notify_all();
}

void FileStampReader::read(const QStringList& paths)
{
    QStringList volumes;
    volumes.reserve(paths.size());
    for (const QString& path : paths)
        volumes << volumeOf(path);
    const std::lock_guard lock(mShared->mutex);
    for (const auto& lane : mShared->lanes)
        lane->rest.clear();
    for (qsizetype i = 0; i < paths.size(); ++i)
        if (Lane* lane = laneOf(volumes[i]))
            lane->rest.push_back(paths[i]);
    mShared->wake.notify_all();
}
