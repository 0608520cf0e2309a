// A command buffer: encoders record into it; committed, it runs on its queue's worker.
#pragma once

#include "Metal/BlitCommandEncoder.h"
#include "Metal/Buffer.h"
#include "Metal/ComputeCommandEncoder.h"
#include "Metal/ComputePipelineState.h"
#include "Metal/Event.h"
#include "Metal/Object.h"
#include "Metal/Types.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace MTL {

class CommandQueue;
class Device;

class CommandBuffer : public Object {
public:
    using Handler = std::function<void(CommandBuffer*)>;

    // Encoders belong to the command buffer and stay valid until it is released.
    ComputeCommandEncoder* computeCommandEncoder();
    BlitCommandEncoder* blitCommandEncoder();
    void addCompletedHandler(Handler handler);
    // Sets the event to value when the command buffer reaches this point; the event is retained
    // until then.
    void encodeSignalEvent(Event* event, uint64_t value);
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
        enum Kind { Dispatch, Synchronize, Fill, Signal } kind;
        Ref<ComputePipelineState> pipeline;
        std::vector<ComputeCommandEncoder::Binding> bindings;
        Size groups;         // threadgroups in the grid
        Size groupSize;      // threads per threadgroup
        Size gridThreads;    // exact threads (dispatchThreads) or groups x size
        bool nonUniform = false;
        Ref<Buffer> buffer;  // synchronize, fill
        Range range;         // fill
        uint8_t value = 0;   // fill
        Ref<Event> event;    // signal
        uint64_t eventValue = 0;
    };
    void record(Command command);
    // Runs on the queue's worker; returns an error text or "" on success.
    std::string execute();
    void finish(CommandBufferStatus status, std::string errorText);

    Ref<CommandQueue> mQueue; // the last reference may go on the worker: the queue then detaches it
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
