/*
 * Runs queued tasks on a fixed set of threads. Workers take tasks from the front of mTasks under
 * mTaskMutex and run them unlocked, while mWorkerMutex guards the thread list. Destruction first
 * drains the queue, then stops and joins the workers.
 */
#include "DalvLib/TaskThreadPool.h"

#include "DalvLib/PoolStl.h"

#include <DalvCpus/AvailableCpus.h>
#include <DalvCpus/WorkerPriority.h>

namespace task_thread_pool {

task_thread_pool::task_thread_pool(unsigned int numThreads)
{
    if (numThreads == 0)
        numThreads = DalvCpus::availableCpus();
    const std::lock_guard<std::recursive_mutex> lock(mWorkerMutex);
    try {
        for (unsigned int i = 0; i < numThreads; ++i)
            mWorkers.emplace_back([this] { workerLoop(); });
    } catch (...) {
        // The destructor does not run for a half-built pool, and destroying a joinable std::thread
        // terminates the process, so threads already started are joined here. stop() locks
        // mWorkerMutex again, hence the recursive mutex.
        stop();
        throw;
    }
}

task_thread_pool::~task_thread_pool()
{
    {
        std::unique_lock<std::mutex> lock(mTaskMutex);
        mNotifyCompletion = true;
        // An empty queue can still mean running tasks; the join in stop() waits for those.
        mTaskCompleted.wait(lock, [this] { return mTasks.empty(); });
        mNotifyCompletion = false;
    }
    stop();
}

unsigned int task_thread_pool::thread_count() const
{
    const std::lock_guard<std::recursive_mutex> lock(mWorkerMutex);
    return static_cast<unsigned int>(mWorkers.size());
}

void task_thread_pool::stop()
{
    const std::lock_guard<std::recursive_mutex> workerLock(mWorkerMutex);
    {
        const std::lock_guard<std::mutex> lock(mTaskMutex);
        // Changed under mTaskMutex so that a worker about to sleep cannot miss the wake-up.
        mRunning = false;
    }
    mTaskAvailable.notify_all();
    for (std::thread& worker : mWorkers)
        if (worker.joinable())
            worker.join();
    mWorkers.clear();
}

void task_thread_pool::workerLoop()
{
    DalvCpus::lowerToPixelWorkerPriority();
    bool finishedTask = false;
    for (;;) {
        std::packaged_task<void()> task;
        {
            std::unique_lock<std::mutex> lock(mTaskMutex);
            if (finishedTask && mNotifyCompletion)
                mTaskCompleted.notify_all();
            mTaskAvailable.wait(lock, [this] { return !mRunning || !mTasks.empty(); });
            // Stopping is checked before the queue, so stop() on its own leaves waiting tasks
            // unrun.
            if (!mRunning)
                return;
            task = std::move(mTasks.front());
            mTasks.pop_front();
        }
        try {
            task();
        } catch (...) {
            // The task's own exception is in its future; nothing else may end the worker.
        }
        finishedTask = true;
    }
}

} // namespace task_thread_pool

namespace poolstl::execution {

task_thread_pool::task_thread_pool& parallel_policy::pool() const
{
    if (ownPool != nullptr)
        return *ownPool;
    // Created once, lives until the process ends.
    static task_thread_pool::task_thread_pool defaultPool(0);
    return defaultPool;
}

} // namespace poolstl::execution
