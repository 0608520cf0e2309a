/*
 * Creates executors, each over its own WorkPool, and keeps one that the whole process shares. A
 * registry under a single mutex records the pools, so that the uninitialize hook can stop them
 * all. enqueue wraps a task in a TaskState that goes both to the pool and to the returned future,
 * which is how the outcome travels back. A request for 0 threads gets the shared executor when
 * there is one, and otherwise a new executor.
 */
#include "threading/TaskExecutor.h"

#include "UlvoImageSdk/Lifetime.h"
#include "UlvoImageSdk/Platform.h"
#include "core/LifetimeHooks.h"
#include "threading/TaskFuture.h"

#include <DalvCpus/AvailableCpus.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace UlvoImageSdk::Threading {

namespace detail {

namespace {

// Executors are few; at most this many threads per executor.
constexpr std::uint32_t kMaxThreads = 1024;

// Every live pool, for uninitialize; guards the process executor too.
struct Registry {
    std::mutex mutex;
    // Weak, so that being listed here does not keep the pool of a released executor alive.
    std::vector<std::weak_ptr<WorkPool>> pools;
    SharedPtr<TaskExecutor> process;
};

Registry& registry()
{
    static Registry* instance = new Registry; // never destroyed: executors may go after statics
    return *instance;
}

} // namespace

// Makes the pool and adds it to the registry; the caller holds the registry lock.
SharedPtr<TaskExecutor> TaskExecutor::createLocked(std::uint32_t threads)
{
    if (threads == 0) {
        threads = DalvCpus::availableCpus();
    }
    // Too many threads are refused, not cut down to the limit. Zero has already been replaced by
    // the CPU count.
    if (threads > kMaxThreads) {
        return {};
    }
    std::shared_ptr<WorkPool> pool;
    try {
        pool = std::make_shared<WorkPool>();
    } catch (const std::bad_alloc&) {
        return {};
    }
    if (!pool->start(threads)) {
        return {};
    }
    SharedPtr<TaskExecutor> executor(new (std::nothrow) TaskExecutor(pool));
    if (!executor) {
        // The workers are already running and hold the pool themselves, so dropping the pointer
        // would not end them.
        pool->stop();
        return {};
    }
    auto& pools = registry().pools;
    // Entries of pools that are gone are cleared on each creation, which keeps the list from
    // growing with every executor ever made.
    pools.erase(std::remove_if(pools.begin(), pools.end(), [](const auto& p) { return p.expired(); }), pools.end());
    pools.push_back(pool);
    UlvoImageSdk::detail::addUninitializeHook(&TaskExecutor::stopAll);
    return executor;
}

SharedPtr<TaskExecutor> TaskExecutor::create(std::uint32_t threads)
{
    std::lock_guard lock(registry().mutex);
    return createLocked(threads);
}

Result TaskExecutor::enqueue(SharedPtr<IHostAsyncTask> task, std::uint32_t flags,
                             SharedPtr<Platform::ITaskFuture>& future)
{
    if (!task) {
        return Result(ErrorCode::InvalidArgument, "enqueue: the task is empty");
    }
    if (flags != 0) {
        return Result(ErrorCode::InvalidArgument, "enqueue: unknown flags " + std::to_string(flags));
    }
    std::shared_ptr<TaskState> state;
    try {
        state = std::make_shared<TaskState>(std::move(task));
    } catch (const std::bad_alloc&) {
        return Result(ErrorCode::OutOfMemory, "enqueue: out of memory");
    }
    // The future is made before the task is posted, so running out of memory cannot leave a task
    // queued that the caller was told had failed. The caller's future is written only on success.
    SharedPtr<Platform::ITaskFuture> made(new (std::nothrow) TaskFuture(state));
    if (!made) {
        return Result(ErrorCode::OutOfMemory, "enqueue: out of memory");
    }
    if (!mPool->post(state)) {
        return Result(ErrorCode::MissingData, "enqueue: the task executor is shut down");
    }
    future = std::move(made);
    return Result::success();
}

void TaskExecutor::release()
{
    mPool->stop();
    delete this;
}

void TaskExecutor::stopAll()
{
    std::vector<std::shared_ptr<WorkPool>> pools;
    SharedPtr<TaskExecutor> process;
    {
        // Pools are only collected under the lock and stopped after it is free. stop() joins
        // threads, and a running task that asks for an executor would need this same lock.
        std::lock_guard lock(registry().mutex);
        for (auto& weak : registry().pools) {
            if (auto pool = weak.lock()) {
                pools.push_back(std::move(pool));
            }
        }
        registry().pools.clear();
        process = std::move(registry().process);
        registry().process.reset();
    }
    for (auto& pool : pools) {
        pool->stop();
    }
}

SharedPtr<TaskExecutor> processExecutor()
{
    if (!isInitialized()) {
        return {};
    }
    // Check and creation share one lock, so two first callers get the same executor. create()
    // would lock the mutex a second time, hence createLocked.
    std::lock_guard lock(registry().mutex);
    if (!registry().process) {
        registry().process = TaskExecutor::createLocked(0);
    }
    return registry().process;
}

} // namespace detail

SharedPtr<ITaskExecutor> makeTaskExecutor(std::uint32_t threads)
{
    if (threads == 0) {
        SharedPtr<detail::TaskExecutor> process = detail::processExecutor();
        if (process) {
            return process;
        }
    }
    return detail::TaskExecutor::create(threads);
}

} // namespace UlvoImageSdk::Threading
