#include "Metal/CommandQueue.h"

#include "Metal/CommandBuffer.h"
#include "Metal/Device.h"

#include <DalvCpus/WorkerPriority.h>

#include <exception>

namespace MTL {

CommandQueue::CommandQueue(Device* device)
    : mDevice(Ref<Device>::retained(device)), mState(std::make_shared<WorkState>())
{
    mWorker = std::thread(run, mState);
}

// Command buffers still pending run before the worker stops.
CommandQueue::~CommandQueue()
{
    {
        std::lock_guard lock(mState->mutex);
        mState->stopping = true;
    }
    mState->wake.notify_all();
    if (mWorker.get_id() == std::this_thread::get_id())
        mWorker.detach();
    else
        mWorker.join();
}

CommandBuffer* CommandQueue::commandBuffer()
{
    return new CommandBuffer(this);
}

void CommandQueue::failNextCommandBuffer(std::string message)
{
    std::lock_guard lock(mState->mutex);
    mState->failNext = std::move(message);
    mState->failArmed = true;
}

void CommandQueue::setCompletionDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(mState->mutex);
    mState->delay = delay;
}

void CommandQueue::enqueue(CommandBuffer* buffer)
{
    buffer->retain();
    {
        std::lock_guard lock(mState->mutex);
        mState->pending.push_back(buffer);
    }
    mState->wake.notify_all();
}

// As a GPU fault does, a failure discards the work already queued behind the failed command buffer:
// whatever depended on its results fails too instead of passing for good.
void CommandQueue::discard(std::deque<CommandBuffer*>& buffers, const std::string& error)
{
    for (CommandBuffer* buffer : buffers) {
        buffer->finish(CommandBufferStatus::Error, "discarded after an earlier command buffer of the queue failed: " + error);
        buffer->release();
    }
}

// Runs committed command buffers in commit order; drains the queue before stopping.
void CommandQueue::run(std::shared_ptr<WorkState> state)
{
    DalvCpus::lowerToPixelWorkerPriority();
    for (;;) {
        CommandBuffer* buffer = nullptr;
        std::string failure;
        bool fail = false;
        std::chrono::milliseconds delay{0};
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || !state->pending.empty(); });
            if (state->pending.empty())
                return;
            buffer = state->pending.front();
            state->pending.pop_front();
            if (state->failArmed) {
                fail = true;
                failure = std::move(state->failNext);
                state->failArmed = false;
            }
            delay = state->delay;
        }
        {
            std::lock_guard lock(buffer->mMutex);
            buffer->mStatus = CommandBufferStatus::Scheduled;
        }
        std::string error;
        if (fail) {
            error = failure.empty() ? "command buffer failed" : failure;
        } else {
            try {
                error = buffer->execute();
            } catch (const std::exception& e) {
                error = std::string("command buffer threw: ") + e.what();
            } catch (...) {
                error = "command buffer threw";
            }
        }
        if (delay.count() > 0)
            std::this_thread::sleep_for(delay);
        const bool failed = !error.empty();
        // Taken before the failure shows: what is committed after a waiter saw it runs again.
        std::deque<CommandBuffer*> discarded;
        if (failed) {
            std::lock_guard lock(state->mutex);
            discarded.swap(state->pending);
        }
        buffer->finish(failed ? CommandBufferStatus::Error : CommandBufferStatus::Completed, error);
        buffer->release();
        discard(discarded, error);
    }
}

} // namespace MTL
