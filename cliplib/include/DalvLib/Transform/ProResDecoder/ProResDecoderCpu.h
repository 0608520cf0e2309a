#pragma once

#include "DalvLib/Transform/VrxDecoder/CustomTransformInstance.h"

#include <UlvoImageSdk/Metadata.h>

#include <memory>

namespace DalvLib::Sdk::ProResDecoder {

// Decodes one ProRes frame per push on the CPU through the platform decoder into 'y416' pixels
// (A, Y', Cb, Cr, 16 bits each) at the platform's row length, given to the next transform as the
// output's pitch. One thread at a time.
class ProResDecoderCpu final : public CustomTransformInstance {
public:
    // descriptor: the picture track descriptor of the clip, with its video codec text. Throws
    // ErrorValue INVALID_VALUE "Unexpected video codec value" for a codec that is not ProRes, and
    // the property readers' errors for a missing codec or size.
    explicit ProResDecoderCpu(const UlvoImageSdk::Metadata::IMetaElement& descriptor);

    // The decoder's errors are thrown as ErrorValue; an allocator's failure is returned.
    UlvoImageSdk::Result push(UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::IAsyncSample> input,
                              UlvoImageSdk::Platform::ICommandQueue* queue,
                              UlvoImageSdk::Platform::IMemoryAllocator* outputAllocator,
                              UlvoImageSdk::Platform::IMemoryAllocator* renderAllocator,
                              UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::IAsyncSample>& output) override;

private:
    ~ProResDecoderCpu() override;

    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace DalvLib::Sdk::ProResDecoder
