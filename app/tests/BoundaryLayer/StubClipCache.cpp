/*
 * Keeps clips that tests describe in a map from path to source and metadata, and answers cache
 * queries from it. Lookups take the mutex themselves, so no method may call clip while holding it.
 */
#include "StubClipCache.h"

#include "FakeClipSource.h"
#include "Utils/DalvQtErrorValue.h"

namespace BoundaryTesting {

void StubClipCache::addClip(const QString& path, const DalvLib::StaticMetadata& metadata, DalvLib::CodecFamily family,
    std::uint64_t frameCount, const DalvLib::DynamicMetadata& firstFrame)
{
    std::vector<DalvLib::Testing::FakeClipSource::Frame> frames(frameCount);
    // With a frame count of 0 there is no frame to carry the metadata, yet the clip entry still
    // stores it.
    if (!frames.empty()) {
        frames.front().metadata = firstFrame;
    }
    auto source
        = std::make_shared<DalvLib::Testing::FakeClipSource>(path.toStdString(), metadata, std::move(frames), family);
    const std::lock_guard lock(mMutex);
    // Adding a path again replaces its earlier clip.
    mClips.insert(path, Clip{std::make_shared<DalvQt::ExtendedClipSource>(std::move(source)), metadata, firstFrame});
}

// Returns a copy, so the caller can use it after the lock is gone. An unknown path throws
// NOT_FOUND, whereas getClipSource answers null.
StubClipCache::Clip StubClipCache::clip(const QString& path)
{
    const std::lock_guard lock(mMutex);
    const auto it = mClips.constFind(path);
    if (it == mClips.cend()) {
        throw DalvQt::DalvQtErrorValue(
            DalvQt::Result(DalvQt::ErrorCode::NOT_FOUND, "StubClipCache: no clip", __FILE__, __LINE__, ""));
    }
    return *it;
}

std::shared_ptr<DalvQt::ExtendedClipSource> StubClipCache::getClipSource(const QString& path)
{
    const std::lock_guard lock(mMutex);
    const auto it = mClips.constFind(path);
    return it == mClips.cend() ? nullptr : it->source;
}

DalvLib::StaticMetadata StubClipCache::getStaticMetadata(const QString& path)
{
    return clip(path).metadata;
}

DalvLib::DynamicMetadata StubClipCache::getDynamicMetadata(const QString& path, std::uint64_t frame)
{
    // Other frames get default metadata without a lookup, so an unknown path throws only for frame
    // 0.
    return frame == 0 ? clip(path).firstFrame : DalvLib::DynamicMetadata{};
}

void StubClipCache::setDynamicMetadata(const QString&, std::uint64_t, const DalvLib::DynamicMetadata&) { }

} // namespace BoundaryTesting
