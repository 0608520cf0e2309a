/*
 * Declares the step between the converter's factory and its instances, holding what each instance
 * made from it is built with.
 */
#pragma once

#include "transform/TransformAbstractionBase.h"
#include "transform/converter/ConversionSetup.h"

namespace UlvoImageSdk::Transform::detail {

class PixelFormatConverterAbstraction final : public TransformAbstractionBase {
public:
    PixelFormatConverterAbstraction(const ConversionSetup& setup, SharedPtr<const Metadata::IMetaElement> input,
                                    SharedPtr<const Metadata::IMetaElement> parameters,
                                    SharedPtr<const Metadata::IMetaElement> output);

protected:
    Result makeInstance(const Types::UUID& inputPlatform, const Types::UUID& processingPlatform,
                        const Types::UUID& outputPlatform, SharedPtr<ITransformInstance>& instance) const override;

private:
    // Held by value and not changed after construction, so a later change to the factory's own
    // setup does not reach this object.
    ConversionSetup mSetup;
};

} // namespace UlvoImageSdk::Transform::detail
