/*
 * Carries a finished setup from the factory to the decoder instances. The constructor moves the
 * setup into mSetup, and makeInstance() copies it into each new instance along with the platforms
 * and the input element, so instances share no setup.
 */
#include "transform/rawdecoder/RawDecoderAbstraction.h"

#include "transform/rawdecoder/RawDecoderInstance.h"

#include <new>

namespace UlvoImageSdk::Transform::detail {

RawDecoderAbstraction::RawDecoderAbstraction(RawDecodeSetup setup, SharedPtr<const Metadata::IMetaElement> input,
                                             SharedPtr<const Metadata::IMetaElement> parameters,
                                             SharedPtr<const Metadata::IMetaElement> output)
    : TransformAbstractionBase("UlvoRawDecoder", UlvoRawDecoder::transformId(), std::move(input),
                               std::move(parameters), std::move(output)),
      mSetup(std::move(setup))
{
}

Result RawDecoderAbstraction::makeInstance(const Types::UUID& inputPlatform, const Types::UUID& processingPlatform,
                                           const Types::UUID& outputPlatform,
                                           SharedPtr<ITransformInstance>& instance) const
{
    // With nothrow, a failed allocation of the instance gives a null pointer, which becomes an
    // OutOfMemory result; `instance` is then left as the caller had it.
    SharedPtr<ITransformInstance> made(
        new (std::nothrow) RawDecoderInstance(mSetup, inputPlatform, processingPlatform, outputPlatform, input()));
    if (!made) {
        return Result(ErrorCode::OutOfMemory, name() + ": out of memory");
    }
    instance = std::move(made);
    return Result::success();
}

} // namespace UlvoImageSdk::Transform::detail
