#include "BoundaryLayer/Caches/CachingClipSource.h"

#include "BoundaryLayer/Caches/ForwardPrefetchStrategy.h"
#include "DalvLib/ErrorValue.h"
#include "Utils/DalvQtErrorValue.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace DalvQt {

namespace {

constexpr std::size_t kPrefetchThreads = 1;

std::shared_ptr<DalvLib::Input::IClipSource> present(std::shared_ptr<DalvLib::Input::IClipSource> source)
{
    if (!source)
        throw DalvQtErrorValue(
            Result(ErrorCode::INVALID_ARGUMENT, "CachingClipSource needs a clip source.", __FILE__, __LINE__, ""));
    return source;
}

QString pathOf(const DalvLib::Input::IClipSource& source)
{
    const std::string_view path = source.getPath();
    return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}

void copyBytes(DalvLib::span<std::uint8_t> to, DalvLib::span<const std::uint8_t> from)
{
    const std::size_t bytes = std::min(to.size(), from.size());
    if (bytes != 0)
        std::memcpy(to.data(), from.data(), bytes);
}

} // namespace

std::uint64_t CachingClipSource::wholeGiB(double cacheSizeGiB)
{
    if (!(cacheSizeGiB > 0.0))
        return 0;
    // 2^64 as a double; anything at or above it saturates.
    constexpr double kLimit = 18446744073709551616.0;
    if (cacheSizeGiB >= kLimit)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(std::trunc(cacheSizeGiB));
}

CachingClipSource::CachingClipSource(std::shared_ptr<DalvLib::Input::IClipSource> source, double cacheSizeGiB,
                                     QString clipPath)
    : ClipSourceDecorator(present(source)), mClipPath(std::move(clipPath)), mDirect(std::move(source)),
      mCache(std::make_unique<FrameCache>(wholeGiB(cacheSizeGiB), pathOf(*mDirect), kPrefetchThreads,
                                          std::make_unique<ForwardPrefetchStrategy>())),
      mCallback([this](std::uint64_t frame, const DalvLib::DynamicMetadata& dm) { emit newDynamicMetadata(frame, dm); })
{
}

CachingClipSource::~CachingClipSource()
{
    mCallback = nullptr;
    mCache.reset();
}

std::size_t CachingClipSource::getImageSize(std::uint64_t frame)
{
    if (frame <= static_cast<std::uint64_t>(INT_MAX)) {
        if (const std::optional<std::size_t> cached = mCache->cachedImageSize(static_cast<int>(frame)))
            return *cached;
    }
    return ClipSourceDecorator::getImageSize(frame);
}

void CachingClipSource::readFrame(std::uint64_t frame, DalvLib::span<std::uint8_t> image,
                                  DalvLib::span<DalvLib::span<std::uint8_t>> audio, DalvLib::DynamicMetadata& dm)
{
    if (frame > static_cast<std::uint64_t>(INT_MAX)) {
        mDirect->readFrame(frame, image, audio, dm);
        mCallback(frame, dm);
        return;
    }
    const std::shared_ptr<CacheItem> item = mCache->getFrame(static_cast<int>(frame));
    std::unique_lock lock(item->mutex);
    item->changed.wait(lock, [&] { return item->state != CacheItem::Pending; });
    if (item->state == CacheItem::Ready) {
        // A ready frame's data is never written again, and this reference keeps its buffer from reuse:
        // it is copied outside the item's mutex, which eviction takes under the item lock.
        const std::shared_ptr<const FrameData> data = item->data;
        lock.unlock();
        // The reader sized its span for the frame as it is now; a cached frame of another size was
        // decoded from an older file, and part of it would be shown as the new frame.
        if (image.size() != data->image().size())
            DALV_THROW(FILE_IO_ERROR, "Frame " << frame << " of " << mDirect->getPath() << " changed since it was cached: "
                                                << data->image().size() << " bytes cached, " << image.size()
                                                << " expected");
        // Asked for a sound the source could not read: the reader then reads the picture alone.
        if (data->soundUnreadable && !audio.empty())
            DALV_THROW(INVALID_VALUE, "The sound of frame " << frame << " of " << mDirect->getPath() << " cannot be read");
        copyBytes(image, data->image());
        const std::size_t channels = std::min(audio.size(), data->audio.size());
        for (std::size_t c = 0; c < channels; ++c)
            copyBytes(audio[c], data->audio[c]);
        dm = data->metadata;
    } else {
        lock.unlock();
        mDirect->readFrame(frame, image, audio, dm);
    }
    mCallback(frame, dm);
}

} // namespace DalvQt
