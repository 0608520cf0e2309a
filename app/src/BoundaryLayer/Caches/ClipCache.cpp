#include "BoundaryLayer/Caches/ClipCache.h"

#include "BoundaryLayer/LibraryErrorTranslation.h"

#include <string>

namespace DalvQt {

// Written once by the load under loadMutex, then only read under it.
struct ClipCache::Entry {
    std::mutex loadMutex;
    bool loaded = false;
    DalvLib::StaticMetadata staticMetadata;
    std::shared_ptr<DynamicMetadataCache> frames;
    std::shared_ptr<ExtendedClipSource> source;
};

ClipCache::ClipCache(ClipSourceCache* clipSourceCache) : mClipSourceCache(clipSourceCache) {}

ClipCache::~ClipCache() = default;

std::shared_ptr<ClipCache::Entry> ClipCache::loadedEntry(const QString& path)
{
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard table(mTableMutex);
        auto& slot = mEntries[path];
        if (!slot)
            slot = std::make_shared<Entry>();
        entry = slot;
    }
    std::lock_guard load(entry->loadMutex);
    if (!entry->loaded) {
        loadEntry(path, *entry);
        entry->loaded = true;
    }
    return entry;
}

void ClipCache::loadEntry(const QString& path, Entry& entry)
{
    auto future = mClipSourceCache->getClipSource(path, true);
    future.waitForFinished();
    entry.source = future.result();
    if (!entry.source || entry.source->hasNoSource())
        return;
    try {
        entry.staticMetadata =
            translateLibraryCall({}, __FILE__, __LINE__, [&] { return entry.source->getStaticMetadata(); });
        entry.frames = std::make_shared<DynamicMetadataCache>();
    } catch (const DalvQtErrorValue& e) {
        logHandled(e, "Reset clip source.", __FILE__, __LINE__);
        entry.source.reset();
    }
}

std::shared_ptr<ExtendedClipSource> ClipCache::getClipSource(const QString& path)
{
    const auto entry = loadedEntry(path);
    std::lock_guard load(entry->loadMutex);
    if (!entry->source || entry->source->hasNoSource())
        return nullptr;
    return entry->source;
}

DalvLib::StaticMetadata ClipCache::getStaticMetadata(const QString& path)
{
    const auto entry = loadedEntry(path);
    std::lock_guard load(entry->loadMutex);
    return entry->staticMetadata;
}

std::shared_ptr<DynamicMetadataCache> ClipCache::frameTable(const QString& path, const char* operation)
{
    const auto entry = loadedEntry(path);
    std::lock_guard load(entry->loadMutex);
    if (!entry->frames) {
        throw DalvQtErrorValue(Result(ErrorCode::INVALID_STATE,
                                      std::string("ClipCache::") + operation + ": no metadata of '" +
                                          path.toStdString() + "' (the clip could not be opened).",
                                      __FILE__, __LINE__, ""));
    }
    return entry->frames;
}

DalvLib::DynamicMetadata ClipCache::getDynamicMetadata(const QString& path, std::uint64_t frame)
{
    const auto frames = frameTable(path, "getDynamicMetadata");
    if (auto known = frames->get(frame))
        return *known;
    std::shared_ptr<ExtendedClipSource> source;
    {
        const auto entry = loadedEntry(path);
        std::lock_guard load(entry->loadMutex);
        source = entry->source;
    }
    const LibraryCodeMap codes{{DalvLib::ResultCode::INVALID_ARGUMENT, ErrorCode::INVALID_ARGUMENT}};
    DalvLib::DynamicMetadata record =
        translateLibraryCall(codes, __FILE__, __LINE__, [&] { return source->getDynamicMetadata(frame); });
    frames->insert(frame, record);
    return record;
}

void ClipCache::setDynamicMetadata(const QString& path, std::uint64_t frame, const DalvLib::DynamicMetadata& dm)
{
    frameTable(path, "setDynamicMetadata")->insert(frame, dm);
}

} // namespace DalvQt
