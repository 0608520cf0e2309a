#pragma once

#include "Core/Clip/IClipInfo.h"
#include "Presentation/Playback/FrameRateController.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class PlaybackController;

// A clock that moves on by a step at every reading and counts its readings; one thread only.
struct SteppingClock {
    FrameRateController::TimePoint now{std::chrono::seconds(100)};
    std::chrono::nanoseconds step{std::chrono::microseconds(1)};
    int readings = 0;
    FrameRateController::TimePoint last{};
    FrameRateController::TimePoint read()
    {
        ++readings;
        now += step;
        last = now;
        return now;
    }
    FrameRateController::Clock clock()
    {
        return [this] { return read(); };
    }
};

// A clip of the given frame count, rate, start frame number and drop-frame flag.
class FakeClipInfo : public IClipInfo {
public:
    FakeClipInfo(
        std::uint64_t frameCount, double frameRate, std::uint64_t startFrameNumber = 0, bool dropFrame = false);

    bool isFrameSequence() const override { return false; }
    bool codecFlagA() const override { return false; }
    bool isProRes() const override { return false; }
    bool codecFlagB() const override { return false; }
    bool hasClipSettings() const override { return true; }
    bool canChangeTonra() const override { return false; }
    bool hasTonra() const override { return true; }
};

// Stands in for the render chain: each request stops the running one (the last request wins) and is
// started from the event loop, where a worker thread paces every frame of it with the controller and
// reports it to onFrameDisplayed, checking for stop between frames.
class FakeChain {
public:
    explicit FakeChain(PlaybackController& controller);
    ~FakeChain();
    FakeChain(const FakeChain&) = delete;
    FakeChain& operator=(const FakeChain&) = delete;

    void render(std::uint64_t startFrame, std::uint64_t frameCount, std::int64_t stepSize);
    void stop();
    std::vector<std::uint64_t> displayed() const;

private:
    struct Request {
        std::uint64_t start;
        std::uint64_t count;
        std::int64_t step;
    };
    void startPending();

    PlaybackController& mController;
    std::optional<Request> mPending; // GUI thread
    std::thread mWorker;
    std::atomic<bool> mStop{false};
    mutable std::mutex mMutex; // guards mDisplayed
    std::vector<std::uint64_t> mDisplayed;
};
