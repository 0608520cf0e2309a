#pragma once

#include "UlvoImageSdk/Core.h"
#include "UlvoImageSdk/Threading.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace UlvoImageSdk::Threading::detail {

enum TaskStatus : std::uint32_t { Enqueued = 0, Running = 1, Done = 2, Failed = 4 };

// One enqueued task and its outcome, shared by the pool and the task's future.
class TaskState {
public:
    explicit TaskState(SharedPtr<IHostAsyncTask> task) : mTask(std::move(task)) {}

    // On a worker: runs the task, catching everything, and records the outcome.
    void run();
    // The task will not run.
    void cancel(Result why);

    std::uint32_t status() const;
    Result result() const;
    std::uint32_t wait();
    // Waits while the task runs on another thread.
    void waitIfRunning();

private:
    void finish(std::uint32_t status, Result result);

    mutable std::mutex mMutex; // guards everything below
    std::condition_variable mDone;
    SharedPtr<IHostAsyncTask> mTask;
    std::uint32_t mStatus = Enqueued;
    Result mResult = Result::success();
    std::thread::id mRunner;
};

} // namespace UlvoImageSdk::Threading::detail
