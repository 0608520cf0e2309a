/*
 * Creates the objects of the Metal layer and owns the thread pool its compute dispatches share.
 * The new and create methods hand the caller a reference to release. A refused buffer, library or
 * pipeline comes back as null, and the methods taking an error pointer also write a new Error
 * through it when it is set.
 */
#include "Metal/Device.h"

#include "Metal/Buffer.h"
#include "Metal/CommandQueue.h"
#include "Metal/Event.h"
#include "Metal/ComputePipelineDescriptor.h"
#include "Metal/ComputePipelineState.h"
#include "Metal/Library.h"
#include "ThreadgroupPool.h"

#include <DalvCpus/AvailableCpus.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace MTL {
namespace {

// Atomic, so devices created on different threads still get distinct ids.
std::atomic<uint64_t> gNextRegistryId{0x100000001ull};

void setError(Error** error, ErrorCode code, const std::string& text)
{
    if (error)
        *error = new Error(code, text);
}

} // namespace

Device::Device(const DeviceProperties& properties)
    : mProperties(properties), mRegistryId(gNextRegistryId.fetch_add(1))
{
}

Device::~Device() = default;

ThreadgroupPool& Device::threadgroupPool()
{
    // The pool starts on first use, and call_once keeps queues that dispatch together from
    // building two. If the constructor throws, the flag stays unset and the next dispatch tries
    // again.
    std::call_once(mPoolOnce, [this] { mPool = std::make_unique<ThreadgroupPool>(DalvCpus::availableCpus()); });
    return *mPool;
}

Device* Device::createSystemDefaultDevice()
{
    return new Device(DeviceProperties{});
}

Device* Device::create(const DeviceProperties& properties)
{
    return new Device(properties);
}

bool Device::supportsFamily(GPUFamily family) const
{
    return std::find(mProperties.families.begin(), mProperties.families.end(), family) != mProperties.families.end();
}

CommandQueue* Device::newCommandQueue()
{
    return new CommandQueue(this);
}

Buffer* Device::newBuffer(uint64_t length, StorageMode mode)
{
    if (length == 0)
        return nullptr;
    try {
        // A failed allocation becomes a null result, as a zero length does.
        return new Buffer(this, length, mode);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

Buffer* Device::newBuffer(const void* bytes, uint64_t length, StorageMode mode)
{
    Buffer* buffer = newBuffer(length, mode);
    if (buffer && bytes) {
        std::memcpy(buffer->gpuContents(), bytes, length);
        // Private buffers have no host pointer and shared ones use one storage for both, so only
        // managed buffers need the second copy.
        if (void* host = buffer->contents(); host && host != buffer->gpuContents())
            std::memcpy(host, bytes, length);
    }
    return buffer;
}

Buffer* Device::newBuffer(uint64_t length, ResourceOptions options)
{
    // Only bits 4 to 7 count and other option bits are ignored. 0x10 selects managed, while 0x30
    // names no mode and gives null.
    switch (options & 0xF0) {
    case ResourceStorageModeShared: return newBuffer(length, StorageMode::Shared);
    case ResourceStorageModeManaged: return newBuffer(length, StorageMode::Managed);
    case ResourceStorageModePrivate: return newBuffer(length, StorageMode::Private);
    default: return nullptr;
    }
}

Event* Device::newEvent()
{
    return new Event(this);
}

Library* Device::newLibrary(const void* data, uint64_t size, Error** error)
{
    return Library::create(data, size, error);
}

ComputePipelineState* Device::newComputePipelineState(const ComputePipelineDescriptor* descriptor, Error** error)
{
    if (!descriptor || !descriptor->computeFunction()) {
        setError(error, ErrorCode::InvalidData, "compute pipeline descriptor has no function");
        return nullptr;
    }
    auto* state = new ComputePipelineState();
    // The state holds its own reference, so the caller may release function and descriptor after
    // this call.
    state->mFunction = Ref<Function>::retained(descriptor->computeFunction());
    state->mWidth = mProperties.threadExecutionWidth;
    state->mMaxThreads = mProperties.maxTotalThreadsPerThreadgroup;
    for (uint32_t i = 0; i < kMaxBufferBindings; ++i) {
        const PipelineBufferDescriptor* b = const_cast<ComputePipelineDescriptor*>(descriptor)->buffers()->object(i);
        // Copied slot by slot, so later changes to the descriptor do not reach this state.
        state->mImmutable[i] = b->mutability() == Mutability::Immutable;
    }
    mPipelinesBuilt.fetch_add(1);
    return state;
}

} // namespace MTL
