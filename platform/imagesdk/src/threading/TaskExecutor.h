#pragma once

#include "core/Object.h"
#include "threading/WorkPool.h"

#include <memory>

namespace UlvoImageSdk::Threading::detail {

// An executor over its own WorkPool. Releasing the last reference stops the pool (queued
// tasks fail, running ones end, threads join). All executors also stop at uninitialize().
class TaskExecutor final : public UlvoImageSdk::detail::Object<ITaskExecutor> {
public:
    // Empty when the threads cannot start.
    static SharedPtr<TaskExecutor> create(std::uint32_t threads);

    std::uint32_t threadCount() const override { return mPool->threadCount(); }
    Result enqueue(SharedPtr<IHostAsyncTask> task, std::uint32_t flags,
                   SharedPtr<Platform::ITaskFuture>& future) override;
    void release() override;

    // Allocation-free fork and join over the pool; see WorkPool::parallelFor.
    template <typename F>
    bool parallelFor(std::uint32_t count, F&& band)
    {
        return mPool->parallelFor(count, std::forward<F>(band));
    }
    // See WorkPool::parallelForAlongside.
    template <typename F>
    bool parallelForAlongside(std::uint32_t count, F&& band)
    {
        return mPool->parallelForAlongside(count, std::forward<F>(band));
    }

    // Stops every executor still alive (the uninitialize hook).
    static void stopAll();

    // With the registry locked (processExecutor()).
    static SharedPtr<TaskExecutor> createLocked(std::uint32_t threads);

private:
    explicit TaskExecutor(std::shared_ptr<WorkPool> pool) : mPool(std::move(pool)) {}
    std::shared_ptr<WorkPool> mPool;
};

// The executor behind CPU queues: made with one thread per hardware thread on first use,
// stopped and dropped at uninitialize() (the next use makes a new one). Empty when not
// initialised or when no thread starts.
SharedPtr<TaskExecutor> processExecutor();

} // namespace UlvoImageSdk::Threading::detail
