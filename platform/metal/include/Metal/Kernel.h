// Compute kernels are C++ functions registered by library and name. A kernel is called once per
// threadgroup and runs that group's threads itself (lanes of one SIMD group), so lanes can
// exchange values as shuffles do.
#pragma once

#include "Metal/Types.h"

#include <cstdint>
#include <string>

namespace MTL {

class FunctionConstantValues;

struct BoundBuffer {
    uint8_t* data = nullptr; // GPU view, from the bound offset on
    uint64_t length = 0;     // bytes from the bound offset to the buffer's end
};

constexpr uint32_t kMaxBufferBindings = 31;

struct KernelInvocation {
    BoundBuffer buffers[kMaxBufferBindings];
    const FunctionConstantValues* constants = nullptr;
    Size threadgroupPosition;      // in threadgroups
    Size threadsPerThreadgroup;    // this group's threads (smaller at the grid's edge for dispatchThreads)
    Size threadsPerThreadgroupFull; // as dispatched
    Size gridThreads;               // threads in the whole grid (dispatchThreadgroups: groups x group size)
};

using KernelFunction = void (*)(const KernelInvocation& invocation);

// Registers the code of a kernel that library blobs of `library` may name. Idempotent.
void registerKernel(const std::string& library, const std::string& name, KernelFunction function);
KernelFunction findKernel(const std::string& library, const std::string& name);

} // namespace MTL
