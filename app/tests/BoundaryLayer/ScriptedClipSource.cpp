/*
 * Gives tests clip sources whose frame reads can be stalled, made to fail and counted. A
 * ClipScript holds the shared state; each ScriptedSource keeps a shared pointer to it and a side,
 * and brackets readFrame with beginRead and endRead, so a waiting test follows the read through
 * one mutex and condition variable. A test builds a source directly with makeScriptedSource, or
 * lets ScriptedFactory find the script by path in a locked map. For the second way,
 * registerScriptedFactory and registerScript must both have run before the path is opened.
 */
#include "ScriptedClipSource.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Input/ClipSourceFactory/ClipSourceFactory.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace BoundaryTesting {

namespace {

// Bytes past this keep whatever the buffer held, so a test may look for a mark only in the first
// 4096 bytes.
constexpr std::size_t kMarkedBytes = 4096;

void fillMark(DalvLib::span<std::uint8_t> buffer, std::uint8_t mark)
{
    std::memset(buffer.data(), mark, std::min(buffer.size(), kMarkedBytes));
}

class ScriptedSource : public DalvLib::Input::IClipSource {
public:
    ScriptedSource(std::string path, std::shared_ptr<ClipScript> script, ClipScript::Side side)
        : mPath(std::move(path)), mScript(std::move(script)), mSide(side)
    {
    }

    DalvLib::StaticMetadata getStaticMetadata() override
    {
        if (mScript->brokenStatic)
            DALV_THROW(INVALID_FORMAT, "no static metadata in " << mPath);
        DalvLib::StaticMetadata metadata;
        metadata.clipInfo.clipDuration = mScript->clipDuration;
        return metadata;
    }
    std::vector<DalvLib::DynamicMetadata> getAllDynamicMetadata(const DalvLib::Input::CancellationToken&) override
    {
        std::vector<DalvLib::DynamicMetadata> all;
        for (int f = 0; f < mScript->frames; ++f)
            all.push_back(getDynamicMetadata(static_cast<std::uint64_t>(f)));
        return all;
    }
    DalvLib::DynamicMetadata getDynamicMetadata(std::uint64_t frame) override
    {
        check(frame);
        DalvLib::DynamicMetadata dm;
        dm.frameNo = frame;
        return dm;
    }
    std::uint64_t getMetadataFrameCount() override { return static_cast<std::uint64_t>(mScript->frames); }
    bool hasStaticMetadata() override { return !mScript->brokenStatic; }
    void readFrame(std::uint64_t frame, DalvLib::span<std::uint8_t> image,
                   DalvLib::span<DalvLib::span<std::uint8_t>> audio, DalvLib::DynamicMetadata& metadata) override
    {
        check(frame);
        // Comes after check, so a refused frame shows in readsBeyondEnd and not in reads. It may
        // block or throw, and a read that fails here leaves the buffers and metadata untouched.
        mScript->beginRead(mSide, frame);
        const std::uint8_t mark = ClipScript::mark(mSide, frame);
        fillMark(image, mark);
        // Channel c holds mark + 1 + c: prefetched frame 5 has 0x85 in the image, 0x86 in channel
        // 0 and 0x87 in channel 1. Buffers beyond the script's channels stay unwritten.
        for (std::size_t c = 0; c < std::min<std::size_t>(audio.size(), mScript->channels); ++c)
            fillMark(audio[c], static_cast<std::uint8_t>(mark + 1 + c));
        metadata = DalvLib::DynamicMetadata{};
        metadata.frameNo = frame;
        metadata.pitch = mark;
        // Last, so that once waitForReadEnd sees a successful read, its buffers and metadata are
        // complete.
        mScript->endRead(mSide, frame);
    }
    std::string_view getPath() const override { return mPath; }
    std::uint16_t getAudioChannelCount() override { return mScript->channels; }
    void readAudio(std::uint64_t frame, DalvLib::span<DalvLib::span<std::uint8_t>> buffers) override
    {
        for (std::uint16_t c = 0; c < buffers.size(); ++c)
            readAudioChannel(frame, c, buffers[c]);
    }
    void readAudioChannel(std::uint64_t frame, std::uint16_t channel, DalvLib::span<std::uint8_t> buffer) override
    {
        // No beginRead here: holds, failures and read counts apply to readFrame alone.
        check(frame);
        fillMark(buffer, static_cast<std::uint8_t>(ClipScript::mark(mSide, frame) + 1 + channel));
    }
    std::size_t getAudioDataSize(std::uint64_t frame, std::uint16_t channel) override
    {
        check(frame);
        if (channel >= mScript->channels)
            DALV_THROW(INVALID_ARGUMENT, "no audio channel " << channel);
        return mScript->audioBytes;
    }
    DalvLib::Input::AudioType getAudioType() override
    {
        return mScript->channels == 0 ? DalvLib::Input::AudioType::None : DalvLib::Input::AudioType::Pcm;
    }
    void readImage(std::uint64_t frame, DalvLib::span<std::uint8_t> buffer) override
    {
        check(frame);
        fillMark(buffer, ClipScript::mark(mSide, frame));
    }
    std::size_t getImageSize(std::uint64_t frame) override
    {
        check(frame);
        return mScript->imageSize(frame);
    }
    std::uint64_t getFrameCount() override { return static_cast<std::uint64_t>(mScript->frames); }
    DalvLib::CodecFamily getCodecFamily() override { return DalvLib::CodecFamily::UlvorawUncompressed; }

private:
    // With 10 frames, frame 9 passes while frame 10 is counted and throws. If directAnyFrame is
    // set, the direct side gets frame 10 too, but the prefetch side is still refused. Size and
    // metadata calls pass through here as well, so they also add to readsBeyondEnd.
    void check(std::uint64_t frame)
    {
        if (frame < static_cast<std::uint64_t>(mScript->frames))
            return;
        if (mSide == ClipScript::Side::Direct && mScript->directAnyFrame)
            return;
        mScript->countBeyondEnd();
        DALV_THROW(INVALID_ARGUMENT, "no frame " << frame);
    }

    std::string mPath;
    std::shared_ptr<ClipScript> mScript;
    ClipScript::Side mSide;
};

std::mutex gScriptsLock; // guards gScripts
std::map<std::string, std::shared_ptr<ClipScript>> gScripts;

std::string fileName(std::string_view path)
{
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

class ScriptedFactory : public DalvLib::Input::IClipSourceFactory {
public:
    // Looks at the file name alone: "/x/scripted-a.mxf" is taken, "/scripted/a.mxf" is not.
    bool canHandle(std::string_view path) override { return fileName(path).find("scripted") != std::string::npos; }
    std::unique_ptr<DalvLib::Input::IClipSource> create(std::string_view path) override
    {
        std::shared_ptr<ClipScript> script;
        {
            // Copying the pointer under the lock keeps the script alive even if the path is
            // unregistered before the source is built.
            std::lock_guard lock(gScriptsLock);
            const auto found = gScripts.find(std::string(path));
            if (found != gScripts.end())
                script = found->second;
        }
        if (!script)
            DALV_THROW(INVALID_FORMAT, "no script for " << path);
        return std::make_unique<ScriptedSource>(std::string(path), std::move(script), ClipScript::Side::Prefetch);
    }
};

} // namespace

std::uint8_t ClipScript::mark(Side side, std::uint64_t frame)
{
    // Bit 7 is the side and the low six bits are the frame, so frame 5 gives 0x85 or 0x05, and
    // frame 64 repeats the mark of frame 0. Bit 6 stays clear to take the carry when a channel
    // offset is added.
    return static_cast<std::uint8_t>((side == Side::Prefetch ? 0x80 : 0x00) | (frame & 0x3f));
}

void ClipScript::hold(Side side, std::uint64_t frame)
{
    std::lock_guard lock(mMutex);
    mHeld.insert({side, frame});
}

void ClipScript::release(Side side, std::uint64_t frame)
{
    {
        std::lock_guard lock(mMutex);
        // Erased under the mutex, or a reader could test its condition just before the change and
        // then sleep through the notification.
        mHeld.erase({side, frame});
    }
    mChanged.notify_all();
}

void ClipScript::fail(Side side, std::uint64_t frame)
{
    std::lock_guard lock(mMutex);
    // Stays in force for later reads of the frame. Set while a read is held, it still applies,
    // because beginRead looks for it after the wait.
    mFailing.insert({side, frame});
}

bool ClipScript::waitFor(const std::function<bool()>& condition)
{
    std::unique_lock lock(mMutex);
    // The condition runs with mMutex locked, so it must use the fields directly; calling reads()
    // from it would lock the same mutex twice.
    return mChanged.wait_for(lock, std::chrono::seconds(10), condition);
}

bool ClipScript::waitForReadStart(Side side, std::uint64_t frame)
{
    return waitFor([&] { return mStarted.count({side, frame}) != 0; });
}

bool ClipScript::waitForReadEnd(Side side, std::uint64_t frame)
{
    return waitFor([&] { return mEnded.count({side, frame}) != 0; });
}

int ClipScript::reads(Side side, std::uint64_t frame) const
{
    std::lock_guard lock(mMutex);
    const auto found = mStarted.find({side, frame});
    return found == mStarted.end() ? 0 : found->second;
}

int ClipScript::readsBeyondEnd() const
{
    std::lock_guard lock(mMutex);
    return mBeyondEnd;
}

std::uint64_t ClipScript::lastDirectFrame() const
{
    // Zero means either that no direct read has begun or that the last one was of frame 0;
    // reads(Side::Direct, 0) tells them apart.
    std::lock_guard lock(mMutex);
    return mLastDirect;
}

void ClipScript::beginRead(Side side, std::uint64_t frame)
{
    std::unique_lock lock(mMutex);
    ++mStarted[{side, frame}];
    if (side == Side::Direct)
        mLastDirect = frame;
    // Announced before waiting, so a test can hold a frame, see its read start, and only then
    // release it.
    mChanged.notify_all();
    // Has no time limit: a frame that is held and not released blocks its reader for good.
    mChanged.wait(lock, [&] { return mHeld.count({side, frame}) == 0; });
    if (mFailing.count({side, frame}) != 0) {
        // The throw below skips endRead, so the end is counted here and waitForReadEnd also
        // returns for a failed read.
        ++mEnded[{side, frame}];
        mChanged.notify_all();
        DALV_THROW(FILE_IO_ERROR, "scripted failure of frame " << frame);
    }
}

void ClipScript::endRead(Side side, std::uint64_t frame)
{
    {
        std::lock_guard lock(mMutex);
        ++mEnded[{side, frame}];
    }
    mChanged.notify_all();
}

void ClipScript::countBeyondEnd()
{
    std::lock_guard lock(mMutex);
    ++mBeyondEnd;
}

void registerScriptedFactory()
{
    // The static initializer runs once, however many tests call this function.
    static const bool registered = [] {
        DalvLib::Input::ClipSourceFactory::instance().registerFactory("0-scripted", std::make_unique<ScriptedFactory>());
        return true;
    }();
    (void)registered;
}

void registerScript(const std::string& path, std::shared_ptr<ClipScript> script)
{
    std::lock_guard lock(gScriptsLock);
    // Replaces an earlier script for the path; sources already open keep the one they were made
    // with.
    gScripts[path] = std::move(script);
}

void unregisterScript(const std::string& path)
{
    std::lock_guard lock(gScriptsLock);
    gScripts.erase(path);
}

std::shared_ptr<DalvLib::Input::IClipSource> makeScriptedSource(const std::string& path,
                                                                 std::shared_ptr<ClipScript> script,
                                                                 ClipScript::Side side)
{
    return std::make_shared<ScriptedSource>(path, std::move(script), side);
}

} // namespace BoundaryTesting
