#pragma once

#include "DalvLib/DynamicMetadata.h"
#include "DalvLib/IMemBlock.h"
#include "DalvLib/PixelFormat.h"
#include "DalvLib/Platform.h"
#include "DalvLib/Span.h"
#include "DalvLib/StaticMetadata.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace DalvLib::Output {

// Receives a clip frame by frame between open and close. One thread drives a sink at a time.
// Failures throw ErrorValue.
class IClipSink {
public:
    virtual ~IClipSink();

    virtual void open(const StaticMetadata& clipMetadata) = 0;
    virtual bool isOpen() const = 0;
    // The image bytes belong to the caller and may be reused once push returns. Audio holds one byte
    // span per channel in channel order, empty without audio. The frame metadata may be completed
    // (a missing checksum).
    virtual void push(std::uint64_t frameNumber, std::shared_ptr<IMemBlock> image,
                      span<const span<const std::uint8_t>> audio, DynamicMetadata& frameMetadata,
                      const StaticMetadata& clipMetadata) = 0;
    // Formats taken from the render chain; empty for sinks that take coded frames of a clip.
    virtual std::vector<PixelFormat> supportedPixelFormats() const = 0;
    virtual Platform platform() const = 0;
    // True: images come at their processed size; false: letterboxed into the output size.
    virtual bool isUnboxedOutput() const = 0;
    virtual void close() = 0;
};

} // namespace DalvLib::Output
