/*
 * Gathers a pipeline and buffer bindings and snapshots them into one command per dispatch. The set
 * calls change only the encoder's own state, so bindings carry over to the next dispatch and later
 * changes leave recorded ones alone. The kernels run when the owning command buffer executes,
 * which needs endEncoding() first.
 */
#include "Metal/ComputeCommandEncoder.h"

#include "Metal/CommandBuffer.h"

#include <iterator>

namespace MTL {
namespace {

// Rounds up: 5 threads in groups of 2 make (5 + 1) / 2 = 3 groups. A zero group size yields 0
// instead of dividing by zero, and execute() then rejects the dispatch.
uint64_t groupsFor(uint64_t threads, uint64_t groupSize)
{
    return groupSize ? (threads + groupSize - 1) / groupSize : 0;
}

} // namespace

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
    // The bytes are copied, so the caller may reuse its memory as soon as this returns.
    mBindings[index] = Binding{{}, 0, std::vector<uint8_t>(p, p + length), true};
}

void ComputeCommandEncoder::dispatchThreads(Size threadsPerGrid, Size threadsPerThreadgroup)
{
    if (mEnded)
        return;
    // The true marks the dispatch non-uniform, so execute() trims the groups at the grid's edge.
    CommandBuffer::Command c{CommandBuffer::Command::Dispatch, mPipeline, {}, {}, threadsPerThreadgroup,
                             threadsPerGrid, true, {}, {}, 0, {}, 0};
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
    // The grid is a whole number of groups here, so every group runs at full size.
    const Size grid{threadgroupsPerGrid.width * threadsPerThreadgroup.width,
                    threadgroupsPerGrid.height * threadsPerThreadgroup.height,
                    threadgroupsPerGrid.depth * threadsPerThreadgroup.depth};
    CommandBuffer::Command c{CommandBuffer::Command::Dispatch, mPipeline, {}, threadgroupsPerGrid,
                             threadsPerThreadgroup, grid, false, {}, {}, 0, {}, 0};
    c.bindings.assign(std::begin(mBindings), std::end(mBindings));
    mOwner->record(std::move(c));
}

void ComputeCommandEncoder::endEncoding()
{
    mEnded = true;
}

} // namespace MTL
