#pragma once

#include "DalvLib/Sdk/ColorSpace.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace DalvLib::Sdk {

// One frame of the camera's log signal as it enters the look (before the look, its CDL and the display
// rendering): interleaved 32-bit float RGB (channels 3) or monochrome (1), 1.0 the top code, in the clip's log
// encoding (colorSpace: Gamvo3/Tonra3 or Gamvo4/Tonra4). The memory is the chain's own block, held for as long as
// the frame is; nobody writes it while a frame holds it.
struct LogSignalFrame {
    std::uint64_t frameNumber = 0; // the clip's frame number
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t channels = 3;
    std::uint64_t pitch = 0; // bytes from one row to the next
    const std::uint8_t* data = nullptr;
    std::uint64_t byteSize = 0; // bytes readable from data
    ColorSpace colorSpace;
    std::shared_ptr<const void> memory; // keeps data alive
    // Raw clips while a listener asks for it: non-zero where a raw sample the pixel was made from was at the
    // sensor's white level, rows packed within memory. At clipPlaneStep n only the middle pixel of each n x n block,
    // byte (i, j) for pixel (min(i * n + n / 2, width - 1), min(j * n + n / 2, height - 1)), of
    // ((width - 1) / n + 1) x ((height - 1) / n + 1) bytes. Null for clips without raw samples.
    const std::uint8_t* clipPlane = nullptr;
    std::uint32_t clipPlaneStep = 1;
    // True when the frame was left without its clip plane: no listener wanted it when the frame entered the chain.
    // A listener that needs the plane takes the frames without this (raw or not, a frame it asked for).
    bool clipPlaneLeftOut = false;
};

// Where consumers of the log signal listen. The render chain publishes each frame it shows, on its output thread
// just before the frame reaches the viewer, once its device work is done; with no listener the chain holds
// nothing back and does no work for the tap. Listeners run on that thread, one after another, and must return at
// once (keep the frame, hand it to a worker of their own); a listener that throws is logged and skipped.
// Clips without a log signal (display-referred ones such as ProRes) publish nothing. Thread-safe.
class LogSignalTap {
public:
    using Listener = std::function<void(const std::shared_ptr<const LogSignalFrame>&)>;

    // Returns the listener's id (never 0). With clipPlane, raw clips' frames carry their clip plane while the
    // listener is there (its making costs the decoder a pass over the raw frame).
    std::uint64_t subscribe(Listener listener, bool clipPlane = false);
    // A listener that takes only the frames it asks for (askSignal, askClipPlane): while no other listens, the
    // chain keeps the log signal of the asked frames only. It also sees the frames other listeners take.
    std::uint64_t subscribeAsked(Listener listener);
    // Such a listener taking every frame for a while (standing still: every step is measured) or, with false,
    // only the asked ones again.
    void setTakesEveryFrame(std::uint64_t id, bool every);
    // After it returns the listener is not running and is not called again. Not from within a listener.
    void unsubscribe(std::uint64_t id);
    bool hasListeners() const;
    bool wantsClipPlane() const;
    // For a listener that needs the clip plane only of the frames it takes: the next frame to enter the chain
    // carries it (one frame an ask), at the step given (see LogSignalFrame; asks at different steps, or a
    // listener of subscribe with clipPlane, make it at 1). An ask whose frame is never published (dropped,
    // failed) is asked again for the next frame to enter after a later frame is published.
    void askClipPlane(std::uint32_t step = 1);
    // The same for the log signal alone (for listeners of subscribeAsked).
    void askSignal();

    // The chain, as a frame enters it: its number for publish, and whether it is to carry its clip plane
    // (a listener always wants it, or one asked since the last frame entered: the ask is taken), and whether its
    // log signal is to be kept for publish at all (a listener takes every frame, or one asked for this one).
    struct Admission {
        std::uint64_t number = 0;
        bool clipPlane = false;
        std::uint32_t clipPlaneStep = 1;
        bool signal = false;
    };
    Admission admit();

    // admitted: the frame's admission number, 0 for a frame that was not admitted.
    void publish(const std::shared_ptr<const LogSignalFrame>& frame, std::uint64_t admitted = 0) const;
    // An admitted frame came out without its log signal (not asked for, or not readable): as for publish, an
    // earlier frame's ask that never came out is asked again. Calls no listener.
    void pass(std::uint64_t admitted) const;

private:
    // With mMutex held.
    void countListeners();
    void ask(std::uint8_t what, std::uint32_t step);
    // Two asks' steps as one (0: no step asked).
    static std::uint32_t mergedStep(std::uint32_t a, std::uint32_t b);
    // With mMutex held: the asks of frames admitted before `admitted` that never came out are asked again.
    void settle(std::uint64_t admitted) const;

    struct Entry {
        std::uint64_t id;
        std::shared_ptr<Listener> listener;
        bool clipPlane = false;
        bool asked = false;
    };

    static constexpr std::uint8_t kAskSignal = 1;
    static constexpr std::uint8_t kAskClipPlane = 2;

    std::atomic<std::size_t> mCount{0};
    std::atomic<std::size_t> mEveryFrameCount{0};
    std::atomic<std::size_t> mClipPlaneCount{0};
    // Guards the list, the next id and the calls running.
    mutable std::mutex mMutex;
    mutable std::condition_variable mIdle;
    std::vector<Entry> mListeners;
    std::uint64_t mNextId = 1;
    mutable int mPublishing = 0;
    // Asks (kAsk... bits): the ones waiting for a frame, and the admission number of the frame that took them
    // with what it took, until that frame or a later one is published.
    mutable std::uint8_t mAsked = 0;
    mutable std::uint64_t mAskTakenBy = 0;
    mutable std::uint8_t mAskTaken = 0;
    // The clip plane's step of the asks waiting and of the ones taken (0: none).
    mutable std::uint32_t mAskedStep = 0;
    mutable std::uint32_t mAskTakenStep = 0;
    std::uint64_t mAdmitted = 0;
};

} // namespace DalvLib::Sdk
