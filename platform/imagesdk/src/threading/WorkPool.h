#pragma once

#include "UlvoImageSdk/Core.h"
#include "UlvoImageSdk/Threading.h"

#include <deque>
#include <condition_variable>
#include <cstdint>
#include <type_traits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace UlvoImageSdk::Threading::detail {

class TaskState;

// The threads of an executor and their queue. Workers hold the pool, so it outlives an
// executor released on one of its own threads.
class WorkPool : public std::enable_shared_from_this<WorkPool> {
public:
    // Starts the threads; false (and no threads) when one cannot start.
    bool start(std::uint32_t threads);
    std::uint32_t threadCount() const { return mThreadCount; }

    // False once stopped.
    bool post(const std::shared_ptr<TaskState>& task);
    // Runs band(i) for every i below count, on the workers, and returns when all have run.
    // A caller that is one of this pool's workers, or a stopped pool, runs bands itself.
    // False when a band threw (the others still ran).
    template <typename F>
    bool parallelFor(std::uint32_t count, F&& band);
    // As parallelFor, and a caller from outside the pool takes bands beside the workers, so the
    // bands end even while every worker is held (in a task waiting for what the caller makes).
    // One more band than there are workers may then run at a time.
    template <typename F>
    bool parallelForAlongside(std::uint32_t count, F&& band);

    // Cancels queued tasks (status 4), lets running ones end and joins the threads (a
    // thread stopping its own pool is detached). Idempotent.
    void stop();
    bool isWorkerThread() const;

private:
    struct Job {
        Job* next = nullptr;
        void (*run)(void* context, std::uint32_t band) = nullptr;
        void* context = nullptr;
        std::uint32_t count = 0;
        std::uint32_t claimed = 0;   // guarded by the pool's mutex
        std::uint32_t completed = 0; // guarded by doneMutex
        bool failed = false;         // guarded by doneMutex
        std::mutex doneMutex;
        std::condition_variable done;
    };
    template <typename F>
    bool forBands(std::uint32_t count, F& band, bool callerTakesBands);
    bool runJob(Job& job, bool callerTakesBands);
    // Runs one claimed band and counts it done.
    static void runBand(Job& job, std::uint32_t band);
    // Claims the next band of the job at the head; false when none. Under mMutex.
    bool claimLocked(Job*& job, std::uint32_t& band);
    // Takes a job whose last band is claimed out of the list. Under mMutex.
    void unlinkLocked(Job& job);
    static void workerLoop(std::shared_ptr<WorkPool> pool);

    std::uint32_t mThreadCount = 0;
    mutable std::mutex mMutex; // guards everything below
    std::condition_variable mWake;
    std::deque<std::shared_ptr<TaskState>> mTasks;
    Job* mJobHead = nullptr; // parallel jobs, served before tasks
    Job* mJobTail = nullptr;
    bool mStopping = false;
    std::vector<std::thread> mThreads;
    std::vector<std::thread::id> mThreadIds;
};

template <typename F>
bool WorkPool::forBands(std::uint32_t count, F& band, bool callerTakesBands)
{
    Job job;
    job.count = count;
    job.context = &band;
    job.run = [](void* context, std::uint32_t i) { (*static_cast<F*>(context))(i); };
    return runJob(job, callerTakesBands);
}

template <typename F>
bool WorkPool::parallelFor(std::uint32_t count, F&& band)
{
    return forBands(count, band, false);
}

template <typename F>
bool WorkPool::parallelForAlongside(std::uint32_t count, F&& band)
{
    return forBands(count, band, true);
}

} // namespace UlvoImageSdk::Threading::detail
