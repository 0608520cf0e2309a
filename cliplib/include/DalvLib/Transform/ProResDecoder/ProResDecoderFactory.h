#pragma once

#include "DalvLib/Transform/DecoderTransform/DecoderAbstractionBase.h"
#include "DalvLib/Transform/DecoderTransform/DecoderFactoryBase.h"

// The ProRes decoder transform: ProRes frames in, interleaved 16-bit Y'CbCr with alpha out, on the
// CPU through the platform decoder. Same shape as the Vrx decoder transform; neither the factory nor
// the abstraction locks: the chain changes them under its configuration mutex.
namespace DalvLib::Sdk::ProResDecoder {

// "d7241a79-3843-4301-a24f-51545c682672", built once.
const UlvoImageSdk::Types::UUID& transformId();

// A new factory (count 1).
UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformFactory> makeFactory();

// The output becomes an uncompressed picture track descriptor of the input's properties with the
// pixel format aycbcr/ushort/interleaved and without the video codec.
class ProResDecoderFactory final : public DecoderFactoryBase {
public:
    ProResDecoderFactory();

protected:
    UlvoImageSdk::SharedPtr<Element> copyInput(const Element& input) const override;
    void describeOutput(const Element& input, Element& output) const override;
    UlvoImageSdk::Transform::ITransformAbstraction* newAbstraction(const ConstElementPtr& input) const override;
};

class ProResDecoderAbstraction final : public DecoderAbstractionBase {
public:
    // The CPU platform when a creator is registered for it.
    explicit ProResDecoderAbstraction(ProResDecoderFactory::ConstElementPtr metadata);

    bool acceptsInputFrom(const UlvoImageSdk::Types::UUID& inputPlatform,
                          const UlvoImageSdk::Types::UUID& processingPlatform) const override;
    // A CPU instance from the registry; a creator's error becomes a failed Result with its message.
    UlvoImageSdk::Result createInstance(const UlvoImageSdk::Types::UUID& inputPlatform,
                                        const UlvoImageSdk::Types::UUID& processingPlatform,
                                        const UlvoImageSdk::Types::UUID& outputPlatform, std::uint64_t clipDuration,
                                        UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformInstance>& instance)
        override;
};

} // namespace DalvLib::Sdk::ProResDecoder
