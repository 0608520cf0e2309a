#pragma once

#include "transform/TransformFactoryBase.h"
#include "transform/look/LookPlan.h"
#include "transform/look/LookSetup.h"

namespace UlvoImageSdk::Transform::detail {

// Input: an uncompressed picture track descriptor in rgb/float or monochrome/float with a
// supported colour space. Parameters: a lookDescriptor whose source is that colour space.
// Output: the input in the look's target colour space. The look is read and compiled here,
// once per change of input or parameters.
class LookTransformFactory final : public TransformFactoryBase {
public:
    LookTransformFactory();

protected:
    Result checkParameterStructure(const Metadata::IMetaElement& parameters) const override;
    std::shared_ptr<Metadata::Reflect::detail::MetaDescriptor> buildDescriptor() const override;
    Result judge() const override;
    Result buildCapabilities(std::vector<SharedPtr<Metadata::IMetaElement>>& capabilities) const override;
    Result makeAbstraction(const SharedPtr<const Metadata::IMetaElement>& capability,
                           SharedPtr<ITransformAbstraction>& abstraction) const override;

private:
    // The input's colour space when it is a supported one.
    Result inputColourSpace(Colour::ColourSpace& space) const;

    // Set by judge() when ready.
    mutable LookSetup mSetup;
    mutable Colour::ColourSpace mInputSpace{};
    mutable Colour::ColourSpace mTarget{};
    mutable std::optional<std::string> mVideoRenderingVersion;
};

} // namespace UlvoImageSdk::Transform::detail
