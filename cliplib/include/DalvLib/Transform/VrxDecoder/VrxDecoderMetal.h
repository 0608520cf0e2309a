#pragma once

#include "DalvLib/Transform/VrxDecoder/CustomTransformInstance.h"
#include "DalvLib/Transform/VrxDecoder/ParameterBuffer.h"

#include <UlvoImageSdk/Metadata.h>

#include <cstdint>
#include <memory>

namespace MTL {
class CommandBuffer;
class CommandQueue;
class Event;
} // namespace MTL

namespace DalvLib::Sdk::VrxDecoder {

// Decodes Vrx frames on a Metal queue: the coded frame stays in host memory, the codec encodes its
// compute work on the queue and push returns at once with a sample whose future reports the end of
// the work. 16 bits a sample. push is called by one thread at a time; the futures may be waited for
// and destroyed on any thread.
class VrxDecoderMetal final : public CustomTransformInstance {
public:
    // Throws ErrorValue INVALID_VALUE for a coding that is not Vrx.
    explicit VrxDecoderMetal(const UlvoImageSdk::Metadata::IMetaElement& descriptor);

    UlvoImageSdk::Types::UUID processingPlatform() const override;
    std::uint32_t outputType() const;
    // Shared with the buffers handed out: it lives until the last of them is back.
    const std::shared_ptr<ParameterBufferCache>& parameterBuffers() const;

    // queue must be a Metal queue provider, the input in host memory with a Metal buffer handle. A
    // frame whose own size differs from the descriptor's stored size is refused (code 1) before any
    // allocation.
    UlvoImageSdk::Result push(UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::IAsyncSample> input,
                              UlvoImageSdk::Platform::ICommandQueue* queue,
                              UlvoImageSdk::Platform::IMemoryAllocator* outputAllocator,
                              UlvoImageSdk::Platform::IMemoryAllocator* renderAllocator,
                              UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::IAsyncSample>& output) override;

private:
    ~VrxDecoderMetal() override;

    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

// The end of one frame's GPU work: a marker command buffer committed after the codec's work signals
// an event; command buffers of a queue run in commit order. Keeps the frame's blocks and parameter
// buffer until the work has ended: destruction waits for it.
class VrxMetalFuture final : public UlvoImageSdk::Platform::ITaskFuture {
public:
    // Makes the marker on queue; commit() commits it after the codec's work. Throws std::bad_alloc.
    VrxMetalFuture(UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock> input,
                   UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock> output,
                   std::shared_ptr<ParameterBuffer> parameterBuffer, MTL::CommandQueue& queue);
    void commit();
    VrxMetalFuture(const VrxMetalFuture&) = delete;
    VrxMetalFuture& operator=(const VrxMetalFuture&) = delete;

    void release() override;
    UlvoImageSdk::Types::UUID interfaceId() const override;
    // 0 enqueued, 1 committed or scheduled, 2 completed, 4 failed or never committed.
    std::uint32_t status() const override;
    // The command buffer's error when it failed, else success.
    UlvoImageSdk::Result result() const override;
    std::uint32_t wait() override;

private:
    ~VrxMetalFuture() override;

    UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock> mInput;
    UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock> mOutput;
    std::shared_ptr<ParameterBuffer> mParameterBuffer;
    MTL::CommandBuffer* mCommandBuffer = nullptr; // retained
    MTL::Event* mEvent = nullptr;                 // retained
};

} // namespace DalvLib::Sdk::VrxDecoder
