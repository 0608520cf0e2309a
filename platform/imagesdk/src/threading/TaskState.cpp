/*
 * Carries one task from Enqueued through Running to Done or Failed, or from Enqueued straight to
 * Failed when it is cancelled. run and cancel do nothing unless the task is still Enqueued, and
 * both end in finish, which stores the outcome and wakes the waiters. The task's own run is called
 * with the mutex free, so other threads can query the status meanwhile.
 */
#include "threading/TaskState.h"

#include <exception>
#include <string>

namespace UlvoImageSdk::Threading::detail {

void TaskState::run()
{
    SharedPtr<IHostAsyncTask> task;
    {
        std::lock_guard lock(mMutex);
        if (mStatus != Enqueued) {
            return;
        }
        mStatus = Running;
        mRunner = std::this_thread::get_id();
        task = mTask;
    }
    Result outcome = Result::success();
    try {
        outcome = task->run();
    } catch (const Result& failure) {
        // A thrown Result counts as a failure even if it carries the success code; otherwise a
        // task that was cut short would end as Done.
        outcome = failure.code() == ErrorCode::Success ? Result(ErrorCode::Generic, "task threw a success result")
                                                       : failure;
    } catch (const std::exception& e) {
        outcome = Result(ErrorCode::Generic, std::string("task threw an exception: ") + e.what());
    } catch (...) {
        outcome = Result(ErrorCode::Generic, "task threw a non-standard exception");
    }
    // The task goes before waiters wake: what it holds is released by then.
    task.reset();
    {
        std::lock_guard lock(mMutex);
        mTask.reset();
    }
    if (outcome) {
        finish(Done, Result::success());
    } else {
        finish(Failed, std::move(outcome));
    }
}

void TaskState::cancel(Result why)
{
    SharedPtr<IHostAsyncTask> task;
    {
        std::lock_guard lock(mMutex);
        if (mStatus != Enqueued) {
            return;
        }
        task = std::move(mTask);
    }
    // Released with the mutex free, and before finish wakes the waiters.
    task.reset();
    finish(Failed, std::move(why));
}

void TaskState::finish(std::uint32_t status, Result result)
{
    {
        std::lock_guard lock(mMutex);
        mStatus = status;
        mResult = std::move(result);
        mRunner = std::thread::id();
    }
    mDone.notify_all();
}

std::uint32_t TaskState::status() const
{
    std::lock_guard lock(mMutex);
    return mStatus;
}

Result TaskState::result() const
{
    std::lock_guard lock(mMutex);
    return mResult;
}

// Also blocks while the task is still queued, until it has run or been cancelled.
std::uint32_t TaskState::wait()
{
    std::unique_lock lock(mMutex);
    if (mStatus == Running && mRunner == std::this_thread::get_id()) {
        return mStatus; // a task waiting for itself would never return
    }
    mDone.wait(lock, [this] { return mStatus == Done || mStatus == Failed; });
    return mStatus;
}

// Returns at once for a queued task, so dropping its future neither waits for it nor cancels it.
// On the task's own thread it returns too, since waiting there would never end.
void TaskState::waitIfRunning()
{
    std::unique_lock lock(mMutex);
    if (mStatus != Running || mRunner == std::this_thread::get_id()) {
        return;
    }
    mDone.wait(lock, [this] { return mStatus == Done || mStatus == Failed; });
}

} // namespace UlvoImageSdk::Threading::detail
