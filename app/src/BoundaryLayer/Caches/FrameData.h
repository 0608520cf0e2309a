#pragma once

#include "BoundaryLayer/Caches/FrameBufferPool.h"
#include "DalvLib/DynamicMetadata.h"
#include "DalvLib/Span.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace DalvQt {

// One decoded frame: image and per-channel audio bytes, and the frame's metadata. The image buffer is
// a released frame's of the same size (its bytes are all overwritten by the read) or a new zero-filled
// one; audio buffers are zero-filled. Holds its reservation in the pool's resident bytes until
// destroyed, when its image buffer goes back to the pool (its bytes stay reserved there).
class FrameData {
public:
    // The reservation of the image and audio bytes must have been made (a recycled image buffer's
    // included); a null image is allocated. Throws std::bad_alloc, giving the reservation back.
    FrameData(FrameBufferPool::Buffer image, std::size_t imageSize, const std::vector<std::size_t>& audioSizes,
              std::uint64_t reservedBytes, std::shared_ptr<FrameBufferPool> pool);
    ~FrameData();
    FrameData(const FrameData&) = delete;
    FrameData& operator=(const FrameData&) = delete;

    DalvLib::span<std::uint8_t> image() { return {mImage.get(), mImageSize}; }
    DalvLib::span<const std::uint8_t> image() const { return {mImage.get(), mImageSize}; }

    std::vector<std::vector<std::uint8_t>> audio;
    // The source could not read the frame's sound: its picture was read alone.
    bool soundUnreadable = false;
    DalvLib::DynamicMetadata metadata;

private:
    FrameBufferPool::Buffer mImage;
    std::size_t mImageSize;
    std::uint64_t mReservedBytes;
    std::shared_ptr<FrameBufferPool> mPool;
};

} // namespace DalvQt
