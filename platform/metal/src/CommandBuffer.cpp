/*
 * Collects encoded commands, hands itself to its queue once, and replays the commands in recorded
 * order on the queue's worker. Encoders append through record() while the caller encodes; commit()
 * passes the buffer on, and the worker then calls execute() and finish(). Status, error, handlers
 * and the finished flag are shared between caller and worker under mMutex. The command list has no
 * lock, so encoding must be over before commit().
 */
#include "Metal/CommandBuffer.h"

#include "Metal/CommandQueue.h"
#include "Metal/Device.h"
#include "ThreadgroupPool.h"

#include <algorithm>
#include <cstring>

namespace MTL {

CommandBuffer::CommandBuffer(CommandQueue* queue)
    : mQueue(Ref<CommandQueue>::retained(queue)), mDevice(Ref<Device>::retained(queue->device()))
{
}

CommandBuffer::~CommandBuffer() = default;

ComputeCommandEncoder* CommandBuffer::computeCommandEncoder()
{
    // The command buffer owns the encoder. The unique_ptr keeps its address stable while the
    // vector grows, and the returned pointer must not be used once the command buffer is gone.
    mComputeEncoders.push_back(std::unique_ptr<ComputeCommandEncoder>(new ComputeCommandEncoder(this)));
    return mComputeEncoders.back().get();
}

BlitCommandEncoder* CommandBuffer::blitCommandEncoder()
{
    mBlitEncoders.push_back(std::unique_ptr<BlitCommandEncoder>(new BlitCommandEncoder(this)));
    return mBlitEncoders.back().get();
}

void CommandBuffer::addCompletedHandler(Handler handler)
{
    std::lock_guard lock(mMutex);
    mHandlers.push_back(std::move(handler));
}

void CommandBuffer::encodeSignalEvent(Event* event, uint64_t value)
{
    if (!event)
        return;
    Command c{Command::Signal, {}, {}, {}, {}, {}, false, {}, {}, 0, Ref<Event>::retained(event), value};
    record(std::move(c));
}

void CommandBuffer::commit()
{
    {
        std::lock_guard lock(mMutex);
        // A second commit() returns here, so the queue gets the same commands only once.
        if (mStatus != CommandBufferStatus::NotEnqueued)
            return;
        mStatus = CommandBufferStatus::Committed;
    }
    // Queued only after the status is set; the other way round, Committed could overwrite the
    // worker's Scheduled.
    mQueue->enqueue(this);
}

void CommandBuffer::waitUntilCompleted()
{
    std::unique_lock lock(mMutex);
    // Nothing would wake a wait on a buffer that was not committed, so it returns at once.
    if (mStatus == CommandBufferStatus::NotEnqueued)
        return;
    // Waits for mFinished, not for a final mStatus, which is already visible while the handlers
    // still run.
    mDone.wait(lock, [this] { return mFinished; });
}

CommandBufferStatus CommandBuffer::status() const
{
    std::lock_guard lock(mMutex);
    return mStatus;
}

Error* CommandBuffer::error() const
{
    std::lock_guard lock(mMutex);
    // A borrowed pointer owned by this command buffer; null unless it failed.
    return mError.get();
}

void CommandBuffer::record(Command command)
{
    mCommands.push_back(std::move(command));
}

void CommandBuffer::finish(CommandBufferStatus status, std::string errorText)
{
    std::vector<Handler> handlers;
    {
        std::lock_guard lock(mMutex);
        if (status == CommandBufferStatus::Error)
            mError = Ref<Error>::adopt(new Error(ErrorCode::CommandBufferFailed, std::move(errorText)));
        mStatus = status;
        // Moved out so that the handlers run without mMutex: a handler calling status() or error()
        // would otherwise lock it twice.
        handlers = std::move(mHandlers);
    }
    // Handlers see the final status; waiters return after the handlers ran.
    for (Handler& h : handlers)
        h(this);
    {
        std::lock_guard lock(mMutex);
        mFinished = true;
    }
    mDone.notify_all();
}

std::string CommandBuffer::execute()
{
    // Both encoder checks come before the first command, so an encoder left open fails the buffer
    // with no partial effects.
    for (const auto& e : mComputeEncoders) {
        if (!e->mEnded)
            return "a compute encoder was not ended";
    }
    for (const auto& e : mBlitEncoders) {
        if (!e->mEnded)
            return "a blit encoder was not ended";
    }
    for (Command& c : mCommands) {
        if (c.kind == Command::Synchronize) {
            c.buffer->synchronizeToHost();
            continue;
        }
        if (c.kind == Command::Signal) {
            c.event->signal(c.eventValue);
            continue;
        }
        if (c.kind == Command::Fill) {
            const uint64_t length = c.buffer->length();
            // Clips without adding location and length, which could overflow. In a 16-byte buffer
            // the range {10, 100} fills min(100, 16 - 10) = 6 bytes; a start at or past the end
            // fills none.
            if (c.range.location < length)
                std::memset(c.buffer->gpuContents() + c.range.location, c.value,
                            std::min(c.range.length, length - c.range.location));
            continue;
        }
        if (!c.pipeline)
            return "dispatch without a compute pipeline";
        const uint64_t perGroup = c.groupSize.width * c.groupSize.height * c.groupSize.depth;
        if (perGroup == 0 || perGroup > c.pipeline->maxTotalThreadsPerThreadgroup())
            return "threadgroup size outside the pipeline's limit";
        KernelInvocation base;
        for (uint32_t i = 0; i < kMaxBufferBindings; ++i) {
            ComputeCommandEncoder::Binding& b = c.bindings[i];
            if (b.isBytes) {
                base.buffers[i] = {b.bytes.data(), b.bytes.size()};
            } else if (b.buffer) {
                // An offset equal to the length passes and binds zero bytes; a larger one would
                // wrap the subtraction below.
                if (b.offset > b.buffer->length())
                    return "buffer offset beyond the buffer at index " + std::to_string(i);
                base.buffers[i] = {b.buffer->gpuContents() + b.offset, b.buffer->length() - b.offset};
            }
        }
        base.constants = c.pipeline->function()->constants();
        base.threadsPerThreadgroupFull = c.groupSize;
        base.gridThreads = c.gridThreads;
        const KernelFunction kernel = c.pipeline->function()->kernel();
        const uint64_t total = c.groups.width * c.groups.height * c.groups.depth;
        // Threadgroups run in parallel on the device's host threads, as a GPU runs them at once.
        auto runRange = [&](uint64_t from, uint64_t to) {
            // Each range works on its own copy, since the loop writes position and size while
            // other threads run their ranges.
            KernelInvocation inv = base;
            for (uint64_t g = from; g < to; ++g) {
                // Width runs fastest: with 3 x 4 x 1 groups, g = 7 gives x = 1, y = 2, z = 0.
                const uint64_t x = g % c.groups.width, y = (g / c.groups.width) % c.groups.height,
                               z = g / (c.groups.width * c.groups.height);
                inv.threadgroupPosition = {x, y, z};
                inv.threadsPerThreadgroup = c.groupSize;
                if (c.nonUniform) {
                    // Edge groups shrink to what is left of the grid: 5 threads in groups of 2
                    // leave min(2, 5 - 2 * 2) = 1 for x = 2.
                    inv.threadsPerThreadgroup.width = std::min(c.groupSize.width, c.gridThreads.width - x * c.groupSize.width);
                    inv.threadsPerThreadgroup.height =
                        std::min(c.groupSize.height, c.gridThreads.height - y * c.groupSize.height);
                    inv.threadsPerThreadgroup.depth = std::min(c.groupSize.depth, c.gridThreads.depth - z * c.groupSize.depth);
                }
                kernel(inv);
            }
        };
        // A single threadgroup runs right here, so small dispatches neither start nor wake the
        // pool.
        if (total <= 1) {
            runRange(0, total);
        } else {
            // run() returns only when no range is running, so passing the address of the local
            // runRange is valid.
            mDevice->threadgroupPool().run(
                total,
                [](void* context, uint64_t from, uint64_t to) { (*static_cast<decltype(runRange)*>(context))(from, to); },
                &runRange);
        }
    }
    return {};
}

} // namespace MTL
