#include "ThreadgroupPool.h"

#include <DalvCpus/WorkerPriority.h>

#include <algorithm>

namespace MTL {

ThreadgroupPool::ThreadgroupPool(unsigned threads)
{
    const unsigned workers = threads > 1 ? threads - 1 : 0;
    mWorkers.reserve(workers);
    try {
        for (unsigned i = 0; i < workers; ++i)
            mWorkers.emplace_back([this] { workerLoop(); });
    } catch (...) {
        // A start the system refused: the workers already running end before the error leaves.
        stop();
        throw;
    }
}

ThreadgroupPool::~ThreadgroupPool() { stop(); }

void ThreadgroupPool::stop()
{
    {
        std::lock_guard lock(mMutex);
        mStop = true;
    }
    mWork.notify_all();
    for (std::thread& worker : mWorkers)
        worker.join();
    mWorkers.clear();
}

void ThreadgroupPool::run(uint64_t total, RangeFunction body, void* context)
{
    const uint64_t parts = std::min<uint64_t>(size(), total);
    if (parts <= 1) {
        if (total != 0)
            body(context, 0, total);
        return;
    }
    Job job{body, context, total, parts, 0, parts, nullptr};
    std::unique_lock lock(mMutex);
    mJobs.push_back(&job);
    mWork.notify_all();
    // The caller works through its own job's parts (and helps with those queued before it).
    while (job.next < job.parts) {
        uint64_t part = 0;
        Job* taken = takePart(part);
        lock.unlock();
        runPart(*taken, part);
        lock.lock();
    }
    mFinished.wait(lock, [&] { return job.left == 0; });
    // No thread touches the job any more: it may leave this stack.
    if (job.error)
        std::rethrow_exception(job.error);
}

ThreadgroupPool::Job* ThreadgroupPool::takePart(uint64_t& part)
{
    if (mJobs.empty())
        return nullptr;
    Job* job = mJobs.front();
    part = job->next++;
    if (job->next == job->parts)
        mJobs.pop_front();
    return job;
}

void ThreadgroupPool::runPart(Job& job, uint64_t part)
{
    std::exception_ptr error;
    bool failed = false;
    {
        std::lock_guard lock(mMutex);
        failed = job.error != nullptr;
    }
    if (!failed) {
        try {
            job.body(job.context, job.total * part / job.parts, job.total * (part + 1) / job.parts);
        } catch (...) {
            error = std::current_exception();
        }
    }
    bool last = false;
    {
        std::lock_guard lock(mMutex);
        if (error && !job.error)
            job.error = error;
        last = --job.left == 0;
    }
    // The job may be gone once its caller saw left reach 0; the condition is the pool's.
    if (last)
        mFinished.notify_all();
}

void ThreadgroupPool::workerLoop()
{
    DalvCpus::lowerToPixelWorkerPriority();
    std::unique_lock lock(mMutex);
    for (;;) {
        mWork.wait(lock, [this] { return mStop || !mJobs.empty(); });
        if (mJobs.empty())
            return;
        uint64_t part = 0;
        Job* job = takePart(part);
        lock.unlock();
        runPart(*job, part);
        lock.lock();
    }
}

} // namespace MTL
