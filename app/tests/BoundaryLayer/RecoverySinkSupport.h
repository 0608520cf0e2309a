#pragma once

#include "BoundaryLayer/Caches/IClipCache.h"
#include "ScriptedClipSource.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace BoundaryTesting {

// What the render engine hands one recording sink. Pushes of gated frames wait until released; close may
// be told to throw. Any thread.
struct SinkRecord {
    bool opened = false;
    bool closed = false;
    std::optional<std::uint64_t> cbeImageSize;
    std::vector<std::uint64_t> frames;
    std::vector<std::size_t> sizes;
    std::vector<std::vector<std::uint8_t>> audioFirstBytes; // per push: the first byte of each span
    bool closeThrows = false;

    void gate(std::uint64_t frame);
    void release(std::uint64_t frame);
    // Processes the GUI thread's events meanwhile (a job writes only once its start was delivered there);
    // false after ten seconds.
    bool waitForPush(std::uint64_t frame);
    // Copies of the fields above under the lock.
    std::vector<std::uint64_t> pushedFrames();

    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::uint64_t> gates;
    std::set<std::uint64_t> entered;
};

// Output paths whose file name contains "recording" get a recording sink; its record is found by the
// output's base name (the name up to its first dot, without the hidden file's leading dot).
void registerRecordingSinkFactory();
std::shared_ptr<SinkRecord> sinkRecord(const std::string& baseName);
void clearSinkRecords();

// An IClipCache over scripted clips: static metadata with the script's clip duration, an audio set when
// asked for, the given video codec and CBE size; sources of the script's direct side.
class ScriptedClipCache : public DalvQt::IClipCache {
public:
    struct Clip {
        std::shared_ptr<ClipScript> script;
        bool audioSet = false;
        DalvLib::Metadata::VideoCodec codec = DalvLib::Metadata::VideoCodec::UlvorawUncompressed;
        std::optional<std::uint64_t> cbeImageSize;
        bool noSource = false;
    };
    void addClip(const QString& path, Clip clip);

    std::shared_ptr<DalvQt::ExtendedClipSource> getClipSource(const QString& path) override;
    DalvLib::StaticMetadata getStaticMetadata(const QString& path) override;
    DalvLib::DynamicMetadata getDynamicMetadata(const QString& path, std::uint64_t frame) override;
    void setDynamicMetadata(const QString&, std::uint64_t, const DalvLib::DynamicMetadata&) override {}

private:
    Clip clip(const QString& path);

    std::mutex mMutex;
    std::vector<std::pair<QString, Clip>> mClips; // guarded by mMutex
};

} // namespace BoundaryTesting
