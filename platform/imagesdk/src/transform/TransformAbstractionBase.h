#pragma once

#include "UlvoImageSdk/Transform.h"
#include "core/Object.h"

#include <string>

namespace UlvoImageSdk::Transform::detail {

// A configured transform of the library: runs on the CPU and on the software Metal device
// (the same code over the buffers' bytes), in any mix of input, processing and output
// platform. Holds what the factory had when it was made.
class TransformAbstractionBase : public UlvoImageSdk::detail::Object<ITransformAbstraction> {
public:
    Types::UUID transformId() const final { return mTransformId; }
    const char* displayName() const final { return nullptr; }
    bool isTemporal() const override { return false; }
    std::uint32_t supportedPlatformCount() const final { return 2; }
    Types::UUID supportedPlatform(std::uint32_t index) const final;
    bool isPlatformSupported(const Types::UUID& platform) const final;
    bool acceptsInputFrom(const Types::UUID& inputPlatform, const Types::UUID& processingPlatform) const final;
    std::uint32_t interfaceRevision() const final { return 5; }
    Result createInstance(const Types::UUID& inputPlatform, const Types::UUID& processingPlatform,
                          const Types::UUID& outputPlatform, std::uint64_t clipDuration,
                          SharedPtr<ITransformInstance>& instance) final;
    const void* cpuDecompressor() const final { return nullptr; }
    void createCpuDecompressor() final;
    const void* gpuDecompressor() const final { return nullptr; }
    void createGpuDecompressor() final;

protected:
    TransformAbstractionBase(std::string name, const Types::UUID& transformId, SharedPtr<const Metadata::IMetaElement> input,
                             SharedPtr<const Metadata::IMetaElement> parameters,
                             SharedPtr<const Metadata::IMetaElement> output);

    const std::string& name() const { return mName; }
    const SharedPtr<const Metadata::IMetaElement>& input() const { return mInput; }
    const SharedPtr<const Metadata::IMetaElement>& parameters() const { return mParameters; }
    const SharedPtr<const Metadata::IMetaElement>& output() const { return mOutput; }

    // Platforms are checked by the base.
    virtual Result makeInstance(const Types::UUID& inputPlatform, const Types::UUID& processingPlatform,
                                const Types::UUID& outputPlatform, SharedPtr<ITransformInstance>& instance) const = 0;
    // For instances that plan over the clip's frames; by default the clip length is not used.
    virtual Result makeInstanceFor(const Types::UUID& inputPlatform, const Types::UUID& processingPlatform,
                                   const Types::UUID& outputPlatform, std::uint64_t clipDuration,
                                   SharedPtr<ITransformInstance>& instance) const
    {
        (void)clipDuration;
        return makeInstance(inputPlatform, processingPlatform, outputPlatform, instance);
    }

private:
    std::string mName;
    Types::UUID mTransformId;
    SharedPtr<const Metadata::IMetaElement> mInput;
    SharedPtr<const Metadata::IMetaElement> mParameters;
    SharedPtr<const Metadata::IMetaElement> mOutput;
};

} // namespace UlvoImageSdk::Transform::detail
