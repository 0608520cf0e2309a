// What a compute pipeline is built from: its function and how its buffers are used.
#pragma once

#include "Metal/Function.h"
#include "Metal/Kernel.h"
#include "Metal/Object.h"
#include "Metal/Types.h"

namespace MTL {

class PipelineBufferDescriptor {
public:
    void setMutability(Mutability m) { mMutability = m; }
    Mutability mutability() const { return mMutability; }

private:
    Mutability mMutability = Mutability::Default;
};

// One descriptor per buffer binding index, stored inline, so pointers from object() stay valid
// only as long as the array itself.
class PipelineBufferDescriptorArray {
public:
    // Returns null from index 31 on, so callers with an unchecked index must test the result.
    PipelineBufferDescriptor* object(uint32_t index) { return index < kMaxBufferBindings ? &mItems[index] : nullptr; }

private:
    PipelineBufferDescriptor mItems[kMaxBufferBindings];
};

class ComputePipelineDescriptor : public Object {
public:
    // Takes its own reference, so the caller may release the function afterwards. Setting another
    // function releases the previous one, and null clears it.
    void setComputeFunction(Function* function) { mFunction = Ref<Function>::retained(function); }
    Function* computeFunction() const { return mFunction.get(); }
    void setThreadGroupSizeIsMultipleOfThreadExecutionWidth(bool v) { mMultipleOfWidth = v; }
    bool threadGroupSizeIsMultipleOfThreadExecutionWidth() const { return mMultipleOfWidth; }
    PipelineBufferDescriptorArray* buffers() { return &mBuffers; }
    const PipelineBufferDescriptorArray* buffers() const { return &mBuffers; }

private:
    Ref<Function> mFunction;
    bool mMultipleOfWidth = false;
    PipelineBufferDescriptorArray mBuffers;
};

} // namespace MTL
