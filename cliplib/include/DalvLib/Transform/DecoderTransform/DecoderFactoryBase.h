#pragma once

#include <UlvoImageSdk/Transform.h>

#include <string>

namespace DalvLib::Sdk {

// What the factories of the decoder transforms share: one input, no parameters, one output
// capability made from the input by the derived factory, and abstractions and one-transform
// sequences for that very capability. Messages begin with the name given. Does not lock: the chain
// changes a factory under its configuration mutex.
class DecoderFactoryBase : public UlvoImageSdk::Transform::ITransformFactory {
public:
    using Element = UlvoImageSdk::Metadata::IMetaElement;
    using ConstElementPtr = UlvoImageSdk::SharedPtr<const Element>;

    void release() override;
    UlvoImageSdk::Types::UUID interfaceId() const override;
    const Element* input() const override;
    const UlvoImageSdk::Metadata::Reflect::IMetaDescriptor* inputMetaDescriptor() const override;
    // The output is the derived factory's copy of the input; a throw from it keeps the previous state.
    UlvoImageSdk::Result setInput(ConstElementPtr input) override;
    const Element* parameters() const override;
    const UlvoImageSdk::Metadata::Reflect::IMetaDescriptor* parametersMetaDescriptor() const override;
    UlvoImageSdk::Result setParameters(ConstElementPtr parameters) override;
    UlvoImageSdk::Result ready() const override;
    std::uint32_t outputCapabilityCount() const override;
    UlvoImageSdk::Result outputCapability(std::uint32_t index, ConstElementPtr& capability) const override;
    // capability must be the very element outputCapability gave.
    UlvoImageSdk::Result createAbstraction(const Element* capability,
        UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformAbstraction>& abstraction) override;
    UlvoImageSdk::Result createAbstractionSequence(const Element* capability,
        UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformAbstractionSequence>& sequence) override;

protected:
    explicit DecoderFactoryBase(std::string name);
    ~DecoderFactoryBase() override;

    // A copy of input to become the output; empty when out of memory.
    virtual UlvoImageSdk::SharedPtr<Element> copyInput(const Element& input) const = 0;
    // Turns the copy into the decoder's output description; may throw.
    virtual void describeOutput(const Element& input, Element& output) const = 0;
    // The abstraction over input, made with new (std::nothrow): null when out of memory.
    virtual UlvoImageSdk::Transform::ITransformAbstraction* newAbstraction(const ConstElementPtr& input) const = 0;

private:
    std::string mName;
    ConstElementPtr mInput;
    UlvoImageSdk::SharedPtr<Element> mOutputCapability;
};

} // namespace DalvLib::Sdk
