#pragma once

#include "UlvoImageSdk/Core.h"

#include <cstdint>

namespace UlvoImageSdk::Platform {

// Completion of asynchronous work: a host task or work queued on a device. Safe from any
// thread. Status: 0 enqueued, 1 running, 2 done, 4 failed.
class ULVO_SDK_API ITaskFuture : public IObject {
public:
    virtual std::uint32_t status() const = 0;
    // Success unless the work failed; then the failure.
    virtual Result result() const = 0;
    // Blocks until the work has ended and returns its final status.
    virtual std::uint32_t wait() = 0;
};

} // namespace UlvoImageSdk::Platform

namespace UlvoImageSdk::Threading {

// A unit of host work. run() is called once, on an executor thread; a failed Result or an
// exception fails the task's future.
class ULVO_SDK_API IHostAsyncTask : public IObject {
public:
    // Reserved scheduling hint; the library's own tasks answer 0.
    virtual std::uint32_t schedulingHint() const = 0;
    virtual Result run() = 0;
};

// A pool of host threads running tasks in enqueue order. Thread-safe. Workers never end
// because of a task. Queued tasks that have not started when the executor is released, or
// when the library is uninitialised, end with status 4.
class ULVO_SDK_API ITaskExecutor : public IObject {
public:
    virtual std::uint32_t threadCount() const = 0;
    // Queues the task; flags must be 0. The future reports its outcome; destroying a future
    // whose task is running waits for the task to end.
    virtual Result enqueue(SharedPtr<IHostAsyncTask> task, std::uint32_t flags,
                           SharedPtr<Platform::ITaskFuture>& future) = 0;
};

// threads 0: one thread per hardware thread (at least 1). Empty when no thread can start.
// The executor behind every CPU command queue is the process executor made with 0.
ULVO_SDK_API SharedPtr<ITaskExecutor> makeTaskExecutor(std::uint32_t threads);

} // namespace UlvoImageSdk::Threading
