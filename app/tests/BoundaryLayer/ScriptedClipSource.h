#pragma once

#include "DalvLib/Input/IClipSource.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace BoundaryTesting {

// How a scripted clip behaves: its frame count and duration, sizes per frame, and per side (the source a
// test makes itself, or the one the frame cache's prefetch thread opens through the registry) reads that
// fail or wait until released. Reads write a mark of side and frame into the first bytes of every buffer
// (at most 4096, so huge frames stay cheap) and the frame number into the metadata. Sizes are set before
// sources are made; holds, failures and counters may change at any time.
class ClipScript {
public:
    enum class Side { Direct, Prefetch };

    explicit ClipScript(int frameCount) : frames(frameCount), clipDuration(frameCount) {}

    int frames;
    std::int64_t clipDuration;
    std::function<std::size_t(std::uint64_t)> imageSize = [](std::uint64_t) { return std::size_t{64}; };
    std::uint16_t channels = 0;
    std::size_t audioBytes = 16;
    bool brokenStatic = false;   // getStaticMetadata throws
    bool directAnyFrame = false; // the direct side reads any frame number

    static std::uint8_t mark(Side side, std::uint64_t frame);

    void hold(Side side, std::uint64_t frame);
    void release(Side side, std::uint64_t frame);
    void fail(Side side, std::uint64_t frame);

    // False after ten seconds.
    bool waitForReadStart(Side side, std::uint64_t frame);
    bool waitForReadEnd(Side side, std::uint64_t frame);

    int reads(Side side, std::uint64_t frame) const;
    int readsBeyondEnd() const;
    std::uint64_t lastDirectFrame() const;

    // Called by the sources: waits while held, throws a library error for a failing read.
    void beginRead(Side side, std::uint64_t frame);
    void endRead(Side side, std::uint64_t frame);
    void countBeyondEnd();

private:
    using Key = std::pair<Side, std::uint64_t>;
    bool waitFor(const std::function<bool()>& condition);

    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::set<Key> mHeld;
    std::set<Key> mFailing;
    std::map<Key, int> mStarted;
    std::map<Key, int> mEnded;
    int mBeyondEnd = 0;
    std::uint64_t mLastDirect = 0;
};

// Paths whose file name contains "scripted" open, through the clip library's registry, the prefetch side
// of the script registered for that path (an unregistered path fails to open).
void registerScriptedFactory();
void registerScript(const std::string& path, std::shared_ptr<ClipScript> script);
void unregisterScript(const std::string& path);

std::shared_ptr<DalvLib::Input::IClipSource> makeScriptedSource(const std::string& path,
                                                                 std::shared_ptr<ClipScript> script,
                                                                 ClipScript::Side side = ClipScript::Side::Direct);

} // namespace BoundaryTesting
