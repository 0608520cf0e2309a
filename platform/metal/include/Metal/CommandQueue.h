// A command queue: committed command buffers run asynchronously, in commit order, on one worker
// thread per queue. A failed command buffer also fails those already committed behind it.
#pragma once

#include "Metal/Device.h"
#include "Metal/Object.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace MTL {

class CommandBuffer;

class CommandQueue : public Object {
public:
    Device* device() const { return mDevice.get(); }
    // A new command buffer; the caller holds one reference.
    CommandBuffer* commandBuffer();

    // Test hooks: the next command buffer to run fails with this message instead of running;
    // every command buffer waits this long before it completes.
    void failNextCommandBuffer(std::string message);
    void setCompletionDelay(std::chrono::milliseconds delay);

private:
    friend class Device;
    friend class CommandBuffer;
    explicit CommandQueue(Device* device);
    ~CommandQueue() override;
    void enqueue(CommandBuffer* buffer);

    // What the worker shares with the queue; the worker holds it too, so that the queue may go
    // from a completed handler on the worker itself.
    struct WorkState {
        std::mutex mutex; // guards everything below
        std::condition_variable wake;
        std::deque<CommandBuffer*> pending; // each holds a reference
        bool stopping = false;
        std::string failNext;
        bool failArmed = false;
        std::chrono::milliseconds delay{0};
    };
    static void run(std::shared_ptr<WorkState> state);
    static void discard(std::deque<CommandBuffer*>& buffers, const std::string& error);

    Ref<Device> mDevice;
    std::shared_ptr<WorkState> mState;
    std::thread mWorker; // owned: joined in the destructor, or detached when that runs on the worker
};

} // namespace MTL
