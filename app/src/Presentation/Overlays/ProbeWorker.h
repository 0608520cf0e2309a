#pragma once

#include "DalvLib/Transform/LogSignalTap.h"
#include "Presentation/Overlays/ProbeReading.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// Reads the probe's pixels off the GUI thread: a thread of its own takes the latest request (earlier ones
// still waiting are dropped), reads the pixels through read, and the log signal's at the same place from the
// latest log frame given, and hands the reading to done, on that thread.
// The destructor stops and joins the thread; a read in progress ends first.
class ProbeWorker {
public:
    // Fills samples with the area's 16-bit samples, rows packed, and channels with 1 or 4; false when the image
    // cannot be read (then the reading is invalid).
    using Read = std::function<bool(const QRect& area, std::vector<std::uint16_t>& samples, std::uint32_t& channels)>;
    using Done = std::function<void(const ProbeReading& reading)>;

    ProbeWorker(Read read, Done done);
    ~ProbeWorker();
    ProbeWorker(const ProbeWorker&) = delete;
    ProbeWorker& operator=(const ProbeWorker&) = delete;

    // Any thread; returns at once.
    void request(const ProbeRequest& request);
    // The log signal of a frame about to be shown (the chain publishes it just before the frame reaches the
    // viewer), then the frame shown: the log frame counts from then on when its number is the frame's, else the
    // frame has none (a display-referred clip). clearLog forgets both. Any thread.
    void offerLogFrame(std::shared_ptr<const DalvLib::Sdk::LogSignalFrame> frame);
    void frameShown(std::uint64_t frameNumber);
    void clearLog();

    // The log figures at the request's clip pixels, mapped onto the frame in proportion to the clip's size;
    // nothing for a curve not known or an area outside the frame. curve gets the curve's name.
    static std::optional<DalvAnalysis::LogStatistics> readLog(
        const DalvLib::Sdk::LogSignalFrame& frame, const ProbeRequest& request, QString& curve);
    // The request's clip area in the log frame's pixels (at least one pixel where it meets the frame).
    static QRect logArea(const ProbeRequest& request, std::uint32_t logWidth, std::uint32_t logHeight);

private:
    void run();

    Read mRead;
    Done mDone;
    std::mutex mMutex; // guards the four below
    std::optional<ProbeRequest> mPending;
    std::shared_ptr<const DalvLib::Sdk::LogSignalFrame> mOfferedLog;
    std::shared_ptr<const DalvLib::Sdk::LogSignalFrame> mLogFrame;
    bool mStop = false;
    std::condition_variable mWake;
    std::thread mThread; // last: starts once the rest is set up
};
