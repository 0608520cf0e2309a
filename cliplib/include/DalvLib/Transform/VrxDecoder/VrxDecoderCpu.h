#pragma once

#include "DalvLib/Transform/VrxDecoder/CustomTransformInstance.h"

#include <UlvoImageSdk/Metadata.h>
#include <UlvoImageSdk/Threading.h>

#include <cstdint>
#include <memory>

struct tarsel_vrx_decode_ctx;

namespace DalvLib::Sdk::VrxDecoder {

// Decodes one Vrx frame per push on the CPU: two slices per thread of the CPU queue's task executor
// (or of an executor of its own for any other queue), push returning when every slice is done. One
// thread at a time. The render chain's instance (registered for the CPU platform) writes 16 bits a
// sample; the raw writer keeps the packed 12/13-bit layout.
class VrxDecoderCpu final : public CustomTransformInstance {
public:
    // descriptor: the picture track descriptor of the coded frames. Throws ErrorValue for a coding
    // that is not Vrx or a size the codec cannot pack.
    VrxDecoderCpu(const UlvoImageSdk::Metadata::IMetaElement& descriptor, bool keepPacked);

    // Bytes of one decoded image of the descriptor's stored size.
    std::uint64_t outputBufferSize() const override;
    // The codec image type written: 0 to 2 packed, 3 to 5 16 bits a sample.
    std::uint32_t outputType() const;

    // A frame whose own size differs from the descriptor's stored size is refused (code 1) before
    // any allocation.
    UlvoImageSdk::Result push(UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::IAsyncSample> input,
                              UlvoImageSdk::Platform::ICommandQueue* queue,
                              UlvoImageSdk::Platform::IMemoryAllocator* outputAllocator,
                              UlvoImageSdk::Platform::IMemoryAllocator* renderAllocator,
                              UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::IAsyncSample>& output) override;

private:
    ~VrxDecoderCpu() override;

    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

// One slice of one frame. Owns neither the context nor the block: push keeps both alive until the
// task has ended.
class VrxThread final : public UlvoImageSdk::Threading::IHostAsyncTask {
public:
    VrxThread(const tarsel_vrx_decode_ctx* context, UlvoImageSdk::Platform::IMemoryBlock* output, std::uint32_t jobNumber)
        : mContext(context), mOutput(output), mJobNumber(jobNumber)
    {
    }

    void release() override;
    UlvoImageSdk::Types::UUID interfaceId() const override;
    std::uint32_t schedulingHint() const override;
    UlvoImageSdk::Result run() override;
    std::uint32_t jobNumber() const { return mJobNumber; }

private:
    const tarsel_vrx_decode_ctx* mContext;
    UlvoImageSdk::Platform::IMemoryBlock* mOutput;
    std::uint32_t mJobNumber;
};

} // namespace DalvLib::Sdk::VrxDecoder
