/*
 * Lets a decoder factory answer a sequence request with a single abstraction: both parts are
 * handed over at construction and read back through transform, with no setter to change them.
 */
#pragma once

#include <UlvoImageSdk/Transform.h>

namespace DalvLib::Sdk {

// A sequence of one decoder transform and the metadata it produces.
class PseudoTransformAbstractionSequence final : public UlvoImageSdk::Transform::ITransformAbstractionSequence {
public:
    PseudoTransformAbstractionSequence(
        UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformAbstraction> abstraction,
        UlvoImageSdk::SharedPtr<const UlvoImageSdk::Metadata::IMetaElement> output);

    void release() override;
    UlvoImageSdk::Types::UUID interfaceId() const override;
    std::uint32_t transformCount() const override;
    // With one transform in the sequence, 0 is the sole index that names an entry.
    UlvoImageSdk::Result transform(std::uint32_t index,
        UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformAbstraction>& abstraction,
        UlvoImageSdk::SharedPtr<const UlvoImageSdk::Metadata::IMetaElement>& output) const override;

private:
    // Shared ownership, so the abstraction lives at least as long as this reference.
    UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformAbstraction> mAbstraction;
    UlvoImageSdk::SharedPtr<const UlvoImageSdk::Metadata::IMetaElement> mOutput;
};

} // namespace DalvLib::Sdk
