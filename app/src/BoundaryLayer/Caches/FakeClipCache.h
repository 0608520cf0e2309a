#pragma once

#include "BoundaryLayer/Caches/IClipCache.h"

#include <QHash>

#include <mutex>

namespace DalvQt {

// The stand-alone clip cache: no clip sources, sample metadata from a JSON document (a path ending in
// ".json" is read itself, any other path gets the built-in sample), one zero record for every frame.
// A document the clip library cannot read gives default metadata and one debug line, once per path.
class FakeClipCache : public IClipCache {
public:
    FakeClipCache();
    // The folder that holds Json/nimbo-brisk.json; the build's sample data by default.
    explicit FakeClipCache(QString sampleDataDirectory);

    std::shared_ptr<ExtendedClipSource> getClipSource(const QString& path) override;
    DalvLib::StaticMetadata getStaticMetadata(const QString& path) override;
    DalvLib::DynamicMetadata getDynamicMetadata(const QString& path, std::uint64_t frame) override;
    void setDynamicMetadata(const QString& path, std::uint64_t frame, const DalvLib::DynamicMetadata& dm) override;

    static QString defaultSampleDataDirectory();

private:
    QString mSampleDataDirectory;
    std::mutex mMutex;
    QHash<QString, DalvLib::StaticMetadata> mMetadata; // guarded by mMutex
    const DalvLib::DynamicMetadata mFrame{};
};

} // namespace DalvQt
