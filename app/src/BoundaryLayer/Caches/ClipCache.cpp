/*
 * Answers questions about clips by path: their source, static metadata and per-frame records. Each
 * path has an entry that remembers what was learnt, while the source itself is held weakly, so
 * metadata can be answered after the source is gone. Questions pass through entry(), which decides
 * whether the clip must be opened; currentClipSource() goes to the source cache each time instead.
 * The table mutex covers only the lookup of an entry, and the entry's own mutex covers its
 * contents.
 */
#include "BoundaryLayer/Caches/ClipCache.h"

#include "BoundaryLayer/LibraryErrorTranslation.h"

#include <string>

namespace DalvQt {

namespace {
const LibraryCodeMap kFrameCodes{{DalvLib::ResultCode::INVALID_ARGUMENT, ErrorCode::INVALID_ARGUMENT}};
}

// Guarded by loadMutex.
struct ClipCache::Entry {
    std::mutex loadMutex;
    bool loaded = false;
    // The file learnt from; a learnt clip whose kept source is of the same file keeps what it learnt.
    ClipFileStamp stamp;
    DalvLib::StaticMetadata staticMetadata;
    std::shared_ptr<DynamicMetadataCache> frames;
    std::weak_ptr<ExtendedClipSource> source;
    // The source opened and its static metadata was read.
    bool usable = false;

    // Marks the entry loaded even when nothing can be read, so a clip that failed is not opened
    // again for every question. After a failure the static metadata is default, frames is null and
    // usable is false.
    void learn(const std::shared_ptr<ExtendedClipSource>& from)
    {
        loaded = true;
        source = from;
        stamp = from && from->fileStamp() ? *from->fileStamp() : ClipFileStamp{false, false};
        staticMetadata = {};
        frames.reset();
        usable = false;
        if (!from || from->hasNoSource())
            return;
        try {
            // Read ahead by the opener when it could, so a question on the GUI thread reads no file.
            staticMetadata = from->staticMetadataRead()
                ? *from->staticMetadataRead()
                : translateLibraryCall({}, __FILE__, __LINE__, [&] { return from->getStaticMetadata(); });
            // A new table rather than a cleared one: a caller still holding the old table writes
            // its record there, not among the new file's.
            frames = std::make_shared<DynamicMetadataCache>();
            if (from->firstFrameRead())
                frames->insert(0, *from->firstFrameRead());
            usable = true;
        } catch (const DalvQtErrorValue& e) {
            logHandled(e, "Reset clip source.", __FILE__, __LINE__);
            staticMetadata = {};
        }
    }

    // With an equal stamp only the weak reference changes, so the records survive a reopening. A
    // null source, or one without a stamp, matches nothing and resets the entry.
    void adopt(const std::shared_ptr<ExtendedClipSource>& from)
    {
        if (loaded && from && from->fileStamp() == stamp)
            source = from;
        else
            learn(from);
    }

    std::shared_ptr<ExtendedClipSource> usableSource() const
    {
        auto held = source.lock();
        return usable && held && !held->hasNoSource() ? held : nullptr;
    }
};

ClipCache::ClipCache(ClipSourceCache* clipSourceCache) : mSources(clipSourceCache->shared()) {}

ClipCache::~ClipCache() = default;

std::shared_ptr<ClipCache::Entry> ClipCache::slot(const QString& path)
{
    std::lock_guard table(mTableMutex);
    auto& slot = mEntries[path];
    if (!slot)
        slot = std::make_shared<Entry>();
    return slot;
}

std::shared_ptr<ExtendedClipSource> ClipCache::openAndWait(const QString& path)
{
    auto future = ClipSourceCache::getClipSource(mSources, path, true);
    future.waitForFinished();
    return future.resultCount() > 0 ? future.result() : nullptr;
}

// Opens the clip if it was never loaded, or if a source is needed and a usable one has expired.
// After a release, for example, getStaticMetadata() is answered from memory while getClipSource()
// opens the clip again. The opening runs under loadMutex, so others asking for this path wait for
// it instead of opening it too. The entry comes back unlocked and callers must lock it again.
std::shared_ptr<ClipCache::Entry> ClipCache::entry(const QString& path, bool needSource)
{
    auto found = slot(path);
    const auto kept = ClipSourceCache::findClipSource(mSources, path);
    std::lock_guard load(found->loadMutex);
    if (kept) {
        if (!found->loaded || found->source.lock() != kept)
            found->adopt(kept);
    } else if (!found->loaded || (needSource && found->usable && found->source.expired())) {
        found->adopt(openAndWait(path));
    }
    return found;
}

std::shared_ptr<ExtendedClipSource> ClipCache::currentClipSource(const QString& path)
{
    // Done before loadMutex is taken, so questions that the entry can already answer are not held
    // up by the opening.
    const auto current = openAndWait(path);
    std::shared_ptr<ExtendedClipSource> source;
    std::shared_ptr<DynamicMetadataCache> frames;
    {
        auto found = slot(path);
        std::lock_guard load(found->loadMutex);
        found->adopt(current);
        source = found->usableSource();
        frames = found->frames;
    }
    // The first frame's record is asked for by whoever shows the clip; read here, off their thread, and
    // with no lock held, so a read that waits on the file holds no other question.
    if (source && frames && !frames->contains(0)) {
        try {
            frames->insert(0,
                translateLibraryCall(kFrameCodes, __FILE__, __LINE__, [&] { return source->getDynamicMetadata(0); }));
        } catch (const DalvQtErrorValue&) {
            // Told to the one who asks for the record.
        }
    }
    return source;
}

void ClipCache::releaseClipSource(const QString& path, const std::weak_ptr<ExtendedClipSource>& source)
{
    // What was learnt from the source stays; a later question opens the clip again.
    ClipSourceCache::releaseClipSource(mSources, path, source);
}

std::shared_ptr<ExtendedClipSource> ClipCache::getClipSource(const QString& path)
{
    const auto found = entry(path, true);
    std::lock_guard load(found->loadMutex);
    return found->usableSource();
}

// A clip that could not be opened gives default metadata here, where frameTable() throws.
DalvLib::StaticMetadata ClipCache::getStaticMetadata(const QString& path)
{
    const auto found = entry(path, false);
    std::lock_guard load(found->loadMutex);
    return found->staticMetadata;
}

std::shared_ptr<DynamicMetadataCache> ClipCache::frameTable(const QString& path, const char* operation)
{
    const auto found = entry(path, false);
    std::lock_guard load(found->loadMutex);
    if (!found->frames) {
        throw DalvQtErrorValue(Result(ErrorCode::INVALID_STATE,
                                      std::string("ClipCache::") + operation + ": no metadata of '" +
                                          path.toStdString() + "' (the clip could not be opened).",
                                      __FILE__, __LINE__, ""));
    }
    return found->frames;
}

// A record already known needs no source. Otherwise the frame is read with no lock held, so two
// threads asking for the same frame may both read it.
DalvLib::DynamicMetadata ClipCache::getDynamicMetadata(const QString& path, std::uint64_t frame)
{
    if (auto known = frameTable(path, "getDynamicMetadata")->get(frame))
        return *known;
    std::shared_ptr<ExtendedClipSource> source;
    std::shared_ptr<DynamicMetadataCache> frames;
    {
        const auto found = entry(path, true);
        // Source and table are taken under one lock, so the record read goes into the table
        // belonging to that source's file.
        std::lock_guard load(found->loadMutex);
        source = found->usableSource();
        frames = found->frames;
    }
    if (!source || !frames) {
        throw DalvQtErrorValue(Result(ErrorCode::INVALID_STATE,
            "ClipCache::getDynamicMetadata: '" + path.toStdString() + "' can no longer be opened.", __FILE__, __LINE__,
            ""));
    }
    DalvLib::DynamicMetadata record
        = translateLibraryCall(kFrameCodes, __FILE__, __LINE__, [&] { return source->getDynamicMetadata(frame); });
    frames->insert(frame, record);
    return record;
}

// Needs a clip that could be opened, and opens it if this is the first question about it; throws
// INVALID_STATE otherwise.
void ClipCache::setDynamicMetadata(const QString& path, std::uint64_t frame, const DalvLib::DynamicMetadata& dm)
{
    frameTable(path, "setDynamicMetadata")->insert(frame, dm);
}

} // namespace DalvQt
