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
// IRE-style bands of its display code when it has none. Made at a step (step x step image pixels a picture pixel,
// drawn stretched over the image) where the view shows the image that much smaller, and then at most as many
// pixels as the image spans in the view: each the block of the step under its centre (falseColourPictureShown).
struct FalseColourPicture {
    DalvAnalysis::FalseColourScale scale = DalvAnalysis::FalseColourScale::LogStops;
    std::uint64_t frameNumber = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t step = 1;
    std::uint32_t planeStep = 0; // the step of the raw clip plane it was made with, 0 without one
    std::vector<std::uint8_t> rgba;
};

// Turns the log signal of each frame shown into false colour in stops, on a thread of its own, while enabled:
// listens to the tap then (the tap's thread only keeps the frame), works on the latest frame (earlier ones
// waiting are dropped) and hands each picture to done on its thread. Raw clips' clip planes are asked for one
// frame at a time, as the thread takes one, and only frames that carry theirs are taken; when the newest frame
// shown came without it and no other is on its way, wantFrame (on the thread) asks for the frame shown again.
// For a display-referred clip (ProRes: what the tap carries is its display picture taken into the look's log
// space, not a camera's) the frames shown are given as displayed instead and shown in IRE-style bands of their
// display code. Pictures are made at the step the view's scale allows (setShownScale), again from the last
// frame when the scale changes; their buffers are used again. setEnabled and setDisplayReferred come from one
// thread at a time; the destructor stops listening and joins the thread.
class FalseColourWorker {
public:
    using Done = std::function<void(std::shared_ptr<const FalseColourPicture> picture)>;
    using WantFrame = std::function<void()>;

    FalseColourWorker(std::shared_ptr<DalvLib::Sdk::LogSignalTap> tap, Done done, WantFrame wantFrame = {});
    ~FalseColourWorker();
    FalseColourWorker(const FalseColourWorker&) = delete;
    FalseColourWorker& operator=(const FalseColourWorker&) = delete;

    void setEnabled(bool enabled);

    void setDisplayReferred(bool displayReferred);

    // Playback stopped: the frame left on screen is now a still. When the newest frame shown came without its
    // clip plane (its ask went to a frame never shown), it is asked for again, with its plane, through wantFrame.
    void stillShown();

    // The viewer was cleared (another clip): the last frame is not made again at another step.
    void forgetLastFrame();

    // A frame was drawn; from any thread. After a picture the next frame waits for one: a picture made while no
    // frame is drawn (the pacing dropping the frames it was made for) would never be seen.
    void frameShown();

    // Drawable pixels an image pixel as the view shows it (the larger of the two axes); from any thread.
    void setShownScale(double scale);

    // A frame about to be shown, 16-bit RGBA display code (width x 8 bytes a row at least, pitch apart), from
    // the drawing thread: only while enabled for a display-referred clip, kept (not copied) through memory, which
    // owns the bytes and must not change them, until the thread has made its false colour; a frame still waiting
    // gives way to it.
    void displayFrame(std::uint64_t frameNumber, std::shared_ptr<const void> memory, const std::uint8_t* rgba,
        std::uint64_t byteSize, std::uint32_t width, std::uint32_t height, std::uint64_t pitch);

    // The largest step at most the view's scale allows that divides both sides (1 at 100 % and over).
    static std::uint32_t stepFor(double scale, std::uint32_t width, std::uint32_t height);
    // The drawable pixels an image of this size spans at the view's scale, 0 for a side at 100 % and over.
    static DalvAnalysis::ShownSize shownFor(double scale, std::uint32_t width, std::uint32_t height);

private:
    // Pictures' buffers once drawn, for the next pictures; shared with the pictures' deleters.
    struct Buffers {
        std::mutex mutex;
        std::vector<std::vector<std::uint8_t>> free;
    };

    void run();
    void onFrame(const std::shared_ptr<const DalvLib::Sdk::LogSignalFrame>& frame);
    // The frame shown asked for again through wantFrame, with its clip plane.
    void askFrameAgain();
    // At step, or at the step of the frame's clip plane when that cannot serve step.
    static bool makePicture(const DalvLib::Sdk::LogSignalFrame& frame, std::uint32_t step, double scale,
        FalseColourPicture& out);
    // The step of a picture of the last frame's size at the view's scale (1 before any frame).
    std::uint32_t shownStep() const;
    // Whether the frame's clip plane holds the pixels a picture at step reads.
    static bool planeServes(const DalvLib::Sdk::LogSignalFrame& frame, std::uint32_t step);
    static bool makeDisplayPicture(std::uint64_t frameNumber, const DalvAnalysis::ImageView& rgba, std::uint32_t step,
        double scale, FalseColourPicture& out);
    std::shared_ptr<FalseColourPicture> freshPicture();

    std::shared_ptr<DalvLib::Sdk::LogSignalTap> mTap;
    Done mDone;
    WantFrame mWantFrame;
    std::shared_ptr<Buffers> mBuffers = std::make_shared<Buffers>();
    std::uint64_t mSubscription = 0;
    std::mutex mMutex; // guards the frames waiting, the last frame and mStop
    std::shared_ptr<const DalvLib::Sdk::LogSignalFrame> mPending;
    // The last frame made (log signal, or display code with its bytes), for a picture at another step.
    std::shared_ptr<const DalvLib::Sdk::LogSignalFrame> mLast;
    std::shared_ptr<const void> mLastDisplayMemory;
    DalvAnalysis::ImageView mLastDisplay;
    std::uint64_t mLastDisplayNumber = 0;
    std::uint32_t mLastStep = 0;
    DalvAnalysis::ShownSize mLastShown;
    bool mRestep = false;
    // Frames shown without their clip plane since the last one taken, and the asks for a frame shown again that
    // brought none.
    bool mLeftOutSince = false;
    bool mBusy = false; // the thread is making a picture
    bool mAwaitShown = false; // a picture was made since the last frame drawn
    int mWantsUnanswered = 0;
    // Since stillShown, until a frame with its plane comes: the still may be asked for up to kStillAsks times.
    bool mStill = false;
    static constexpr int kStillAsks = 4;
    std::atomic<bool> mEnabled{false};
    std::atomic<bool> mDisplayReferred{false};
    std::atomic<double> mShownScale{1.0};
    std::atomic<std::uint64_t> mFrameSize{0}; // the last log frame's width << 32 | height
    // A display frame waiting: its bytes, kept alive by their owner.
    std::shared_ptr<const void> mDisplayMemory;
    DalvAnalysis::ImageView mDisplay;
    std::uint64_t mDisplayNumber = 0;
    bool mStop = false;
    std::condition_variable mWake;
    std::thread mThread; // last: starts once the rest is set up
};
