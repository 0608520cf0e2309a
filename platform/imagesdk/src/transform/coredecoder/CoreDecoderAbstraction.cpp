/*
 * Makes core decoder instances from a setup that the factory has already judged. Both ways of
 * asking for an instance end in makeInstanceFor, so allocation and its failure are handled in one
 * place.
 */
#include "transform/coredecoder/CoreDecoderAbstraction.h"

#include "transform/coredecoder/CoreDecoderInstance.h"

#include <new>

namespace UlvoImageSdk::Transform::detail {

CoreDecoderAbstraction::CoreDecoderAbstraction(CoreDecodeSetup setup, SharedPtr<const Metadata::IMetaElement> input,
                                               SharedPtr<const Metadata::IMetaElement> parameters,
                                               SharedPtr<const Metadata::IMetaElement> output)
    : TransformAbstractionBase("UlvoCoreDecoder", UlvoCoreDecoder::transformId(), std::move(input),
                               std::move(parameters), std::move(output)),
      mSetup(setup)
{
}

Result CoreDecoderAbstraction::makeInstance(const Types::UUID& inputPlatform, const Types::UUID& processingPlatform,
                                            const Types::UUID& outputPlatform,
                                            SharedPtr<ITransformInstance>& instance) const
{
    // Without a known clip length the duration is 0, the same value the instance gives its planner
    // when the setup is not temporal.
    return makeInstanceFor(inputPlatform, processingPlatform, outputPlatform, 0, instance);
}

Result CoreDecoderAbstraction::makeInstanceFor(const Types::UUID& inputPlatform, const Types::UUID& processingPlatform,
                                               const Types::UUID& outputPlatform, std::uint64_t clipDuration,
                                               SharedPtr<ITransformInstance>& instance) const
{
    // The nothrow new turns a failed allocation of the instance into a null pointer, tested below.
    // The caller's instance pointer is assigned only after that test, so a failure leaves it as it
    // was.
    SharedPtr<ITransformInstance> made(new (std::nothrow) CoreDecoderInstance(
        mSetup, clipDuration, inputPlatform, processingPlatform, outputPlatform, input()));
    if (!made) {
        return Result(ErrorCode::OutOfMemory, name() + ": out of memory");
    }
    instance = std::move(made);
    return Result::success();
}

} // namespace UlvoImageSdk::Transform::detail
