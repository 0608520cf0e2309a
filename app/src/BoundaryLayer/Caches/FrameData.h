#pragma once

#include "BoundaryLayer/Caches/ResidentBytes.h"
#include "DalvLib/DynamicMetadata.h"
#include "DalvLib/Span.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace DalvQt {

// One decoded frame: image and per-channel audio bytes, zero-filled before the frame is read into them,
// and the frame's metadata. Holds its reservation in the cache's resident bytes until destroyed.
class FrameData {
public:
    // The reservation of the image and audio bytes must have been made; throws std::bad_alloc.
    FrameData(std::size_t imageSize, const std::vector<std::size_t>& audioSizes, std::uint64_t reservedBytes,
              std::shared_ptr<ResidentBytes> resident);
    ~FrameData();
    FrameData(const FrameData&) = delete;
    FrameData& operator=(const FrameData&) = delete;

    DalvLib::span<std::uint8_t> image() { return {mImage.get(), mImageSize}; }
    DalvLib::span<const std::uint8_t> image() const { return {mImage.get(), mImageSize}; }

    std::vector<std::vector<std::uint8_t>> audio;
    DalvLib::DynamicMetadata metadata;

private:
    struct Free {
        void operator()(std::uint8_t* bytes) const;
    };

    // calloc: large images come as untouched zero pages.
    std::unique_ptr<std::uint8_t[], Free> mImage;
    std::size_t mImageSize;
    std::uint64_t mReservedBytes;
    std::shared_ptr<ResidentBytes> mResident;
};

} // namespace DalvQt
