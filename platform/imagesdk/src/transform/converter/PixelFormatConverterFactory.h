#pragma once

#include "transform/TransformFactoryBase.h"
#include "transform/converter/ConversionSetup.h"

#include <optional>
#include <vector>

namespace UlvoImageSdk::Transform::detail {

// Input: an uncompressed picture track descriptor in a non-Bayer format. Parameters: the
// target format, one of those offered for the input (colour: the colour formats and
// aycbcr; mono: the mono formats and aycbcr). Output: the input with the target format.
class PixelFormatConverterFactory final : public TransformFactoryBase {
public:
    PixelFormatConverterFactory();

    // The targets offered for an input format (empty for Bayer).
    static std::vector<PixelFormat> offeredTargets(PixelFormat input);

protected:
    Result checkParameterStructure(const Metadata::IMetaElement& parameters) const override;
    std::shared_ptr<Metadata::Reflect::detail::MetaDescriptor> buildDescriptor() const override;
    Result judge() const override;
    Result buildCapabilities(std::vector<SharedPtr<Metadata::IMetaElement>>& capabilities) const override;
    Result makeAbstraction(const SharedPtr<const Metadata::IMetaElement>& capability,
                           SharedPtr<ITransformAbstraction>& abstraction) const override;

private:
    // The input's format when it is a known text.
    std::optional<PixelFormat> inputFormat() const;
    // Set by judge() when ready.
    mutable ConversionSetup mSetup{};
};

} // namespace UlvoImageSdk::Transform::detail
