/*
 * Answers which platforms a configured transform supports and checks them before an instance is
 * made. CPU and Metal are accepted in each role, and createInstance hands over to the derived
 * class only once input, processing and output have all passed. It returns its errors as a Result,
 * while supportedPlatform and the two decompressor calls throw one.
 */
#include "transform/TransformAbstractionBase.h"

namespace UlvoImageSdk::Transform::detail {

TransformAbstractionBase::TransformAbstractionBase(std::string name, const Types::UUID& transformId,
                                                   SharedPtr<const Metadata::IMetaElement> input,
                                                   SharedPtr<const Metadata::IMetaElement> parameters,
                                                   SharedPtr<const Metadata::IMetaElement> output)
    : mName(std::move(name)), mTransformId(transformId), mInput(std::move(input)), mParameters(std::move(parameters)),
      mOutput(std::move(output))
{
}

Types::UUID TransformAbstractionBase::supportedPlatform(std::uint32_t index) const
{
    // The cases must match supportedPlatformCount, which is 2, and the ids isPlatformSupported
    // accepts. Index 2 throws, because the return type has no room for an error.
    switch (index) {
    case 0:
        return Platform::Cpu::platformId();
    case 1:
        return Platform::Metal::platformId();
    default:
        throw Result(ErrorCode::Index, mName + ": invalid supportedPlatformIndex: " + std::to_string(index));
    }
}

bool TransformAbstractionBase::isPlatformSupported(const Types::UUID& platform) const
{
    return platform == Platform::Cpu::platformId() || platform == Platform::Metal::platformId();
}

bool TransformAbstractionBase::acceptsInputFrom(const Types::UUID& inputPlatform,
                                                const Types::UUID& processingPlatform) const
{
    // Each side is checked by itself, so mixed pairs pass, such as CPU input with Metal
    // processing.
    return isPlatformSupported(inputPlatform) && isPlatformSupported(processingPlatform);
}

Result TransformAbstractionBase::createInstance(const Types::UUID& inputPlatform, const Types::UUID& processingPlatform,
                                                const Types::UUID& outputPlatform, std::uint64_t clipDuration,
                                                SharedPtr<ITransformInstance>& instance)
{
    const std::pair<const char*, const Types::UUID*> platforms[] = {
        {"input", &inputPlatform}, {"processing", &processingPlatform}, {"output", &outputPlatform}};
    // Checked in the order input, processing, output, so the message names the first unsupported
    // role.
    for (const auto& [role, id] : platforms) {
        if (!isPlatformSupported(*id)) {
            return Result(ErrorCode::Unsupported, mName + ": " + role + " platform " + id->toString().data() +
                                                      " is not supported (CPU and Metal are)");
        }
    }
    // Only makeInstanceFor receives the clip length; its default drops it and calls makeInstance.
    return makeInstanceFor(inputPlatform, processingPlatform, outputPlatform, clipDuration, instance);
}

void TransformAbstractionBase::createCpuDecompressor()
{
    throw Result(ErrorCode::NotImplemented, "CPU decompression not implemented");
}

void TransformAbstractionBase::createGpuDecompressor()
{
    throw Result(ErrorCode::NotImplemented, "GPU decompression not implemented");
}

} // namespace UlvoImageSdk::Transform::detail
