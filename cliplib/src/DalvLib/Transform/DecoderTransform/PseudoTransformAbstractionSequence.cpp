/*
 * Wraps a single abstraction and its output description in the SDK's sequence interface, for
 * decoders that consist of one step. The count is fixed at 1, and the only valid index hands out
 * the two stored pointers.
 */
#include "DalvLib/Transform/DecoderTransform/PseudoTransformAbstractionSequence.h"

#include "DalvLib/Transform/VrxDecoder/CustomTransformInstance.h"

#include <utility>

namespace DalvLib::Sdk {

PseudoTransformAbstractionSequence::PseudoTransformAbstractionSequence(
    UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformAbstraction> abstraction,
    UlvoImageSdk::SharedPtr<const UlvoImageSdk::Metadata::IMetaElement> output)
    : mAbstraction(std::move(abstraction))
    , mOutput(std::move(output))
{
}

void PseudoTransformAbstractionSequence::release()
{
    // Valid only for objects made with new, as DecoderFactoryBase::createAbstractionSequence does.
    delete this;
}

UlvoImageSdk::Types::UUID PseudoTransformAbstractionSequence::interfaceId() const
{
    return defaultInterfaceId();
}

std::uint32_t PseudoTransformAbstractionSequence::transformCount() const
{
    return 1;
}

UlvoImageSdk::Result PseudoTransformAbstractionSequence::transform(std::uint32_t index,
    UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformAbstraction>& abstraction,
    UlvoImageSdk::SharedPtr<const UlvoImageSdk::Metadata::IMetaElement>& output) const
{
    // Out-of-range requests return before the assignments, so both output arguments keep their
    // former values.
    if (index != 0) {
        return UlvoImageSdk::Result(UlvoImageSdk::ErrorCode::Index, "Transform index is out of bounds.");
    }
    abstraction = mAbstraction;
    output = mOutput;
    return UlvoImageSdk::Result::success();
}

} // namespace DalvLib::Sdk
