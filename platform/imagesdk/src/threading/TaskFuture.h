#pragma once

#include "core/Object.h"
#include "threading/TaskState.h"

#include <memory>

namespace UlvoImageSdk::Threading::detail {

// The future of an enqueued host task. Destroying it while the task runs waits for the task.
class TaskFuture final : public UlvoImageSdk::detail::Object<Platform::ITaskFuture> {
public:
    explicit TaskFuture(std::shared_ptr<TaskState> state) : mState(std::move(state)) {}
    ~TaskFuture() override { mState->waitIfRunning(); }

    std::uint32_t status() const override { return mState->status(); }
    Result result() const override { return mState->result(); }
    std::uint32_t wait() override { return mState->wait(); }

private:
    std::shared_ptr<TaskState> mState;
};

} // namespace UlvoImageSdk::Threading::detail
