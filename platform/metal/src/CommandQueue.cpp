#include "Metal/CommandQueue.h"

#include "Metal/CommandBuffer.h"
#include "Metal/Device.h"

#include <exception>

namespace MTL {

CommandQueue::CommandQueue(Device* device) : mDevice(Ref<Device>::retained(device))
{
    mWorker = std::thread([this] { run(); });
}

CommandQueue::~CommandQueue()
{
    {
        std::lock_guard lock(mMutex);
        mStopping = true;
    }
    mWake.notify_all();
    mWorker.join();
}

CommandBuffer* CommandQueue::commandBuffer()
{
    return new CommandBuffer(this);
}

void CommandQueue::failNextCommandBuffer(std::string message)
{
    std::lock_guard lock(mMutex);
    mFailNext = std::move(message);
    mFailArmed = true;
}

void CommandQueue::setCompletionDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(mMutex);
    mDelay = delay;
}

void CommandQueue::enqueue(CommandBuffer* buffer)
{
    buffer->retain();
    {
        std::lock_guard lock(mMutex);
        mPending.push_back(buffer);
    }
    mWake.notify_all();
}

// Runs committed command buffers in commit order; drains the queue before stopping.
void CommandQueue::run()
{
    for (;;) {
        CommandBuffer* buffer = nullptr;
        std::string failure;
        bool fail = false;
        std::chrono::milliseconds delay{0};
        {
            std::unique_lock lock(mMutex);
            mWake.wait(lock, [this] { return mStopping || !mPending.empty(); });
            if (mPending.empty())
                return;
            buffer = mPending.front();
            mPending.pop_front();
            if (mFailArmed) {
                fail = true;
                failure = std::move(mFailNext);
                mFailArmed = false;
            }
            delay = mDelay;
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
        buffer->finish(error.empty() ? CommandBufferStatus::Completed : CommandBufferStatus::Error, error);
        buffer->release();
    }
}

} // namespace MTL
