/*
 * Keeps a factory's input and parameters and derives the rest of its state from them. Both setters
 * store the new element and call rebuild, which asks the derived class's hooks in turn for the
 * descriptor, the verdict on the input and the output capabilities. The verdict stays in mReady; a
 * caller then fetches a capability by index and passes that same pointer back to create an
 * abstraction or a sequence.
 */
#include "transform/TransformFactoryBase.h"

#include "UlvoImageSdk/Names.h"
#include "metadata/ValueCast.h"
#include "transform/SingleTransformSequence.h"

#include <cstring>
#include <new>

namespace UlvoImageSdk::Transform::detail {

namespace S = Metadata::Structural;

// The message can use mName because that member is declared, and so initialised, before mReady.
// The hooks are virtual and cannot reach the derived class from here, so rebuild is left to the
// derived constructor.
TransformFactoryBase::TransformFactoryBase(std::string name)
    : mName(std::move(name)), mReady(ErrorCode::MissingData, mName + ": no input")
{
}

void TransformFactoryBase::rebuild()
{
    // Cleared first, so each early return below leaves no capabilities from the previous state.
    mCapabilities.clear();
    try {
        // Built before the input check, so the parameters can be described while there is no input
        // yet. Running out of memory costs only the descriptor; the other steps go on.
        mDescriptor = buildDescriptor();
    } catch (const std::bad_alloc&) {
        mDescriptor.reset();
    }
    if (!mInput) {
        mReady = Result(ErrorCode::MissingData, mName + ": no input");
        return;
    }
    mReady = judge();
    if (!mReady) {
        return;
    }
    std::vector<SharedPtr<Metadata::IMetaElement>> made;
    mReady = buildCapabilities(made);
    if (!mReady) {
        return;
    }
    // The elements can still be changed here; once moved into mCapabilities they are const, so the
    // model text is settled first.
    for (auto& capability : made) {
        ensureImageProcessingModel(*capability);
        mCapabilities.emplace_back(std::move(capability));
    }
}

Result TransformFactoryBase::setInput(SharedPtr<const Metadata::IMetaElement> input)
{
    if (!input) {
        return Result(ErrorCode::InvalidArgument, mName + ": the input is empty");
    }
    mInput = std::move(input);
    rebuild();
    // Success means the input was stored, not that it can be used; ready gives that verdict.
    return Result::success();
}

Result TransformFactoryBase::setParameters(SharedPtr<const Metadata::IMetaElement> parameters)
{
    // Null is accepted and clears the parameters. A wrong structure returns early, leaving the old
    // parameters and everything built from them in place.
    if (parameters) {
        if (Result r = checkParameterStructure(*parameters); !r) {
            return r;
        }
    }
    mParameters = std::move(parameters);
    rebuild();
    return Result::success();
}

std::uint32_t TransformFactoryBase::outputCapabilityCount() const
{
    return static_cast<std::uint32_t>(mCapabilities.size());
}

Result TransformFactoryBase::outputCapability(std::uint32_t index,
                                              SharedPtr<const Metadata::IMetaElement>& capability) const
{
    if (!mReady) {
        return mReady;
    }
    if (index >= mCapabilities.size()) {
        return Result(ErrorCode::Index, mName + ": output capability index " + std::to_string(index) +
                                            " out of range");
    }
    capability = mCapabilities[index];
    return Result::success();
}

Result TransformFactoryBase::createAbstraction(const Metadata::IMetaElement* capability,
                                               SharedPtr<ITransformAbstraction>& abstraction)
{
    for (const auto& held : mCapabilities) {
        // Compared by address, so an equal copy of a capability is refused, and so is null.
        if (held.get() == capability) {
            return makeAbstraction(held, abstraction);
        }
    }
    return Result(ErrorCode::InvalidArgument, mName + ": Invalid outputCapability");
}

Result TransformFactoryBase::createAbstractionSequence(const Metadata::IMetaElement* capability,
                                                       SharedPtr<ITransformAbstractionSequence>& sequence)
{
    SharedPtr<ITransformAbstraction> abstraction;
    if (Result r = createAbstraction(capability, abstraction); !r) {
        return r;
    }
    // Looks the capability up again to get the owning pointer, which the sequence keeps; the raw
    // argument owns nothing.
    for (const auto& held : mCapabilities) {
        if (held.get() == capability) {
            SharedPtr<ITransformAbstractionSequence> made(new (std::nothrow)
                                                              SingleTransformSequence(std::move(abstraction), held));
            if (!made) {
                return Result(ErrorCode::OutOfMemory, mName + ": out of memory");
            }
            sequence = std::move(made);
            break;
        }
    }
    return Result::success();
}

void ensureImageProcessingModel(Metadata::IMetaElement& capability)
{
    const char* name = S::Properties::imageProcessingModel();
    const std::optional<std::string> model = Metadata::detail::textProperty(capability, name);
    // The match is exact: "ImageProcessingGen2" is kept, while "imageprocessinggen2" is replaced.
    if (model && (*model == "ImageProcessingGen1" || *model == "ImageProcessingGen2" || *model == "ImageProcessingGen3")) {
        return;
    }
    capability.setProperty(name, std::strlen(name), Metadata::makePropertyValue("ImageProcessingGen1"));
}

} // namespace UlvoImageSdk::Transform::detail
