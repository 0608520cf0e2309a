#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace task_thread_pool {

// A fixed set of worker threads taking tasks from one first-in first-out queue. The pool owns its
// workers and joins them on destruction, after every task queued before then has run.
// Thread-safe: any thread may post tasks. A task must not wait on other tasks of the same pool.
class task_thread_pool {
public:
    // 0 workers: the hardware concurrency, at least 1. Throws std::system_error when a thread
    // cannot be started (the workers already started are stopped and joined).
    explicit task_thread_pool(unsigned int numThreads = 0);
    ~task_thread_pool();

    task_thread_pool(const task_thread_pool&) = delete;
    task_thread_pool& operator=(const task_thread_pool&) = delete;

    unsigned int thread_count() const;

    // Queues func(args...) and returns its future; an exception of the call is stored in the future.
    template <typename F, typename... A>
    std::future<void> post_task(F&& func, A&&... args)
    {
        std::packaged_task<void()> task(
            [f = std::forward<F>(func), ... a = std::forward<A>(args)]() mutable { std::invoke(f, a...); });
        std::future<void> future = task.get_future();
        {
            const std::lock_guard<std::mutex> lock(mTaskMutex);
            mTasks.push_back(std::move(task));
        }
        mTaskAvailable.notify_one();
        return future;
    }

private:
    void workerLoop();
    void stop();

    std::vector<std::thread> mWorkers;
    mutable std::recursive_mutex mWorkerMutex; // guards mWorkers; taken before mTaskMutex

    std::deque<std::packaged_task<void()>> mTasks; // guarded by mTaskMutex, with the two flags below
    std::mutex mTaskMutex;
    std::condition_variable mTaskAvailable;
    std::condition_variable mTaskCompleted;
    bool mRunning = true;
    bool mNotifyCompletion = false;
};

} // namespace task_thread_pool
