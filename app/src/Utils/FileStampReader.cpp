#include "Utils/FileStampReader.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QMetaObject>
#include <QSet>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// Shared by the reader and its thread, which may outlive the reader when a stat stalls.
struct FileStampReader::Shared {
    std::mutex mutex; // guards everything below
    std::condition_variable wake;
    FileStampReader* target = nullptr; // cleared by the reader's destructor
    bool stop = false;
    std::deque<QString> first;
    QSet<QString> firstSet;
    std::deque<QString> rest;
    bool statting = false;
    std::chrono::steady_clock::time_point statStarted;
    bool exited = false;
    std::thread thread;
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

FileStampReader::FileStampReader(StatFunction stat, QObject* parent)
    : QObject(parent)
    , mShared(std::make_shared<Shared>())
{
    mShared->target = this;
    mShared->thread = std::thread([shared = mShared, stat = std::move(stat)] {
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
            shared->wake.wait(lock, [&] { return shared->stop || !shared->first.empty() || !shared->rest.empty(); });
            if (shared->stop)
                break;
            const bool urgent = !shared->first.empty();
            QString path;
            if (urgent) {
                path = shared->first.front();
                shared->first.pop_front();
                shared->firstSet.remove(path);
            } else {
                path = shared->rest.front();
                shared->rest.pop_front();
            }
            shared->statting = true;
            shared->statStarted = std::chrono::steady_clock::now();
            lock.unlock();
            Stamp stamp;
            try {
                stamp = stat(path);
            } catch (...) {
                qWarning() << "Reading the size and time of" << path << "failed";
            }
            lock.lock();
            shared->statting = false;
            // A stat that returns after the stop (a stalled one, left to end on its own) delivers nothing.
            if (shared->stop)
                break;
            taken.insert(path, stamp);
            if (urgent || shared->rest.empty() || taken.size() >= kStampDeliveryBatch)
                deliver();
        }
        shared->exited = true;
        shared->wake.notify_all();
    });
}

FileStampReader::~FileStampReader()
{
    std::unique_lock lock(mShared->mutex);
    mShared->target = nullptr;
    mShared->stop = true;
    mShared->wake.notify_all();
    const auto deadline
        = mShared->statting ? mShared->statStarted + kStatStopWait : std::chrono::steady_clock::now() + kStatStopWait;
    const bool exited = mShared->wake.wait_until(lock, deadline, [&] { return mShared->exited; });
    lock.unlock();
    if (exited) {
        mShared->thread.join();
    } else {
        qWarning() << "A file's size and time do not come; its stat is left to end on its own";
        mShared->thread.detach();
    }
}

void FileStampReader::readFirst(const QString& path)
{
    const std::lock_guard lock(mShared->mutex);
    if (mShared->firstSet.contains(path))
        return;
    mShared->firstSet.insert(path);
    mShared->first.push_back(path);
    mShared->wake.notify_all();
}

void FileStampReader::read(const QStringList& paths)
{
    const std::lock_guard lock(mShared->mutex);
    mShared->rest.assign(paths.cbegin(), paths.cend());
    mShared->wake.notify_all();
}
