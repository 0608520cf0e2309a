#pragma once

#include "UlvoImageSdk/Transform.h"
#include "core/Object.h"
#include "reflect/MetaDescriptor.h"

#include <memory>
#include <string>
#include <vector>

namespace UlvoImageSdk::Transform::detail {

// What every factory of the library does: keeps the input and the parameters, and after
// each change rebuilds the reflection tree, the readiness and the output capabilities from
// the hooks. Capabilities carry a valid image processing model text.
class TransformFactoryBase : public UlvoImageSdk::detail::Object<ITransformFactory> {
public:
    const Metadata::IMetaElement* input() const final { return mInput.get(); }
    const Metadata::Reflect::IMetaDescriptor* inputMetaDescriptor() const final { return nullptr; }
    Result setInput(SharedPtr<const Metadata::IMetaElement> input) final;
    const Metadata::IMetaElement* parameters() const final { return mParameters.get(); }
    const Metadata::Reflect::IMetaDescriptor* parametersMetaDescriptor() const final { return mDescriptor.get(); }
    Result setParameters(SharedPtr<const Metadata::IMetaElement> parameters) final;
    Result ready() const final { return mReady; }
    std::uint32_t outputCapabilityCount() const final;
    Result outputCapability(std::uint32_t index, SharedPtr<const Metadata::IMetaElement>& capability) const final;
    Result createAbstraction(const Metadata::IMetaElement* capability,
                             SharedPtr<ITransformAbstraction>& abstraction) final;
    Result createAbstractionSequence(const Metadata::IMetaElement* capability,
                                     SharedPtr<ITransformAbstractionSequence>& sequence) final;

protected:
    // name begins every message.
    explicit TransformFactoryBase(std::string name);
    // Call at the end of the derived constructor: builds the state for no input.
    void rebuild();

    const std::string& name() const { return mName; }
    const SharedPtr<const Metadata::IMetaElement>& inputElement() const { return mInput; }
    const SharedPtr<const Metadata::IMetaElement>& parametersElement() const { return mParameters; }

    // The structure of a parameters element (tag, property names and kinds); values are
    // judged by judge().
    virtual Result checkParameterStructure(const Metadata::IMetaElement& parameters) const = 0;
    // The reflection tree for the current input and parameters.
    virtual std::shared_ptr<Metadata::Reflect::detail::MetaDescriptor> buildDescriptor() const = 0;
    // Readiness for an input that is set; messages name the cause.
    virtual Result judge() const = 0;
    // The output capabilities when ready (the base fixes the model text).
    virtual Result buildCapabilities(std::vector<SharedPtr<Metadata::IMetaElement>>& capabilities) const = 0;
    virtual Result makeAbstraction(const SharedPtr<const Metadata::IMetaElement>& capability,
                                   SharedPtr<ITransformAbstraction>& abstraction) const = 0;

private:
    std::string mName;
    SharedPtr<const Metadata::IMetaElement> mInput;
    SharedPtr<const Metadata::IMetaElement> mParameters;
    std::shared_ptr<Metadata::Reflect::detail::MetaDescriptor> mDescriptor;
    Result mReady;
    std::vector<SharedPtr<const Metadata::IMetaElement>> mCapabilities;
};

// Sets imageProcessingModel to "ImageProcessingGen1" unless it holds one of the three model
// texts (later stages read it with a strict reader).
void ensureImageProcessingModel(Metadata::IMetaElement& capability);

} // namespace UlvoImageSdk::Transform::detail
