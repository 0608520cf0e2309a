// A command queue: committed command buffers run asynchronously, in commit order, on one worker
// thread per queue.
#pragma once

#include "Metal/Device.h"
#include "Metal/Object.h"

#include <chrono>
#include <condition_variable>
#include <deque>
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
    void run();

    Ref<Device> mDevice;
    // Guarded by mMutex.
    std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<CommandBuffer*> mPending; // each holds a reference
    bool mStopping = false;
    std::string mFailNext;
    bool mFailArmed = false;
    std::chrono::milliseconds mDelay{0};
    std::thread mWorker; // owned; joined in the destructor
};

} // namespace MTL
