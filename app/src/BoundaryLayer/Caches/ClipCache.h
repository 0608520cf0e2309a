#pragma once

#include "BoundaryLayer/Caches/ClipSourceCache.h"
#include "BoundaryLayer/Caches/DynamicMetadataCache.h"
#include "BoundaryLayer/Caches/IClipCache.h"

#include <QHash>

#include <memory>
#include <mutex>

namespace DalvQt {

// Metadata of every clip asked for, over the clip source cache: the first question about a path opens the
// clip (blocking the caller until the open is done), copies its static metadata and prepares its frame
// table; a frame's record is read from the source only when it is not known yet. An entry is loaded once:
// a clip that failed to open is not opened again here. Any thread.
class ClipCache : public IClipCache {
public:
    // The clip source cache is not owned and must outlive this cache.
    explicit ClipCache(ClipSourceCache* clipSourceCache);
    ~ClipCache() override;

    std::shared_ptr<ExtendedClipSource> getClipSource(const QString& path) override;
    DalvLib::StaticMetadata getStaticMetadata(const QString& path) override;
    // A failing read throws DalvQtErrorValue (nothing stored); so does a clip without a frame table
    // (INVALID_STATE naming the path).
    DalvLib::DynamicMetadata getDynamicMetadata(const QString& path, std::uint64_t frame) override;
    void setDynamicMetadata(const QString& path, std::uint64_t frame, const DalvLib::DynamicMetadata& dm) override;

private:
    struct Entry;

    // The path's entry, loaded on first use; the load runs under the entry's own lock only.
    std::shared_ptr<Entry> loadedEntry(const QString& path);
    void loadEntry(const QString& path, Entry& entry);
    std::shared_ptr<DynamicMetadataCache> frameTable(const QString& path, const char* operation);

    std::mutex mTableMutex;
    QHash<QString, std::shared_ptr<Entry>> mEntries; // guarded by mTableMutex
    ClipSourceCache* mClipSourceCache;
};

} // namespace DalvQt
