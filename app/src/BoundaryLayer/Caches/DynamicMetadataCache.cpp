/*
 * Keeps one clip's frame records in a hash behind a reader-writer lock, so lookups run side by
 * side and an insert shuts them out.
 */
#include "BoundaryLayer/Caches/DynamicMetadataCache.h"

#include <mutex>

namespace DalvQt {

bool DynamicMetadataCache::contains(std::uint64_t frame) const
{
    std::shared_lock lock(mMutex);
    return mRecords.contains(frame);
}

void DynamicMetadataCache::insert(std::uint64_t frame, const DalvLib::DynamicMetadata& record)
{
    std::unique_lock lock(mMutex);
    mRecords.insert(frame, record);
}

std::optional<DalvLib::DynamicMetadata> DynamicMetadataCache::get(std::uint64_t frame) const
{
    std::shared_lock lock(mMutex);
    const auto found = mRecords.constFind(frame);
    if (found == mRecords.constEnd())
        return std::nullopt;
    // Copied before the shared lock is released, so no insert can move the record meanwhile.
    return *found;
}

} // namespace DalvQt
