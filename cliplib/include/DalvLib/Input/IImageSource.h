#pragma once

#include "DalvLib/Span.h"
#include "DalvLib/MetadataUtils.h"

#include <cstddef>
#include <cstdint>

namespace DalvLib::Input {

// The coded image of each frame, as stored (not decoded). Failures throw ErrorValue.
class IImageSource {
public:
    virtual ~IImageSource() = default;

    // Copies the frame's coded image into a buffer of getImageSize(frame) bytes.
    virtual void readImage(std::uint64_t frame, span<std::uint8_t> buffer) = 0;
    virtual std::size_t getImageSize(std::uint64_t frame) = 0;
    virtual std::uint64_t getFrameCount() = 0;
    virtual CodecFamily getCodecFamily() = 0;
};

} // namespace DalvLib::Input
