/*
 * Keeps a finished decode setup together with its input, parameter and output metadata, and makes
 * instances from them on request.
 */
#pragma once

#include "transform/TransformAbstractionBase.h"
#include "transform/coredecoder/CoreDecodeSetup.h"

namespace UlvoImageSdk::Transform::detail {

class CoreDecoderAbstraction final : public TransformAbstractionBase {
public:
    CoreDecoderAbstraction(CoreDecodeSetup setup, SharedPtr<const Metadata::IMetaElement> input,
                           SharedPtr<const Metadata::IMetaElement> parameters,
                           SharedPtr<const Metadata::IMetaElement> output);

    bool isTemporal() const override { return mSetup.temporal; }

protected:
    Result makeInstance(const Types::UUID& inputPlatform, const Types::UUID& processingPlatform,
                        const Types::UUID& outputPlatform, SharedPtr<ITransformInstance>& instance) const override;
    // clipDuration matters only to a temporal setup, where it goes to the instance's precharge
    // planner.
    Result makeInstanceFor(const Types::UUID& inputPlatform, const Types::UUID& processingPlatform,
                           const Types::UUID& outputPlatform, std::uint64_t clipDuration,
                           SharedPtr<ITransformInstance>& instance) const override;

private:
    // A copy taken by value, as is the one each instance receives, so a later judgement by the
    // factory does not change decoders already made.
    CoreDecodeSetup mSetup;
};

} // namespace UlvoImageSdk::Transform::detail
