#pragma once

#include "transform/TransformInstanceBase.h"
#include "transform/look/LookSetup.h"

namespace UlvoImageSdk::Transform::detail {

// Applies the compiled look to each frame in one pass per band of rows; allocates only the
// output image. An output in the caller's render memory is left to a pending future, whose
// rows the converter after it makes beside its own.
class LookTransformInstance final : public TransformInstanceBase {
public:
    LookTransformInstance(LookSetup setup, const Types::UUID& inputPlatform, const Types::UUID& processingPlatform,
                          const Types::UUID& outputPlatform, SharedPtr<const Metadata::IMetaElement> streamInput);

    std::uint64_t outputBufferSize() const override;

protected:
    Result process(const Frame& frame, Image& output, FrameWork& work) override;

private:
    LookSetup mSetup;
    LookRowRunner mRun;
};

} // namespace UlvoImageSdk::Transform::detail
