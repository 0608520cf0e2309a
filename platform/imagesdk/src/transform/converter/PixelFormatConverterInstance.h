#pragma once

#include "transform/TransformInstanceBase.h"
#include "transform/converter/ConversionSetup.h"

namespace UlvoImageSdk::Transform::detail {

// Converts each frame row by row, in bands over the executor. Allocates only the output.
class PixelFormatConverterInstance final : public TransformInstanceBase {
public:
    PixelFormatConverterInstance(const ConversionSetup& setup, const Types::UUID& inputPlatform,
                                 const Types::UUID& processingPlatform, const Types::UUID& outputPlatform,
                                 SharedPtr<const Metadata::IMetaElement> streamInput);

    std::uint64_t outputBufferSize() const override;

protected:
    Result process(const Frame& frame, Image& output, FrameWork& work) override;

private:
    ConversionSetup mSetup;
    RowConverter mConvert;
};

} // namespace UlvoImageSdk::Transform::detail
