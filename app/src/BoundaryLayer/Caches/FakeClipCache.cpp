/*
 * Answers clip questions from JSON metadata instead of opening clips: static metadata is read from
 * a file once per path and remembered, every frame gets the same record, and there is never a clip
 * source.
 */
#include "BoundaryLayer/Caches/FakeClipCache.h"

#include "BuildPaths.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Input/JsonMetadataSource.h"

#include <QDebug>
#include <QFileInfo>

namespace DalvQt {

FakeClipCache::FakeClipCache() : FakeClipCache(defaultSampleDataDirectory()) {}

FakeClipCache::FakeClipCache(QString sampleDataDirectory) : mSampleDataDirectory(std::move(sampleDataDirectory)) {}

QString FakeClipCache::defaultSampleDataDirectory() { return QString::fromUtf8(BuildPaths::sampleDataDir()); }

std::shared_ptr<ExtendedClipSource> FakeClipCache::getClipSource(const QString&) { return nullptr; }

DalvLib::StaticMetadata FakeClipCache::getStaticMetadata(const QString& path)
{
    // Held through the file read too, so two askers of one path cannot both read it; askers of
    // other paths wait as well.
    std::lock_guard lock(mMutex);
    if (const auto known = mMetadata.constFind(path); known != mMetadata.constEnd())
        return *known;
    // The suffix comparison is case-sensitive: "a.json" is read itself, while "a.JSON" and "a.mxf"
    // get the sample file.
    const QString file = QFileInfo(path).suffix() == QLatin1String("json")
                             ? path
                             : mSampleDataDirectory + QStringLiteral("/Json/nimbo-brisk.json");
    DalvLib::StaticMetadata metadata;
    try {
        DalvLib::Input::JsonMetadataSource source(file.toStdString(), true, true);
        metadata = source.getStaticMetadata();
    } catch (const DalvLib::ErrorValue& e) {
        qDebug().noquote() << QStringLiteral("FakeClipCache::getStaticMetadata: ") + QString::fromUtf8(e.what());
        metadata = DalvLib::StaticMetadata{};
    }
    // Stored under the path asked for, even after a failure, so a file that could not be read
    // keeps giving empty metadata.
    mMetadata.insert(path, metadata);
    return metadata;
}

DalvLib::DynamicMetadata FakeClipCache::getDynamicMetadata(const QString&, std::uint64_t) { return mFrame; }

// The record is dropped, so a later getDynamicMetadata still returns mFrame.
void FakeClipCache::setDynamicMetadata(const QString&, std::uint64_t, const DalvLib::DynamicMetadata&) {}

} // namespace DalvQt
