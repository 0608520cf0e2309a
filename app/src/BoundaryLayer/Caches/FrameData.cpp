#include "BoundaryLayer/Caches/FrameData.h"

namespace DalvQt {

FrameData::FrameData(FrameBufferPool::Buffer image, std::size_t imageSize, const std::vector<std::size_t>& audioSizes,
                     std::uint64_t reservedBytes, std::shared_ptr<FrameBufferPool> pool)
    : mImage(std::move(image)), mImageSize(imageSize), mReservedBytes(reservedBytes), mPool(std::move(pool))
{
    try {
        if (!mImage)
            mImage = FrameBufferPool::allocate(imageSize);
        audio.reserve(audioSizes.size());
        for (const std::size_t size : audioSizes)
            audio.emplace_back(size);
    } catch (...) {
        mPool->resident()->release(mReservedBytes);
        throw;
    }
}

FrameData::~FrameData()
{
    // The image's bytes pass to the pool with the buffer; the audio's are given back.
    mPool->give(std::move(mImage), mImageSize);
    mPool->resident()->release(mReservedBytes - mImageSize);
}

} // namespace DalvQt
