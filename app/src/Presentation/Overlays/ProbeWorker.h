#pragma once

#include "Presentation/Overlays/ProbeReading.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// Reads the probe's pixels off the GUI thread: a thread of its own takes the latest request (earlier ones
// still waiting are dropped), reads the pixels through read and hands the reading to done, on that thread.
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

private:
    void run();

    Read mRead;
    Done mDone;
    std::mutex mMutex; // guards the two below
    std::optional<ProbeRequest> mPending;
    bool mStop = false;
    std::condition_variable mWake;
    std::thread mThread; // last: starts once the rest is set up
};
