#include "BoundaryLayer/Caches/FrameData.h"

#include <cstdlib>
#include <new>

namespace DalvQt {

void FrameData::Free::operator()(std::uint8_t* bytes) const { std::free(bytes); }

FrameData::FrameData(std::size_t imageSize, const std::vector<std::size_t>& audioSizes, std::uint64_t reservedBytes,
                     std::shared_ptr<ResidentBytes> resident)
    : mImageSize(imageSize), mReservedBytes(reservedBytes), mResident(std::move(resident))
{
    try {
        // One byte at least, so an empty image has a pointer of its own.
        mImage.reset(static_cast<std::uint8_t*>(std::calloc(imageSize == 0 ? 1 : imageSize, 1)));
        if (!mImage)
            throw std::bad_alloc();
        audio.reserve(audioSizes.size());
        for (const std::size_t size : audioSizes)
            audio.emplace_back(size);
    } catch (...) {
        mResident->release(mReservedBytes);
        throw;
    }
}

FrameData::~FrameData() { mResident->release(mReservedBytes); }

} // namespace DalvQt
