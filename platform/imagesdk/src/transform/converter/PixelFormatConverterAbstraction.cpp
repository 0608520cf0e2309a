/*
 * Carries a fixed conversion setup from the factory to the instances that do the converting. The
 * base class receives the transform's name, its id and the input, parameter and output elements,
 * while makeInstance() combines the setup with the platforms asked for.
 */
#include "transform/converter/PixelFormatConverterAbstraction.h"

#include "transform/converter/PixelFormatConverterInstance.h"

#include <new>

namespace UlvoImageSdk::Transform::detail {

PixelFormatConverterAbstraction::PixelFormatConverterAbstraction(const ConversionSetup& setup,
                                                                 SharedPtr<const Metadata::IMetaElement> input,
                                                                 SharedPtr<const Metadata::IMetaElement> parameters,
                                                                 SharedPtr<const Metadata::IMetaElement> output)
    : TransformAbstractionBase("PixelFormatConverter", PixelFormatConverter::transformId(), std::move(input),
                               std::move(parameters), std::move(output)),
      mSetup(setup)
{
}

// The stream's input element goes along as the instance's fallback source of metadata, such as the
// exposure index. The instance pointer is assigned only on success, so a failed allocation leaves
// the caller's value alone.
Result PixelFormatConverterAbstraction::makeInstance(const Types::UUID& inputPlatform,
                                                     const Types::UUID& processingPlatform,
                                                     const Types::UUID& outputPlatform,
                                                     SharedPtr<ITransformInstance>& instance) const
{
    SharedPtr<ITransformInstance> made(new (std::nothrow) PixelFormatConverterInstance(
        mSetup, inputPlatform, processingPlatform, outputPlatform, input()));
    if (!made) {
        return Result(ErrorCode::OutOfMemory, name() + ": out of memory");
    }
    instance = std::move(made);
    return Result::success();
}

} // namespace UlvoImageSdk::Transform::detail
