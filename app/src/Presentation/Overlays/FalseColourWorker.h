#pragma once

#include "DalvLib/Transform/LogSignalTap.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A false-colour picture of one frame's log signal: premultiplied RGBA 8-bit, rows packed.
struct FalseColourPicture {
    std::uint64_t frameNumber = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// Turns the log signal of each frame shown into false colour in stops, on a thread of its own, while enabled:
// listens to the tap then (the tap's thread only keeps the frame), works on the latest frame (earlier ones
// waiting are dropped) and hands each picture to done on its thread. setEnabled comes from one thread at a time;
// the destructor stops listening and joins the thread.
class FalseColourWorker {
public:
    using Done = std::function<void(std::shared_ptr<const FalseColourPicture> picture)>;

    FalseColourWorker(std::shared_ptr<DalvLib::Sdk::LogSignalTap> tap, Done done);
    ~FalseColourWorker();
    FalseColourWorker(const FalseColourWorker&) = delete;
    FalseColourWorker& operator=(const FalseColourWorker&) = delete;

    void setEnabled(bool enabled);

    // The picture of a frame of the log signal; null for an unreadable frame or a curve not known.
    static std::shared_ptr<const FalseColourPicture> picture(const DalvLib::Sdk::LogSignalFrame& frame);

private:
    void run();

    std::shared_ptr<DalvLib::Sdk::LogSignalTap> mTap;
    Done mDone;
    std::uint64_t mSubscription = 0;
    std::mutex mMutex; // guards the two below
    std::shared_ptr<const DalvLib::Sdk::LogSignalFrame> mPending;
    bool mStop = false;
    std::condition_variable mWake;
    std::thread mThread; // last: starts once the rest is set up
};
