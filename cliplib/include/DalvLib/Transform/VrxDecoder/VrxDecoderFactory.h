#pragma once

#include <UlvoImageSdk/Transform.h>

#include <string>
#include <string_view>
#include <vector>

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

class VrxDecoderFactory final : public UlvoImageSdk::Transform::ITransformFactory {
public:
    using Element = UlvoImageSdk::Metadata::IMetaElement;
    using ConstElementPtr = UlvoImageSdk::SharedPtr<const Element>;

    void release() override;
    UlvoImageSdk::Types::UUID interfaceId() const override;
    const Element* input() const override;
    const UlvoImageSdk::Metadata::Reflect::IMetaDescriptor* inputMetaDescriptor() const override;
    // The output becomes a copy of the input with 16-bit unpacked samples of the uncompressed coding.
    // Throws (ErrorValue or the SDK's Result) and keeps the previous state when the input is no Vrx.
    UlvoImageSdk::Result setInput(ConstElementPtr input) override;
    const Element* parameters() const override;
    const UlvoImageSdk::Metadata::Reflect::IMetaDescriptor* parametersMetaDescriptor() const override;
    UlvoImageSdk::Result setParameters(ConstElementPtr parameters) override;
    UlvoImageSdk::Result ready() const override;
    std::uint32_t outputCapabilityCount() const override;
    UlvoImageSdk::Result outputCapability(std::uint32_t index, ConstElementPtr& capability) const override;
    // capability must be the very element outputCapability gave.
    UlvoImageSdk::Result createAbstraction(const Element* capability,
                                           UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformAbstraction>&
                                               abstraction) override;
    UlvoImageSdk::Result createAbstractionSequence(
        const Element* capability,
        UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformAbstractionSequence>& sequence) override;

private:
    ConstElementPtr mInput;
    UlvoImageSdk::SharedPtr<Element> mOutputCapability;
};

class VrxDecoderAbstraction final : public UlvoImageSdk::Transform::ITransformAbstraction {
public:
    // The platforms CPU, Cuda, Metal in this order, each when a creator is registered for it.
    explicit VrxDecoderAbstraction(VrxDecoderFactory::ConstElementPtr metadata);

    void release() override;
    UlvoImageSdk::Types::UUID interfaceId() const override;
    UlvoImageSdk::Types::UUID transformId() const override;
    const char* displayName() const override;
    bool isTemporal() const override;
    std::uint32_t supportedPlatformCount() const override;
    // Throws ErrorValue INVALID_ARGUMENT past the end.
    UlvoImageSdk::Types::UUID supportedPlatform(std::uint32_t index) const override;
    bool isPlatformSupported(const UlvoImageSdk::Types::UUID& platform) const override;
    bool acceptsInputFrom(const UlvoImageSdk::Types::UUID& inputPlatform,
                          const UlvoImageSdk::Types::UUID& processingPlatform) const override;
    std::uint32_t interfaceRevision() const override;
    // An instance of the processing platform from the registry; a creator's ErrorValue becomes a
    // failed Result with its message.
    UlvoImageSdk::Result createInstance(const UlvoImageSdk::Types::UUID& inputPlatform,
                                        const UlvoImageSdk::Types::UUID& processingPlatform,
                                        const UlvoImageSdk::Types::UUID& outputPlatform, std::uint64_t clipDuration,
                                        UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformInstance>& instance)
        override;
    const void* cpuDecompressor() const override;
    void createCpuDecompressor() override;
    const void* gpuDecompressor() const override;
    void createGpuDecompressor() override;

private:
    VrxDecoderFactory::ConstElementPtr mMetadata;
    std::vector<UlvoImageSdk::Types::UUID> mSupportedPlatforms;
};

// A sequence of the one Vrx transform and the metadata it produces.
class PseudoTransformAbstractionSequence final : public UlvoImageSdk::Transform::ITransformAbstractionSequence {
public:
    PseudoTransformAbstractionSequence(UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformAbstraction> abstraction,
                                       VrxDecoderFactory::ConstElementPtr output);

    void release() override;
    UlvoImageSdk::Types::UUID interfaceId() const override;
    std::uint32_t transformCount() const override;
    UlvoImageSdk::Result transform(std::uint32_t index,
                                   UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformAbstraction>& abstraction,
                                   VrxDecoderFactory::ConstElementPtr& output) const override;

private:
    UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformAbstraction> mAbstraction;
    VrxDecoderFactory::ConstElementPtr mOutput;
};

} // namespace DalvLib::Sdk::VrxDecoder
