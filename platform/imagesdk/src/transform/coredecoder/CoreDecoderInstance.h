#pragma once

#include "transform/TransformInstanceBase.h"
#include "transform/coredecoder/CoreFrameDecoder.h"
#include "transform/coredecoder/PrechargePlanner.h"

namespace UlvoImageSdk::Transform::detail {

// Decodes core frames; when temporal, each frame is blended with the four pushed before it,
// and the instance asks for precharge frames before a frame that does not follow the last
// one (pushing them gives no output). Allocates only the output image after the first frame.
class CoreDecoderInstance final : public TransformInstanceBase {
public:
    CoreDecoderInstance(CoreDecodeSetup setup, std::uint64_t clipDuration, const Types::UUID& inputPlatform,
                        const Types::UUID& processingPlatform, const Types::UUID& outputPlatform,
                        SharedPtr<const Metadata::IMetaElement> streamInput);

    std::uint64_t outputBufferSize() const override;
    bool hasPrechargeFutures() const override;
    Result referencedSamples(std::uint64_t frameNumber, std::uint32_t count,
                             SharedPtr<IReferencedSamplesIterator>& iterator) override;

protected:
    Result process(const Frame& frame, Image& output, FrameWork& work) override;
    CaptureOverrides captureOverrides() const override;

private:
    SharedPtr<const Metadata::IMetaElement> mStream;
    CoreFrameDecoder mDecoder;
    PrechargePlanner mPlanner;
    // The colour of the last frame, kept while its values stay the same.
    double mKelvin = -1.0, mTint = 0.0, mEi = -1.0, mFromKelvin = -1.0, mFromTint = 0.0, mFromEi = -1.0;
    CoreFrameColour mColour;
};

} // namespace UlvoImageSdk::Transform::detail
