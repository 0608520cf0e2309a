#pragma once

#include "DalvAnalysis/FalseColour.h"
#include "DalvLib/Transform/LogSignalTap.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// A false-colour picture of one frame: premultiplied RGBA 8-bit, rows packed; in stops from its log signal, or in
// IRE-style bands of its display code when it has none.
struct FalseColourPicture {
    DalvAnalysis::FalseColourScale scale = DalvAnalysis::FalseColourScale::LogStops;
    std::uint64_t frameNumber = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// Turns the log signal of each frame shown into false colour in stops, on a thread of its own, while enabled:
// listens to the tap then (the tap's thread only keeps the frame), works on the latest frame (earlier ones
// waiting are dropped) and hands each picture to done on its thread. For a display-referred clip (ProRes: what the
// tap carries is its display picture taken into the look's log space, not a camera's) the frames shown are given
// as displayed instead and shown in IRE-style bands of their display code. setEnabled and setDisplayReferred come
// from one thread at a time; the destructor stops listening and joins the thread.
class FalseColourWorker {
public:
    using Done = std::function<void(std::shared_ptr<const FalseColourPicture> picture)>;

    FalseColourWorker(std::shared_ptr<DalvLib::Sdk::LogSignalTap> tap, Done done);
    ~FalseColourWorker();
    FalseColourWorker(const FalseColourWorker&) = delete;
    FalseColourWorker& operator=(const FalseColourWorker&) = delete;

    void setEnabled(bool enabled);

    void setDisplayReferred(bool displayReferred);

    // A frame about to be shown, 16-bit RGBA display code (width x 8 bytes a row at least, pitch apart), from
    // the drawing thread: only while enabled for a display-referred clip, kept (not copied) through memory, which
    // owns the bytes and must not change them, until the thread has made its false colour; a frame still waiting
    // gives way to it.
    void displayFrame(std::uint64_t frameNumber, std::shared_ptr<const void> memory, const std::uint8_t* rgba,
        std::uint64_t byteSize, std::uint32_t width, std::uint32_t height, std::uint64_t pitch);

    // The picture of a frame of the log signal; null for an unreadable frame or a curve not known.
    static std::shared_ptr<const FalseColourPicture> picture(const DalvLib::Sdk::LogSignalFrame& frame);
    // The IRE-style picture of display code (16-bit RGBA); null for a view whose rows do not fit its bytes.
    static std::shared_ptr<const FalseColourPicture> displayPicture(
        std::uint64_t frameNumber, const DalvAnalysis::ImageView& rgba);

private:
    void run();

    std::shared_ptr<DalvLib::Sdk::LogSignalTap> mTap;
    Done mDone;
    std::uint64_t mSubscription = 0;
    std::mutex mMutex; // guards the frames waiting and mStop
    std::shared_ptr<const DalvLib::Sdk::LogSignalFrame> mPending;
    std::atomic<bool> mEnabled{false};
    std::atomic<bool> mDisplayReferred{false};
    // A display frame waiting: its bytes, kept alive by their owner.
    std::shared_ptr<const void> mDisplayMemory;
    DalvAnalysis::ImageView mDisplay;
    std::uint64_t mDisplayNumber = 0;
    bool mStop = false;
    std::condition_variable mWake;
    std::thread mThread; // last: starts once the rest is set up
};
