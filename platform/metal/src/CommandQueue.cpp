#include "Metal/CommandQueue.h"

#include "Metal/Device.h"

#include <algorithm>
#include <cstring>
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

CommandBuffer::CommandBuffer(CommandQueue* queue) : mQueue(queue), mDevice(Ref<Device>::retained(queue->device()))
{
}

CommandBuffer::~CommandBuffer() = default;

ComputeCommandEncoder* CommandBuffer::computeCommandEncoder()
{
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

void CommandBuffer::commit()
{
    {
        std::lock_guard lock(mMutex);
        if (mStatus != CommandBufferStatus::NotEnqueued)
            return;
        mStatus = CommandBufferStatus::Committed;
    }
    mQueue->enqueue(this);
}

void CommandBuffer::waitUntilCompleted()
{
    std::unique_lock lock(mMutex);
    if (mStatus == CommandBufferStatus::NotEnqueued)
        return;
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

namespace {

uint64_t groupsFor(uint64_t threads, uint64_t groupSize)
{
    return groupSize ? (threads + groupSize - 1) / groupSize : 0;
}

} // namespace

std::string CommandBuffer::execute()
{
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
        // Threadgroups run in parallel on host threads, as a GPU runs them at once.
        auto runRange = [&](uint64_t from, uint64_t to) {
            KernelInvocation inv = base;
            for (uint64_t g = from; g < to; ++g) {
                const uint64_t x = g % c.groups.width, y = (g / c.groups.width) % c.groups.height,
                               z = g / (c.groups.width * c.groups.height);
                inv.threadgroupPosition = {x, y, z};
                inv.threadsPerThreadgroup = c.groupSize;
                if (c.nonUniform) {
                    inv.threadsPerThreadgroup.width = std::min(c.groupSize.width, c.gridThreads.width - x * c.groupSize.width);
                    inv.threadsPerThreadgroup.height =
                        std::min(c.groupSize.height, c.gridThreads.height - y * c.groupSize.height);
                    inv.threadsPerThreadgroup.depth = std::min(c.groupSize.depth, c.gridThreads.depth - z * c.groupSize.depth);
                }
                kernel(inv);
            }
        };
        const uint64_t workers = std::min<uint64_t>(std::max(1u, std::thread::hardware_concurrency()), total);
        if (workers <= 1) {
            runRange(0, total);
        } else {
            std::vector<std::thread> pool;
            for (uint64_t w = 0; w < workers; ++w)
                pool.emplace_back(runRange, total * w / workers, total * (w + 1) / workers);
            for (auto& t : pool)
                t.join();
        }
    }
    return {};
}

void ComputeCommandEncoder::setComputePipelineState(ComputePipelineState* state)
{
    mPipeline = Ref<ComputePipelineState>::retained(state);
}

void ComputeCommandEncoder::setBuffer(Buffer* buffer, uint64_t offset, uint32_t index)
{
    if (index >= kMaxBufferBindings)
        return;
    mBindings[index] = Binding{Ref<Buffer>::retained(buffer), offset, {}, false};
}

void ComputeCommandEncoder::setBytes(const void* bytes, uint64_t length, uint32_t index)
{
    if (index >= kMaxBufferBindings)
        return;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    mBindings[index] = Binding{{}, 0, std::vector<uint8_t>(p, p + length), true};
}

void ComputeCommandEncoder::dispatchThreads(Size threadsPerGrid, Size threadsPerThreadgroup)
{
    if (mEnded)
        return;
    CommandBuffer::Command c{CommandBuffer::Command::Dispatch, mPipeline, {}, {}, threadsPerThreadgroup,
                             threadsPerGrid, true, {}};
    c.groups = {groupsFor(threadsPerGrid.width, threadsPerThreadgroup.width),
                groupsFor(threadsPerGrid.height, threadsPerThreadgroup.height),
                groupsFor(threadsPerGrid.depth, threadsPerThreadgroup.depth)};
    c.bindings.assign(std::begin(mBindings), std::end(mBindings));
    mOwner->record(std::move(c));
}

void ComputeCommandEncoder::dispatchThreadgroups(Size threadgroupsPerGrid, Size threadsPerThreadgroup)
{
    if (mEnded)
        return;
    const Size grid{threadgroupsPerGrid.width * threadsPerThreadgroup.width,
                    threadgroupsPerGrid.height * threadsPerThreadgroup.height,
                    threadgroupsPerGrid.depth * threadsPerThreadgroup.depth};
    CommandBuffer::Command c{CommandBuffer::Command::Dispatch, mPipeline, {}, threadgroupsPerGrid,
                             threadsPerThreadgroup, grid, false, {}};
    c.bindings.assign(std::begin(mBindings), std::end(mBindings));
    mOwner->record(std::move(c));
}

void ComputeCommandEncoder::endEncoding()
{
    mEnded = true;
}

void BlitCommandEncoder::synchronizeResource(Buffer* buffer)
{
    if (mEnded || !buffer)
        return;
    CommandBuffer::Command c{CommandBuffer::Command::Synchronize, {}, {}, {}, {}, {}, false,
                             Ref<Buffer>::retained(buffer)};
    mOwner->record(std::move(c));
}

void BlitCommandEncoder::endEncoding()
{
    mEnded = true;
}

} // namespace MTL
