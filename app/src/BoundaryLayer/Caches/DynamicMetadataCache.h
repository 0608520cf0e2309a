#pragma once

#include "DalvLib/DynamicMetadata.h"

#include <QHash>

#include <cstdint>
#include <optional>
#include <shared_mutex>

namespace DalvQt {

// One clip's per-frame metadata by frame number. Readers share the lock; inserts take it alone. Records
// leave as copies.
class DynamicMetadataCache {
public:
    bool contains(std::uint64_t frame) const;
    // Adds or replaces the frame's record.
    void insert(std::uint64_t frame, const DalvLib::DynamicMetadata& record);
    // The stored record, or empty.
    std::optional<DalvLib::DynamicMetadata> get(std::uint64_t frame) const;

private:
    mutable std::shared_mutex mMutex;
    QHash<std::uint64_t, DalvLib::DynamicMetadata> mRecords; // guarded by mMutex
};

} // namespace DalvQt
