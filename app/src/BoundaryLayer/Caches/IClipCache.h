#pragma once

#include "BoundaryLayer/Caches/ExtendedClipSource.h"
#include "DalvLib/DynamicMetadata.h"
#include "DalvLib/StaticMetadata.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace DalvQt {

// A clip's opened source, static metadata and per-frame metadata by clip path. Records are returned as
// copies, so they stay valid while other threads fill the cache. Any thread.
class IClipCache {
public:
    virtual ~IClipCache() = default;

    // Empty when the clip has no opened source.
    virtual std::shared_ptr<ExtendedClipSource> getClipSource(const QString& path) = 0;
    virtual DalvLib::StaticMetadata getStaticMetadata(const QString& path) = 0;
    virtual DalvLib::DynamicMetadata getDynamicMetadata(const QString& path, std::uint64_t frame) = 0;
    virtual void setDynamicMetadata(const QString& path, std::uint64_t frame, const DalvLib::DynamicMetadata& dm) = 0;
    // The source of the path's file as it is now, with what is known of the clip (its first frame's
    // metadata too) taken from it; empty when the clip has no opened source. May wait on the file: never
    // on the GUI thread.
    virtual std::shared_ptr<ExtendedClipSource> currentClipSource(const QString& path) { return getClipSource(path); }
    // The asker is done with the path's source it was given and holds it no more: a source no one else
    // holds is let go, so its file closes; one others still hold closes when the last of them lets go.
    // Never waits on the file.
    virtual void releaseClipSource(const QString& path, const std::weak_ptr<ExtendedClipSource>& source)
    {
        (void)path;
        (void)source;
    }
};

} // namespace DalvQt
