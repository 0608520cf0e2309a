// Command queues, command buffers and their compute and blit encoders.
// Committed command buffers run asynchronously, in commit order, on one worker thread per queue.
#pragma once

#include "Metal/Buffer.h"
#include "Metal/Library.h"
#include "Metal/Object.h"
#include "Metal/Types.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace MTL {

class CommandBuffer;
class Device;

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

class ComputeCommandEncoder {
public:
    void setComputePipelineState(ComputePipelineState* state);
    void setBuffer(Buffer* buffer, uint64_t offset, uint32_t index);
    // Small constant data, copied at the call.
    void setBytes(const void* bytes, uint64_t length, uint32_t index);
    void dispatchThreads(Size threadsPerGrid, Size threadsPerThreadgroup);
    void dispatchThreadgroups(Size threadgroupsPerGrid, Size threadsPerThreadgroup);
    void endEncoding();

private:
    friend class CommandBuffer;
    explicit ComputeCommandEncoder(CommandBuffer* owner) : mOwner(owner) {}
    CommandBuffer* mOwner;
    Ref<ComputePipelineState> mPipeline;
    struct Binding {
        Ref<Buffer> buffer;
        uint64_t offset = 0;
        std::vector<uint8_t> bytes;
        bool isBytes = false;
    };
    Binding mBindings[kMaxBufferBindings];
    bool mEnded = false;
};

class BlitCommandEncoder {
public:
    void synchronizeResource(Buffer* buffer);
    void endEncoding();

private:
    friend class CommandBuffer;
    explicit BlitCommandEncoder(CommandBuffer* owner) : mOwner(owner) {}
    CommandBuffer* mOwner;
    bool mEnded = false;
};

class CommandBuffer : public Object {
public:
    using Handler = std::function<void(CommandBuffer*)>;

    // Encoders belong to the command buffer and stay valid until it is released.
    ComputeCommandEncoder* computeCommandEncoder();
    BlitCommandEncoder* blitCommandEncoder();
    void addCompletedHandler(Handler handler);
    void commit();
    void waitUntilCompleted();
    CommandBufferStatus status() const;
    // The failure of a command buffer whose status is Error, else null.
    Error* error() const;

private:
    friend class CommandQueue;
    friend class ComputeCommandEncoder;
    friend class BlitCommandEncoder;
    explicit CommandBuffer(CommandQueue* queue);
    ~CommandBuffer() override;

    struct Command {
        enum Kind { Dispatch, Synchronize } kind;
        Ref<ComputePipelineState> pipeline;
        std::vector<ComputeCommandEncoder::Binding> bindings;
        Size groups;         // threadgroups in the grid
        Size groupSize;      // threads per threadgroup
        Size gridThreads;    // exact threads (dispatchThreads) or groups x size
        bool nonUniform = false;
        Ref<Buffer> buffer;  // synchronize
    };
    void record(Command command);
    // Runs on the queue's worker; returns an error text or "" on success.
    std::string execute();
    void finish(CommandBufferStatus status, std::string errorText);

    CommandQueue* mQueue; // outlives every command buffer it runs: its destructor drains them
    Ref<Device> mDevice;
    std::vector<std::unique_ptr<ComputeCommandEncoder>> mComputeEncoders;
    std::vector<std::unique_ptr<BlitCommandEncoder>> mBlitEncoders;
    std::vector<Command> mCommands;
    // Guarded by mMutex.
    mutable std::mutex mMutex;
    std::condition_variable mDone;
    CommandBufferStatus mStatus = CommandBufferStatus::NotEnqueued;
    bool mFinished = false; // set after the completed handlers ran
    Ref<Error> mError;
    std::vector<Handler> mHandlers;
};

} // namespace MTL
