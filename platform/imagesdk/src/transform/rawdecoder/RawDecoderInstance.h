#pragma once

#include "transform/TransformInstanceBase.h"
#include "transform/rawdecoder/RawFrameDecoder.h"

namespace UlvoImageSdk::Transform::detail {

// Decodes each raw frame on its own (intra-frame); allocates only the output image after
// the first frame.
class RawDecoderInstance final : public TransformInstanceBase {
public:
    RawDecoderInstance(RawDecodeSetup setup, const Types::UUID& inputPlatform, const Types::UUID& processingPlatform,
                       const Types::UUID& outputPlatform, SharedPtr<const Metadata::IMetaElement> streamInput);

    std::uint64_t outputBufferSize() const override;

protected:
    Result process(const Frame& frame, Image& output, FrameWork& work) override;
    CaptureOverrides captureOverrides() const override;

private:
    SharedPtr<const Metadata::IMetaElement> mStream;
    RawFrameDecoder mDecoder;
    // The colour of the last frame, kept while its values stay the same.
    double mKelvin = -1.0;
    double mTint = 0.0;
    double mExposureIndex = -1.0;
    RawFrameColour mColour;
};

} // namespace UlvoImageSdk::Transform::detail
