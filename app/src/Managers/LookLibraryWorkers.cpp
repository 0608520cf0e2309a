#include "Managers/LookLibraryWorkers.h"

#include <QDebug>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// Healthy work ends well within this; work running longer is taken as stalled and not waited for.
constexpr auto kStopWait = std::chrono::milliseconds(1000);
// An idle thread ends after this.
constexpr auto kIdleEnd = std::chrono::seconds(30);
// After the system refused a thread and none is left to serve the work, a start is tried again after this.
constexpr int kStartRetryMs = 500;

} // namespace

// Shared by the workers object and its threads, which may outlive it while a call stalls.
struct LookLibraryWorkers::Shared {
    std::mutex mutex; // guards everything below
    std::condition_variable wake;
    std::condition_variable ended;
    LookLibraryWorkers* target = nullptr; // cleared by the destructor
    bool stop = false;
    std::deque<Work> jobs;
    int maxThreads = 1;
    int threads = 0;
    int idle = 0;
    bool retrying = false; // a start again is due on the owner's thread
    bool startRefused = false; // warned once until a thread starts again
};

LookLibraryWorkers::LookLibraryWorkers(int maxThreads, QObject* parent)
    : QObject(parent)
    , mShared(std::make_shared<Shared>())
{
    mShared->target = this;
    mShared->maxThreads = std::max(1, maxThreads);
}

LookLibraryWorkers::~LookLibraryWorkers()
{
    std::unique_lock lock(mShared->mutex);
    mShared->target = nullptr;
    mShared->stop = true;
    mShared->jobs.clear();
    mShared->wake.notify_all();
    if (!mShared->ended.wait_for(lock, kStopWait, [&] { return mShared->threads == 0; }))
        qWarning() << "Look library work held by a file system does not end; it is left to end on its own";
}

void LookLibraryWorkers::post(Work work)
{
    ++mPending;
    {
        const std::lock_guard lock(mShared->mutex);
        mShared->jobs.push_back(std::move(work));
    }
    startOrWake();
}

void LookLibraryWorkers::startOrWake()
{
    std::unique_lock lock(mShared->mutex);
    if (mShared->jobs.empty())
        return;
    if (mShared->idle > 0 || mShared->threads >= mShared->maxThreads) {
        mShared->wake.notify_one();
        return;
    }
    ++mShared->threads;
    try {
        std::thread(&LookLibraryWorkers::run, mShared).detach();
        mShared->startRefused = false;
        return;
    } catch (const std::system_error& e) {
        --mShared->threads;
        if (!std::exchange(mShared->startRefused, true))
            qWarning() << "A look library thread could not start:" << e.what();
    }
    // A thread still running may serve the work; a start is tried again later all the same.
    if (mShared->retrying)
        return;
    mShared->retrying = true;
    lock.unlock();
    QTimer::singleShot(kStartRetryMs, this, [this] {
        {
            const std::lock_guard retryLock(mShared->mutex);
            mShared->retrying = false;
        }
        startOrWake();
    });
}

void LookLibraryWorkers::deliver(const std::function<void()>& done)
{
    --mPending;
    if (done)
        done();
}

void LookLibraryWorkers::run(const std::shared_ptr<Shared>& shared)
{
    std::unique_lock lock(shared->mutex);
    for (;;) {
        ++shared->idle;
        const bool woken = shared->wake.wait_for(lock, kIdleEnd, [&] { return shared->stop || !shared->jobs.empty(); });
        --shared->idle;
        if (shared->stop || !woken)
            break;
        Work work = std::move(shared->jobs.front());
        shared->jobs.pop_front();
        lock.unlock();
        std::function<void()> done;
        try {
            done = work();
        } catch (...) {
            done = {};
        }
        lock.lock();
        // Work that returns after the stop (a stalled one, left to end on its own) delivers nothing.
        if (shared->stop)
            break;
        // The lock is held, so the target cannot go meanwhile; a posted call is dropped if it goes later.
        LookLibraryWorkers* target = shared->target;
        QMetaObject::invokeMethod(
            target, [target, done = std::move(done)] { target->deliver(done); }, Qt::QueuedConnection);
    }
    --shared->threads;
    shared->ended.notify_all();
}
