// Records compute dispatches into its command buffer.
#pragma once

#include "Metal/Buffer.h"
#include "Metal/ComputePipelineState.h"
#include "Metal/Kernel.h"
#include "Metal/Object.h"
#include "Metal/Types.h"

#include <cstdint>
#include <vector>

namespace MTL {

class CommandBuffer;

// Collects a pipeline and bindings that dispatches then use. It holds its command buffer by plain
// pointer, since the command buffer owns the encoder and a counted reference would form a cycle.
class ComputeCommandEncoder {
public:
    void setComputePipelineState(ComputePipelineState* state);
    void setBuffer(Buffer* buffer, uint64_t offset, uint32_t index);
    // Small constant data, copied at the call.
    void setBytes(const void* bytes, uint64_t length, uint32_t index);
    // Takes the grid in threads, whereas dispatchThreadgroups counts whole groups: 100 threads in
    // groups of 32 leave a last group of 4.
    void dispatchThreads(Size threadsPerGrid, Size threadsPerThreadgroup);
    void dispatchThreadgroups(Size threadgroupsPerGrid, Size threadsPerThreadgroup);
    void endEncoding();

private:
    friend class CommandBuffer;
    explicit ComputeCommandEncoder(CommandBuffer* owner) : mOwner(owner) {}
    CommandBuffer* mOwner;
    Ref<ComputePipelineState> mPipeline;
public:
    // One binding slot; isBytes tells whether bytes or buffer with offset applies.
    struct Binding {
        Ref<Buffer> buffer;
        uint64_t offset = 0;
        std::vector<uint8_t> bytes;
        bool isBytes = false;
    };

private:
    Binding mBindings[kMaxBufferBindings];
    bool mEnded = false;
};

} // namespace MTL
