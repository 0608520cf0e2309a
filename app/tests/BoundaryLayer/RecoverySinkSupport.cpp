/*
 * Gives tests a clip sink that records what it is handed and a clip cache that answers from
 * scripts. The registered factory makes a sink for paths whose base name contains "recording", and
 * the sink writes into a SinkRecord kept in a process-wide map under that base name. Test and sink
 * therefore share one record, whichever asks for it first. Gates in the record let a test hold the
 * push of a chosen frame and let it go later.
 */
#include "RecoverySinkSupport.h"

#include "BoundaryTestSupport.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Output/ClipSinkFactory/ClipSinkFactory.h"
#include "Utils/DalvQtErrorValue.h"

#include <map>

namespace BoundaryTesting {

namespace {

std::mutex gRecordsLock; // guards gRecords
std::map<std::string, std::shared_ptr<SinkRecord>> gRecords;

// For "/out/.recording.Ab12Cd.mxf" the folder goes first, then the one leading dot, then
// everything from the next dot on, leaving "recording". A hidden working file and its final name
// thus lead to the same record. Without a dot the whole name is returned.
std::string baseName(std::string_view path)
{
    const auto slash = path.rfind('/');
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    if (!name.empty() && name.front() == '.')
        name.erase(0, 1);
    return name.substr(0, name.find('.'));
}

class RecordingSink : public DalvLib::Output::IClipSink {
public:
    explicit RecordingSink(std::shared_ptr<SinkRecord> record) : mRecord(std::move(record)) {}

    void open(const DalvLib::StaticMetadata& clipMetadata) override
    {
        const std::lock_guard lock(mRecord->mutex);
        mRecord->opened = true;
        mRecord->cbeImageSize = clipMetadata.application.cbeImageSize;
    }
    bool isOpen() const override { return mRecord->opened && !mRecord->closed; }
    void push(std::uint64_t frameNumber, std::shared_ptr<DalvLib::IMemBlock> image,
              DalvLib::span<const DalvLib::span<const std::uint8_t>> audio, DalvLib::DynamicMetadata&,
              const DalvLib::StaticMetadata&) override
    {
        std::unique_lock lock(mRecord->mutex);
        // Noted before the wait, so waitForPush can report a push that is still held, while
        // pushedFrames shows the frame only once its gate is gone.
        mRecord->entered.insert(frameNumber);
        mRecord->changed.notify_all();
        // The wait gives up the mutex, so release can take it and erase the gate. A gate has to be
        // set before its frame's push gets here, or the push runs through.
        mRecord->changed.wait(lock, [&] { return mRecord->gates.count(frameNumber) == 0; });
        mRecord->frames.push_back(frameNumber);
        mRecord->sizes.push_back(image->constData().size);
        std::vector<std::uint8_t> firsts;
        // An empty span counts as 0, which keeps one entry per span: {7, 8} and {} give {7, 0}.
        for (const auto& channel : audio)
            firsts.push_back(channel.empty() ? 0 : channel[0]);
        mRecord->audioFirstBytes.push_back(std::move(firsts));
    }
    std::vector<DalvLib::PixelFormat> supportedPixelFormats() const override { return {}; }
    DalvLib::Platform platform() const override { return DalvLib::Platform::CPU; }
    bool isUnboxedOutput() const override { return false; }
    void close() override
    {
        const std::lock_guard lock(mRecord->mutex);
        // The throw comes before closed is set, so a sink whose close failed still counts as open.
        if (mRecord->closeThrows)
            DALV_THROW(FILE_IO_ERROR, "scripted close failure");
        mRecord->closed = true;
    }

private:
    std::shared_ptr<SinkRecord> mRecord;
};

class RecordingFactory : public DalvLib::Output::IClipSinkFactory {
public:
    std::unique_ptr<DalvLib::Output::IClipSink> create(std::string_view path, std::string_view) const override
    {
        return std::make_unique<RecordingSink>(sinkRecord(baseName(path)));
    }
    bool canHandle(std::string_view path, std::string_view) const override
    {
        return baseName(path).find("recording") != std::string::npos;
    }
};

} // namespace

void SinkRecord::gate(std::uint64_t frame)
{
    const std::lock_guard lock(mutex);
    gates.insert(frame);
}

void SinkRecord::release(std::uint64_t frame)
{
    {
        const std::lock_guard lock(mutex);
        gates.erase(frame);
    }
    // All waiters are woken, since pushes of several frames may wait on this one condition; each
    // checks its own gate again.
    changed.notify_all();
}

bool SinkRecord::waitForPush(std::uint64_t frame)
{
    // The lock is taken anew for each check and not held while events are processed, otherwise the
    // pushing thread could not enter its frame.
    return processEventsUntil([&] {
        const std::lock_guard lock(mutex);
        return entered.count(frame) != 0;
    });
}

std::vector<std::uint64_t> SinkRecord::pushedFrames()
{
    const std::lock_guard lock(mutex);
    return frames;
}

void registerRecordingSinkFactory()
{
    // A function-local static runs its initialiser once per process, so every test may call this
    // without registering a second factory.
    static const bool registered = [] {
        DalvLib::Output::ClipSinkFactory::instance().registerFactory("0-recording", std::make_unique<RecordingFactory>());
        return true;
    }();
    (void)registered;
}

std::shared_ptr<SinkRecord> sinkRecord(const std::string& name)
{
    const std::lock_guard lock(gRecordsLock);
    // operator[] inserts an empty pointer for an unknown name, which is then filled, so asking for
    // a record also creates it.
    auto& record = gRecords[name];
    if (!record)
        record = std::make_shared<SinkRecord>();
    return record;
}

void clearSinkRecords()
{
    const std::lock_guard lock(gRecordsLock);
    // Sinks and tests that still hold a record keep it alive; the next request for the same name
    // gets a fresh one.
    gRecords.clear();
}

void ScriptedClipCache::addClip(const QString& path, Clip clip)
{
    const std::lock_guard lock(mMutex);
    mClips.emplace_back(path, std::move(clip));
}

// Returns a copy, so callers work without the lock, though the script behind it stays shared. The
// search runs from the front: of two clips added under one path, the first is found.
ScriptedClipCache::Clip ScriptedClipCache::clip(const QString& path)
{
    const std::lock_guard lock(mMutex);
    for (const auto& [p, c] : mClips)
        if (p == path)
            return c;
    throw DalvQt::DalvQtErrorValue(
        DalvQt::Result(DalvQt::ErrorCode::NOT_FOUND, "ScriptedClipCache: no clip", __FILE__, __LINE__, ""));
}

std::shared_ptr<DalvQt::ExtendedClipSource> ScriptedClipCache::getClipSource(const QString& path)
{
    const Clip c = clip(path);
    // Lets a test have a clip whose metadata can be read but whose source is null.
    if (c.noSource)
        return nullptr;
    return std::make_shared<DalvQt::ExtendedClipSource>(makeScriptedSource(path.toStdString(), c.script));
}

DalvLib::StaticMetadata ScriptedClipCache::getStaticMetadata(const QString& path)
{
    const Clip c = clip(path);
    DalvLib::StaticMetadata metadata;
    metadata.clipInfo.clipDuration = c.script->clipDuration;
    metadata.clipInfo.videoCodec = c.codec;
    metadata.application.cbeImageSize = c.cbeImageSize;
    // Without audioSet the metadata has no audio at all, which differs from an audio set with no
    // channels.
    if (c.audioSet) {
        metadata.audio = DalvLib::Metadata::Audio{};
        metadata.audio->audioChannels = c.script->channels;
    }
    return metadata;
}

// The clip is looked up only for its error: an unknown path throws here as in the other getters.
DalvLib::DynamicMetadata ScriptedClipCache::getDynamicMetadata(const QString& path, std::uint64_t frame)
{
    DalvLib::DynamicMetadata dm;
    (void)clip(path);
    dm.frameNo = frame;
    return dm;
}

} // namespace BoundaryTesting
