#pragma once

#include "DalvLib/Transform/DecoderTransform/DecoderAbstractionBase.h"
#include "DalvLib/Transform/DecoderTransform/DecoderFactoryBase.h"

#include <string>
#include <string_view>

// The Vrx decoder transform: Vrx-compressed raw frames in, uncompressed raw frames out. The factory
// describes the output, the abstraction lists the platforms whose instance creators are registered
// and makes instances through the custom transform registry. Neither locks: the chain changes them
// under its configuration mutex.
namespace DalvLib::Sdk::VrxDecoder {

// "49988590-1452-11eb-adc1-0242ac120001", built once.
const UlvoImageSdk::Types::UUID& transformId();

// A new factory (count 1).
UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformFactory> makeFactory();

// The SDK text of the uncompressed coding with the bit layout of a Vrx coding's text. Throws
// ErrorValue INVALID_VALUE for a coding that is not Vrx.
std::string toUncompressedEssenceCoding(std::string_view coding);

// The output becomes a copy of the input with 16-bit unpacked samples of the uncompressed coding.
// setInput throws (ErrorValue or the SDK's Result) and keeps the previous state when the input is no Vrx.
class VrxDecoderFactory final : public DecoderFactoryBase {
public:
    VrxDecoderFactory();

protected:
    UlvoImageSdk::SharedPtr<Element> copyInput(const Element& input) const override;
    void describeOutput(const Element& input, Element& output) const override;
    UlvoImageSdk::Transform::ITransformAbstraction* newAbstraction(const ConstElementPtr& input) const override;
};

class VrxDecoderAbstraction final : public DecoderAbstractionBase {
public:
    // The platforms CPU, Cuda, Metal in this order, each when a creator is registered for it.
    explicit VrxDecoderAbstraction(VrxDecoderFactory::ConstElementPtr metadata);

    bool acceptsInputFrom(const UlvoImageSdk::Types::UUID& inputPlatform,
                          const UlvoImageSdk::Types::UUID& processingPlatform) const override;
    // An instance of the processing platform from the registry; a creator's ErrorValue becomes a
    // failed Result with its message.
    UlvoImageSdk::Result createInstance(const UlvoImageSdk::Types::UUID& inputPlatform,
                                        const UlvoImageSdk::Types::UUID& processingPlatform,
                                        const UlvoImageSdk::Types::UUID& outputPlatform, std::uint64_t clipDuration,
                                        UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformInstance>& instance)
        override;
};

} // namespace DalvLib::Sdk::VrxDecoder
