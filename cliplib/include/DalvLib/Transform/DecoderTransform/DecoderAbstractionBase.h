#pragma once

#include <UlvoImageSdk/Transform.h>

#include <initializer_list>
#include <vector>

namespace DalvLib::Sdk {

// What the abstractions of the decoder transforms share: the platforms whose instance creators are
// registered for the transform, the fixed answers, and instances from the custom transform registry.
// Does not lock: the chain changes an abstraction under its configuration mutex.
class DecoderAbstractionBase : public UlvoImageSdk::Transform::ITransformAbstraction {
public:
    void release() override;
    UlvoImageSdk::Types::UUID interfaceId() const override;
    UlvoImageSdk::Types::UUID transformId() const override;
    const char* displayName() const override;
    bool isTemporal() const override;
    std::uint32_t supportedPlatformCount() const override;
    // Throws ErrorValue INVALID_ARGUMENT past the end.
    UlvoImageSdk::Types::UUID supportedPlatform(std::uint32_t index) const override;
    bool isPlatformSupported(const UlvoImageSdk::Types::UUID& platform) const override;
    std::uint32_t interfaceRevision() const override;
    const void* cpuDecompressor() const override;
    // Throws ErrorValue INVALID_STATE.
    void createCpuDecompressor() override;
    const void* gpuDecompressor() const override;
    // Throws ErrorValue INVALID_STATE.
    void createGpuDecompressor() override;

protected:
    // The supported platforms are those of candidates, in their order, with a creator registered
    // for transformId.
    DecoderAbstractionBase(const UlvoImageSdk::Types::UUID& transformId,
        UlvoImageSdk::SharedPtr<const UlvoImageSdk::Metadata::IMetaElement> metadata,
        std::initializer_list<UlvoImageSdk::Types::UUID> candidates);
    ~DecoderAbstractionBase() override;

    // The registry's instance of the transform on processingPlatform; a creator's ErrorValue becomes a
    // failed Result with its message, any other exception passes through.
    UlvoImageSdk::Result createRegisteredInstance(const UlvoImageSdk::Types::UUID& processingPlatform,
        UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformInstance>& instance) const;

private:
    UlvoImageSdk::Types::UUID mTransformId;
    UlvoImageSdk::SharedPtr<const UlvoImageSdk::Metadata::IMetaElement> mMetadata;
    std::vector<UlvoImageSdk::Types::UUID> mSupportedPlatforms;
};

} // namespace DalvLib::Sdk
