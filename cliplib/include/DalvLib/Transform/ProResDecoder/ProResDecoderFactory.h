#pragma once

#include <UlvoImageSdk/Transform.h>

#include <vector>

// The ProRes decoder transform: ProRes frames in, interleaved 16-bit Y'CbCr with alpha out, on the
// CPU through the platform decoder. Same shape as the Vrx decoder transform; neither the factory nor
// the abstraction locks: the chain changes them under its configuration mutex.
namespace DalvLib::Sdk::ProResDecoder {

// "d7241a79-3843-4301-a24f-51545c682672", built once.
const UlvoImageSdk::Types::UUID& transformId();

// A new factory (count 1).
UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformFactory> makeFactory();

class ProResDecoderFactory final : public UlvoImageSdk::Transform::ITransformFactory {
public:
    using Element = UlvoImageSdk::Metadata::IMetaElement;
    using ConstElementPtr = UlvoImageSdk::SharedPtr<const Element>;

    void release() override;
    UlvoImageSdk::Types::UUID interfaceId() const override;
    const Element* input() const override;
    const UlvoImageSdk::Metadata::Reflect::IMetaDescriptor* inputMetaDescriptor() const override;
    // The output becomes an uncompressed picture track descriptor of the input's properties with the
    // pixel format aycbcr/ushort/interleaved and without the video codec.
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

class ProResDecoderAbstraction final : public UlvoImageSdk::Transform::ITransformAbstraction {
public:
    // The CPU platform when a creator is registered for it.
    explicit ProResDecoderAbstraction(ProResDecoderFactory::ConstElementPtr metadata);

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
    // A CPU instance from the registry; a creator's error becomes a failed Result with its message.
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
    ProResDecoderFactory::ConstElementPtr mMetadata;
    std::vector<UlvoImageSdk::Types::UUID> mSupportedPlatforms;
};

// A sequence of the one ProRes transform and the metadata it produces.
class PseudoTransformAbstractionSequence final : public UlvoImageSdk::Transform::ITransformAbstractionSequence {
public:
    PseudoTransformAbstractionSequence(UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformAbstraction> abstraction,
                                       ProResDecoderFactory::ConstElementPtr output);

    void release() override;
    UlvoImageSdk::Types::UUID interfaceId() const override;
    std::uint32_t transformCount() const override;
    UlvoImageSdk::Result transform(std::uint32_t index,
                                   UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformAbstraction>& abstraction,
                                   ProResDecoderFactory::ConstElementPtr& output) const override;

private:
    UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformAbstraction> mAbstraction;
    ProResDecoderFactory::ConstElementPtr mOutput;
};

} // namespace DalvLib::Sdk::ProResDecoder
