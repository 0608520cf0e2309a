// A built compute pipeline with the device's thread limits.
#pragma once

#include "Metal/Function.h"
#include "Metal/Kernel.h"
#include "Metal/Object.h"

#include <cstdint>

namespace MTL {

class Device;

// Has no setters: the constructor is private and Device, as a friend, fills in the fields.
class ComputePipelineState : public Object {
public:
    uint32_t threadExecutionWidth() const { return mWidth; }
    uint32_t maxTotalThreadsPerThreadgroup() const { return mMaxThreads; }
    Function* function() const { return mFunction.get(); }
    // An index beyond the binding table yields false instead of reading past the array.
    bool bufferImmutable(uint32_t index) const { return index < kMaxBufferBindings && mImmutable[index]; }

private:
    friend class Device;
    ComputePipelineState() = default;
    // Keeps the function alive for as long as the pipeline state exists.
    Ref<Function> mFunction;
    uint32_t mWidth = 32;
    uint32_t mMaxThreads = 1024;
    bool mImmutable[kMaxBufferBindings] = {};
};

} // namespace MTL
