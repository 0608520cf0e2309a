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
    // Copies buffer.size() bytes of the frame's coded image from `offset` on, for reading an image in
    // pieces in order; an empty buffer only asks. False: the source reads images only whole (readImage).
    virtual bool readImagePart(std::uint64_t frame, std::uint64_t offset, span<std::uint8_t> buffer)
    {
        (void)frame;
        (void)offset;
        (void)buffer;
        return false;
    }
    virtual std::uint64_t getFrameCount() = 0;
    virtual CodecFamily getCodecFamily() = 0;
};

} // namespace DalvLib::Input
