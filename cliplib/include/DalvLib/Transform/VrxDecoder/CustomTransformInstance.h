#pragma once

#include <UlvoImageSdk/Transform.h>

namespace DalvLib::Sdk {

// The interface id of plain SDK objects, "fffa5b46-3f06-4411-b4de-73e24992917a".
const UlvoImageSdk::Types::UUID& defaultInterfaceId();

// What the library's own transform instances answer besides push: CPU input, intra-frame, output
// from the output allocator, no precharge futures. Made with new; release() deletes.
class CustomTransformInstance : public UlvoImageSdk::Transform::ITransformInstance {
public:
    void release() override;
    UlvoImageSdk::Types::UUID interfaceId() const override;
    UlvoImageSdk::Types::UUID inputPlatform() const override;
    // The CPU; an instance on another platform answers its own.
    UlvoImageSdk::Types::UUID processingPlatform() const override;
    UlvoImageSdk::Types::UUID outputPlatform() const override;
    std::uint32_t latencyFrames() const override;
    bool acceptsHostInput() const override;
    bool acceptsRateChanges() const override;
    bool acceptsRandomAccess() const override;
    UlvoImageSdk::Result flush() override;
    bool isDeterministic() const override;
    std::uint64_t workingMemoryBytes() const override;
    std::uint64_t outputBufferSize() const override;
    bool hasPrechargeFutures() const override;
    std::uint32_t pendingOutputs() const override;
    std::uint32_t droppedInputs() const override;
    // An iterator that is at its end at once: no frame needs another one.
    UlvoImageSdk::Result referencedSamples(std::uint64_t frameNumber, std::uint32_t count,
                                           UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::IReferencedSamplesIterator>&
                                               iterator) override;
    // Empties futures; code 10.
    UlvoImageSdk::Result takePrechargeFutures(UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::ITaskFuture>& futures) override;
    std::uint32_t allocatorUse() const override;

protected:
    ~CustomTransformInstance() override = default;
};

} // namespace DalvLib::Sdk
