/*
 * Holds the steps decoder factories share around judging an input: checking parameter values,
 * logging ignored data and building the output capability. The capability is made from mPicture,
 * so setPicture() must have run for the current input first.
 */
#include "transform/decoder/DecoderFactoryBase.h"

#include "core/Log.h"

#include <utility>

namespace UlvoImageSdk::Transform::detail {

DecoderFactoryBase::DecoderFactoryBase(std::string name)
    : TransformFactoryBase(name)
    , mPrefix(name + ": ")
{
}

Result DecoderFactoryBase::checkParameters(const Metadata::IMetaElement* parameters) const
{
    if (parameters) {
        // A missing descriptor is reported as out of memory before it is dereferenced.
        if (!parametersMetaDescriptor()) {
            return Result(ErrorCode::OutOfMemory, mPrefix + "out of memory");
        }
        if (Result r = checkParameterValues(*parameters, *parametersMetaDescriptor(), mPrefix); !r) {
            return r;
        }
    }
    return Result::success();
}

void DecoderFactoryBase::noteIgnoredData(bool ignored) const
{
    // The input's address is remembered, so repeated calls for one input log once and a different
    // input logs again.
    if (ignored && inputElement().get() != mLoggedFor) {
        mLoggedFor = inputElement().get();
        ULVO_SDK_LOG(LogInfo,
            name() << ": Gen3 texture data, TBCC, unit calibration and model tables of the "
                      "clip are not used by the stand-in decoder");
    }
}

Result DecoderFactoryBase::addDecodedCapability(
    std::vector<SharedPtr<Metadata::IMetaElement>>& capabilities, const std::vector<const char*>& drop) const
{
    SharedPtr<Metadata::IMetaElement> out = makeDecodedDescriptor(*inputElement(), mPicture, drop);
    if (!out) {
        return Result(ErrorCode::OutOfMemory, mPrefix + "out of memory");
    }
    // Appended after the null check, so a failure leaves the caller's list unchanged.
    capabilities.push_back(std::move(out));
    return Result::success();
}

// A missing colour space and a missing curve both give an empty string, so callers cannot tell
// them apart.
std::string DecoderFactoryBase::curveOfInput(const Metadata::IMetaElement& input)
{
    const Metadata::IMetaElement* space = input.findSubElement(Metadata::Structural::Elements::colorSpace(), 0);
    return space
        ? Metadata::detail::textProperty(*space, Metadata::Structural::Properties::transferCurve()).value_or("")
        : "";
}

} // namespace UlvoImageSdk::Transform::detail
