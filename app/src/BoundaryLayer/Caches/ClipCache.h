#pragma once

#include "BoundaryLayer/Caches/ClipSourceCache.h"
#include "BoundaryLayer/Caches/DynamicMetadataCache.h"
#include "BoundaryLayer/Caches/IClipCache.h"

#include <QHash>

#include <memory>
#include <mutex>

namespace DalvQt {

// Metadata of every clip asked for, over the clip source cache: what is known of a path (its static
// metadata and frame table) is learnt from the source the clip source cache keeps for it, and learnt
// again when that source is of another file (the clip source cache opened the path again because its
// file changed). A frame's record is read from the source only when it is not known yet. The source is
// not held: a clip the clip source cache let go keeps what was learnt, and is opened again only when a
// question needs its source. Only currentClipSource checks the file; the other questions wait for an open
// only when the path has no source and nothing was learnt. A clip that failed to open is not opened again
// until its file changes. Any thread.
class ClipCache : public IClipCache {
public:
    // Holds the clip source cache's state, not the object: questions asked after that object went (a
    // recovery job ending at quit) still find and open sources.
    explicit ClipCache(ClipSourceCache* clipSourceCache);
    ~ClipCache() override;

    std::shared_ptr<ExtendedClipSource> getClipSource(const QString& path) override;
    DalvLib::StaticMetadata getStaticMetadata(const QString& path) override;
    // A failing read throws DalvQtErrorValue (nothing stored); so does a clip without a frame table
    // (INVALID_STATE naming the path).
    DalvLib::DynamicMetadata getDynamicMetadata(const QString& path, std::uint64_t frame) override;
    void setDynamicMetadata(const QString& path, std::uint64_t frame, const DalvLib::DynamicMetadata& dm) override;
    std::shared_ptr<ExtendedClipSource> currentClipSource(const QString& path) override;
    void releaseClipSource(const QString& path, const std::weak_ptr<ExtendedClipSource>& source) override;

private:
    struct Entry;

    std::shared_ptr<Entry> slot(const QString& path);
    // The path's entry, in step with the clip source cache's source; when the path has none and nothing was
    // learnt, or a source is needed and none is held, the clip is opened (waiting). Under the entry's lock.
    std::shared_ptr<Entry> entry(const QString& path, bool needSource);
    std::shared_ptr<ExtendedClipSource> openAndWait(const QString& path);
    std::shared_ptr<DynamicMetadataCache> frameTable(const QString& path, const char* operation);

    std::mutex mTableMutex;
    QHash<QString, std::shared_ptr<Entry>> mEntries; // guarded by mTableMutex
    std::shared_ptr<ClipSourceCache::Shared> mSources;
};

} // namespace DalvQt
