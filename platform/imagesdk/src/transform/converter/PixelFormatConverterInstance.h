#pragma once

#include "transform/TransformInstanceBase.h"
#include "transform/converter/ConversionSetup.h"
#include "transform/look/PendingLookRows.h"

namespace UlvoImageSdk::Transform::detail {

// Converts each frame row by row, in bands over the executor. Allocates only the output. The
// float picture of a look left pending is never read: its rows are made from the look's input
// a piece at a time, each converted while it is in the first-level cache.
class PixelFormatConverterInstance final : public TransformInstanceBase {
public:
    PixelFormatConverterInstance(const ConversionSetup& setup, const Types::UUID& inputPlatform,
                                 const Types::UUID& processingPlatform, const Types::UUID& outputPlatform,
                                 SharedPtr<const Metadata::IMetaElement> streamInput);

    std::uint64_t outputBufferSize() const override;

protected:
    Result process(const Frame& frame, Image& output, FrameWork& work) override;
    bool takesPendingInput(const Platform::ITaskFuture& future) const override;

private:
    // The pending look whose rows are this converter's input, or null.
    const PendingLookRows* lookRowsOf(const Platform::ITaskFuture& future) const;

    ConversionSetup mSetup;
    RowConverter mConvert;
};

} // namespace UlvoImageSdk::Transform::detail
