/*
 * Keeps one judged raw decode setup together with its input, parameter and output elements, and
 * builds any number of decoder instances from it.
 */
#pragma once

#include "transform/TransformAbstractionBase.h"
#include "transform/rawdecoder/RawDecodeSetup.h"

namespace UlvoImageSdk::Transform::detail {

class RawDecoderAbstraction final : public TransformAbstractionBase {
public:
    RawDecoderAbstraction(RawDecodeSetup setup, SharedPtr<const Metadata::IMetaElement> input,
                          SharedPtr<const Metadata::IMetaElement> parameters,
                          SharedPtr<const Metadata::IMetaElement> output);

protected:
    Result makeInstance(const Types::UUID& inputPlatform, const Types::UUID& processingPlatform,
                        const Types::UUID& outputPlatform, SharedPtr<ITransformInstance>& instance) const override;

private:
    // Not changed after construction; makeInstance() is const and hands out copies.
    RawDecodeSetup mSetup;
};

} // namespace UlvoImageSdk::Transform::detail
