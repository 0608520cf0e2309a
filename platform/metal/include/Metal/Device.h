// A software GPU: buffers in host memory, compute on host threads.
#pragma once

#include "Metal/Object.h"
#include "Metal/Types.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace MTL {

class Buffer;
class CommandQueue;
class Event;
class ComputePipelineDescriptor;
class ComputePipelineState;
class Library;
class ThreadgroupPool;

struct DeviceProperties {
    std::string name = "Software GPU";
    std::vector<GPUFamily> families = {GPUFamily::Common1, GPUFamily::Common2, GPUFamily::Common3,
                                       GPUFamily::Apple4, GPUFamily::Mac2};
    uint32_t threadExecutionWidth = 32;
    uint32_t maxTotalThreadsPerThreadgroup = 1024;
    // False: a discrete GPU, whose callers keep managed buffers (a host and a GPU copy).
    bool unifiedMemory = true;
};

class Device : public Object {
public:
    // The default device supports Common 3 and Apple 4; create() makes one with other properties.
    static Device* createSystemDefaultDevice();
    static Device* create(const DeviceProperties& properties);

    uint64_t registryID() const { return mRegistryId; }
    const std::string& name() const { return mProperties.name; }
    bool supportsFamily(GPUFamily family) const;
    const DeviceProperties& properties() const { return mProperties; }
    bool hasUnifiedMemory() const { return mProperties.unifiedMemory; }

    CommandQueue* newCommandQueue();
    // Zero-filled buffer; null for length 0.
    Buffer* newBuffer(uint64_t length, StorageMode mode);
    Buffer* newBuffer(const void* bytes, uint64_t length, StorageMode mode);
    // The storage mode from the options (shared, managed, private); null for other modes.
    Buffer* newBuffer(uint64_t length, ResourceOptions options);
    Event* newEvent();
    // A library from its blob (see Library.h); the bytes are read in place and must outlive it.
    Library* newLibrary(const void* data, uint64_t size, Error** error);
    ComputePipelineState* newComputePipelineState(const ComputePipelineDescriptor* descriptor, Error** error);

    // Test statistic: pipeline states this device has built.
    uint64_t pipelineStatesBuilt() const { return mPipelinesBuilt.load(); }

private:
    friend class CommandBuffer;
    explicit Device(const DeviceProperties& properties);
    // Joins the threadgroup workers.
    ~Device() override;

    // The host threads dispatches run on, started on first use with one per CPU the process may run on;
    // throws when the system refuses a start, and the next use tries again.
    ThreadgroupPool& threadgroupPool();

    DeviceProperties mProperties;
    uint64_t mRegistryId;
    std::atomic<uint64_t> mPipelinesBuilt{0};
    std::once_flag mPoolOnce;
    std::unique_ptr<ThreadgroupPool> mPool; // set once, under mPoolOnce
};

} // namespace MTL
