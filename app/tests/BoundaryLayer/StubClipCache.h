#pragma once

#include "BoundaryLayer/Caches/IClipCache.h"
#include "DalvLib/MetadataUtils.h"

#include <QHash>

#include <mutex>

namespace BoundaryTesting {

// An IClipCache over clips that tests describe: a path opens when it was added, with the given static
// metadata, frame count, codec family and first-frame metadata. Any thread.
class StubClipCache : public DalvQt::IClipCache {
public:
    void addClip(const QString& path, const DalvLib::StaticMetadata& metadata, DalvLib::CodecFamily family,
        std::uint64_t frameCount = 3, const DalvLib::DynamicMetadata& firstFrame = {});

    std::shared_ptr<DalvQt::ExtendedClipSource> getClipSource(const QString& path) override;
    DalvLib::StaticMetadata getStaticMetadata(const QString& path) override;
    DalvLib::DynamicMetadata getDynamicMetadata(const QString& path, std::uint64_t frame) override;
    void setDynamicMetadata(const QString& path, std::uint64_t frame, const DalvLib::DynamicMetadata& dm) override;

private:
    struct Clip {
        std::shared_ptr<DalvQt::ExtendedClipSource> source;
        DalvLib::StaticMetadata metadata;
        DalvLib::DynamicMetadata firstFrame;
    };

    Clip clip(const QString& path);

    std::mutex mMutex;
    QHash<QString, Clip> mClips; // guarded by mMutex
};

} // namespace BoundaryTesting
