/*
 * Implements the common part of a decoder factory that takes one input description and offers
 * exactly one output capability for it. A caller sets the input, fetches the capability at index 0
 * and passes that same object back to obtain an abstraction, alone or wrapped in a sequence of
 * one. Derived classes take part through copyInput, describeOutput and newAbstraction. The input
 * and its capability are replaced together, so both are set or both are empty.
 */
#include "DalvLib/Transform/DecoderTransform/DecoderFactoryBase.h"

#include "DalvLib/Transform/DecoderTransform/PseudoTransformAbstractionSequence.h"
#include "DalvLib/Transform/VrxDecoder/CustomTransformInstance.h"

#include <new>
#include <utility>

namespace DalvLib::Sdk {

DecoderFactoryBase::DecoderFactoryBase(std::string name)
    : mName(std::move(name))
{
}

DecoderFactoryBase::~DecoderFactoryBase() = default;

void DecoderFactoryBase::release()
{
    // Requires an object allocated with new; no member may be used afterwards.
    delete this;
}

UlvoImageSdk::Types::UUID DecoderFactoryBase::interfaceId() const
{
    return defaultInterfaceId();
}

const UlvoImageSdk::Metadata::IMetaElement* DecoderFactoryBase::input() const
{
    return mInput.get();
}

const UlvoImageSdk::Metadata::Reflect::IMetaDescriptor* DecoderFactoryBase::inputMetaDescriptor() const
{
    return nullptr;
}

const UlvoImageSdk::Metadata::IMetaElement* DecoderFactoryBase::parameters() const
{
    return nullptr;
}

const UlvoImageSdk::Metadata::Reflect::IMetaDescriptor* DecoderFactoryBase::parametersMetaDescriptor() const
{
    return nullptr;
}

// Parameters are ignored and accepted, in line with parameters() reporting none.
UlvoImageSdk::Result DecoderFactoryBase::setParameters(ConstElementPtr)
{
    return UlvoImageSdk::Result::success();
}

UlvoImageSdk::Result DecoderFactoryBase::setInput(ConstElementPtr input)
{
    if (!input) {
        return UlvoImageSdk::Result(UlvoImageSdk::ErrorCode::InvalidArgument, mName + ": no input");
    }
    // The capability starts as a copy of the input, which describeOutput then adjusts. Both
    // members are assigned only after these steps, so a null input or a failed copy leaves the
    // previous input and capability in force.
    UlvoImageSdk::SharedPtr<Element> output = copyInput(*input);
    if (!output) {
        return UlvoImageSdk::Result(UlvoImageSdk::ErrorCode::OutOfMemory, mName + ": cannot copy the input");
    }
    describeOutput(*input, *output);
    mInput = std::move(input);
    mOutputCapability = std::move(output);
    return UlvoImageSdk::Result::success();
}

UlvoImageSdk::Result DecoderFactoryBase::ready() const
{
    return mInput ? UlvoImageSdk::Result::success()
                  : UlvoImageSdk::Result(UlvoImageSdk::ErrorCode::MissingData, "Missing Metadata");
}

std::uint32_t DecoderFactoryBase::outputCapabilityCount() const
{
    return mOutputCapability ? 1 : 0;
}

UlvoImageSdk::Result DecoderFactoryBase::outputCapability(std::uint32_t index, ConstElementPtr& capability) const
{
    // Both failures carry the Index code; only the text tells a factory without input from an
    // index other than 0.
    if (!mOutputCapability) {
        return UlvoImageSdk::Result(UlvoImageSdk::ErrorCode::Index, mName + ": No Metadata set");
    }
    if (index != 0) {
        return UlvoImageSdk::Result(UlvoImageSdk::ErrorCode::Index, mName + ": Index out of bounds");
    }
    capability = mOutputCapability;
    return UlvoImageSdk::Result::success();
}

UlvoImageSdk::Result DecoderFactoryBase::createAbstraction(
    const Element* capability, UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformAbstraction>& abstraction)
{
    // The capability is compared by address, so an equal copy is refused, and so is one still held
    // from before a later setInput. The null test is needed as well: before any input is set
    // mOutputCapability is null too, and a null argument would otherwise match.
    if (!capability || capability != mOutputCapability.get()) {
        return UlvoImageSdk::Result(UlvoImageSdk::ErrorCode::InvalidArgument, "Invalid outputCapability");
    }
    // Held in a local first, so the caller's pointer stays unchanged when nothing could be made.
    UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformAbstraction> made(newAbstraction(mInput));
    if (!made) {
        return UlvoImageSdk::Result(UlvoImageSdk::ErrorCode::OutOfMemory, mName + ": out of memory");
    }
    abstraction = std::move(made);
    return UlvoImageSdk::Result::success();
}

UlvoImageSdk::Result DecoderFactoryBase::createAbstractionSequence(const Element* capability,
    UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformAbstractionSequence>& sequence)
{
    UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformAbstraction> abstraction;
    // Leaves the capability check to createAbstraction and passes its error on unchanged.
    UlvoImageSdk::Result made = createAbstraction(capability, abstraction);
    if (!made) {
        return made;
    }
    UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformAbstractionSequence> one(
        new (std::nothrow) PseudoTransformAbstractionSequence(std::move(abstraction), mOutputCapability));
    if (!one) {
        return UlvoImageSdk::Result(UlvoImageSdk::ErrorCode::OutOfMemory, mName + ": out of memory");
    }
    sequence = std::move(one);
    return UlvoImageSdk::Result::success();
}

} // namespace DalvLib::Sdk
