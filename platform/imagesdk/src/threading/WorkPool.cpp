/*
 * Runs two kinds of work on one set of threads: single tasks from a queue, and parallel jobs split
 * into numbered bands. A job lives on its caller's stack and is linked into a list; threads claim
 * bands under the pool mutex, run them unlocked and count them done under the job's own mutex,
 * where the caller waits. Jobs go before tasks. After stop, new tasks are refused and new jobs run
 * on the calling thread.
 */
#include "threading/WorkPool.h"

#include "threading/TaskState.h"

#include <DalvCpus/WorkerPriority.h>

#include <algorithm>
#include <system_error>

namespace UlvoImageSdk::Threading::detail {

bool WorkPool::start(std::uint32_t threads)
{
    std::lock_guard lock(mMutex);
    try {
        mThreads.reserve(threads);
        for (std::uint32_t i = 0; i < threads; ++i) {
            // Each thread gets its own hold on the pool, so a shared_ptr must already own the pool
            // here. New workers block on mMutex until start returns, and by then mThreadIds is
            // complete.
            mThreads.emplace_back(workerLoop, shared_from_this());
            mThreadIds.push_back(mThreads.back().get_id());
        }
    } catch (const std::exception&) {
        mStopping = true;
        mWake.notify_all();
        for (auto& t : mThreads) {
            t.detach(); // they see mStopping and end; joining here would wait under mMutex
        }
        mThreads.clear();
        return false;
    }
    mThreadCount = threads;
    return true;
}

bool WorkPool::post(const std::shared_ptr<TaskState>& task)
{
    {
        std::lock_guard lock(mMutex);
        if (mStopping) {
            return false;
        }
        mTasks.push_back(task);
    }
    mWake.notify_one();
    return true;
}

bool WorkPool::isWorkerThread() const
{
    std::lock_guard lock(mMutex);
    return std::find(mThreadIds.begin(), mThreadIds.end(), std::this_thread::get_id()) != mThreadIds.end();
}

bool WorkPool::claimLocked(Job*& job, std::uint32_t& band)
{
    if (!mJobHead) {
        return false;
    }
    job = mJobHead;
    band = job->claimed++;
    // Claimed is not finished: with count 3, the claim of band 2 unlinks the job while bands 0 to
    // 2 may still be running.
    if (job->claimed == job->count) {
        unlinkLocked(*job);
    }
    return true;
}

void WorkPool::runBand(Job& job, std::uint32_t band)
{
    bool threw = false;
    try {
        job.run(job.context, band);
    } catch (...) {
        threw = true;
    }
    // The caller may return (and the job go) as soon as the mutex is free.
    std::lock_guard lock(job.doneMutex);
    job.failed = job.failed || threw;
    // Notifying with the mutex held matters because the condition variable is part of the job,
    // which the woken caller destroys.
    if (++job.completed == job.count) {
        job.done.notify_all();
    }
}

bool WorkPool::runJob(Job& job, bool callerTakesBands)
{
    if (job.count == 0) {
        return true;
    }
    bool inline_ = false;
    {
        std::lock_guard lock(mMutex);
        inline_ = mStopping ||
                  std::find(mThreadIds.begin(), mThreadIds.end(), std::this_thread::get_id()) != mThreadIds.end();
        if (!inline_) {
            if (mJobTail) {
                mJobTail->next = &job;
            } else {
                mJobHead = &job;
            }
            mJobTail = &job;
        }
    }
    if (inline_) {
        // A worker waiting for its own pool could starve it, and a stopped pool has no
        // threads: the caller runs every band.
        job.claimed = job.count;
        for (std::uint32_t band = 0; band < job.count; ++band) {
            runBand(job, band);
        }
        return !job.failed;
    }
    mWake.notify_all();
    // The caller claims from its own job only, wherever that stands in the list, and stops once
    // every band is claimed. Workers may still be running some, hence the wait below.
    while (callerTakesBands) {
        std::uint32_t band = 0;
        {
            std::lock_guard lock(mMutex);
            if (job.claimed == job.count) {
                break;
            }
            band = job.claimed++;
            if (job.claimed == job.count) {
                unlinkLocked(job);
            }
        }
        runBand(job, band);
    }
    std::unique_lock lock(job.doneMutex);
    job.done.wait(lock, [&] { return job.completed == job.count; });
    return !job.failed;
}

// The job need not be at the head, because a caller taking bands can use up its job while older
// ones are still queued. The walk finds the predecessor; without one the head moves on, and the
// tail becomes null if the list is now empty.
void WorkPool::unlinkLocked(Job& job)
{
    Job* before = nullptr;
    for (Job* j = mJobHead; j && j != &job; j = j->next) {
        before = j;
    }
    (before ? before->next : mJobHead) = job.next;
    if (mJobTail == &job) {
        mJobTail = before;
    }
}

void WorkPool::workerLoop(std::shared_ptr<WorkPool> pool)
{
    DalvCpus::lowerToPixelWorkerPriority();
    for (;;) {
        Job* job = nullptr;
        std::uint32_t band = 0;
        std::shared_ptr<TaskState> task;
        {
            std::unique_lock lock(pool->mMutex);
            pool->mWake.wait(lock, [&] { return pool->mStopping || pool->mJobHead || !pool->mTasks.empty(); });
            // Jobs are tried even when stopping, so a caller already waiting in runJob still gets
            // its bands done. If there is no job and no stop, the wait condition guarantees a
            // queued task.
            if (!pool->claimLocked(job, band)) {
                if (pool->mStopping) {
                    return;
                }
                task = std::move(pool->mTasks.front());
                pool->mTasks.pop_front();
            }
        }
        if (job) {
            runBand(*job, band);
        } else {
            task->run();
        }
    }
}

void WorkPool::stop()
{
    std::vector<std::thread> threads;
    std::deque<std::shared_ptr<TaskState>> cancelled;
    {
        // Flag, threads and queue change under one lock, so post cannot add a task that nobody
        // would run or cancel. A second call finds both containers empty.
        std::lock_guard lock(mMutex);
        mStopping = true;
        threads.swap(mThreads);
        cancelled.swap(mTasks);
    }
    mWake.notify_all();
    for (auto& task : cancelled) {
        task->cancel(Result(ErrorCode::MissingData, "task executor was shut down before the task ran"));
    }
    // Joined with mMutex free, since workers need it to see the flag and leave. A thread cannot
    // join itself, so it is detached; its own shared_ptr keeps the pool alive until its loop ends.
    for (auto& t : threads) {
        if (t.get_id() == std::this_thread::get_id()) {
            t.detach();
        } else {
            t.join();
        }
    }
}

} // namespace UlvoImageSdk::Threading::detail
