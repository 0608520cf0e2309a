#include "Presentation/Overlays/FalseColourWorker.h"

#include "DalvAnalysis/FalseColour.h"

#include <DalvCpus/WorkerPriority.h>

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// A step at most this coarse: a picture of a 4K image at 1/16 is still 256 pixels wide.
constexpr std::uint32_t kMaxStep = 16;

// A side of the picture: the step's blocks, or fewer where the view shows fewer pixels.
std::uint32_t pictureSide(std::uint32_t blocks, std::uint32_t shown)
{
    return shown == 0 ? blocks : std::min(blocks, shown);
}

} // namespace

FalseColourWorker::FalseColourWorker(std::shared_ptr<DalvLib::Sdk::LogSignalTap> tap, Done done, WantFrame wantFrame)
    : mTap(std::move(tap))
    , mDone(std::move(done))
    , mWantFrame(std::move(wantFrame))
    , mThread([this] { run(); })
{
}

FalseColourWorker::~FalseColourWorker()
{
    setEnabled(false);
    {
        std::lock_guard lock(mMutex);
        mStop = true;
    }
    mWake.notify_all();
    mThread.join();
}

void FalseColourWorker::setEnabled(bool enabled)
{
    if (enabled == mEnabled.load()) {
        return;
    }
    mEnabled.store(enabled);
    if (enabled) {
        if (mTap) {
            mSubscription = mTap->subscribe(
                [this](const std::shared_ptr<const DalvLib::Sdk::LogSignalFrame>& frame) { onFrame(frame); });
            mTap->askClipPlane(shownStep());
        }
        return;
    }
    if (mTap && mSubscription != 0) {
        mTap->unsubscribe(mSubscription);
    }
    mSubscription = 0;
    std::lock_guard lock(mMutex);
    mPending.reset();
    mDisplayMemory.reset();
    mLast.reset();
    mLastDisplayMemory.reset();
    mRestep = false;
    mLeftOutSince = false;
    mWantsUnanswered = 0;
    mAwaitShown = false;
}

void FalseColourWorker::setDisplayReferred(bool displayReferred)
{
    mDisplayReferred.store(displayReferred);
    std::lock_guard lock(mMutex);
    mPending.reset();
    mDisplayMemory.reset();
    mLast.reset();
    mLastDisplayMemory.reset();
    mRestep = false;
    mAwaitShown = false;
}

void FalseColourWorker::frameShown()
{
    bool wake = false;
    {
        std::lock_guard lock(mMutex);
        wake = mAwaitShown && (mPending || mDisplayMemory);
        mAwaitShown = false;
    }
    if (wake) {
        mWake.notify_one();
    }
}

void FalseColourWorker::forgetLastFrame()
{
    std::lock_guard lock(mMutex);
    mLast.reset();
    mLastDisplayMemory.reset();
    mLastStep = 0;
    mLastShown = {};
    mRestep = false;
}

std::uint32_t FalseColourWorker::stepFor(double scale, std::uint32_t width, std::uint32_t height)
{
    if (!(scale > 0.0) || !std::isfinite(scale) || width == 0 || height == 0) {
        return 1;
    }
    // An image pixel shown at least this many to a drawable pixel either way; a hair over keeps 1/2 at 2.
    const double most = std::floor(1.0 / scale + 1e-6);
    std::uint32_t step = most >= double(kMaxStep) ? kMaxStep : std::max<std::uint32_t>(1, std::uint32_t(most));
    while (step > 1 && (width % step != 0 || height % step != 0)) {
        --step;
    }
    return step;
}

DalvAnalysis::ShownSize FalseColourWorker::shownFor(double scale, std::uint32_t width, std::uint32_t height)
{
    if (!(scale > 0.0) || !std::isfinite(scale) || scale >= 1.0) {
        return {};
    }
    // A hair under a whole pixel counts as that pixel.
    const auto side = [scale](std::uint32_t pixels) {
        return std::max<std::uint32_t>(1, std::uint32_t(std::ceil(double(pixels) * scale - 1e-6)));
    };
    return {side(width), side(height)};
}

void FalseColourWorker::setShownScale(double scale)
{
    if (!(scale > 0.0) || !std::isfinite(scale) || mShownScale.exchange(scale) == scale) {
        return;
    }
    bool wake = false;
    bool again = false;
    {
        std::lock_guard lock(mMutex);
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        if (mLast) {
            width = mLast->width;
            height = mLast->height;
        } else if (mLastDisplayMemory) {
            width = mLastDisplay.width;
            height = mLastDisplay.height;
        }
        const std::uint32_t step = width != 0 ? stepFor(scale, width, height) : mLastStep;
        const DalvAnalysis::ShownSize shown = width != 0 ? shownFor(scale, width, height) : mLastShown;
        if (step != mLastStep || shown.width != mLastShown.width || shown.height != mLastShown.height) {
            if (!mLast || planeServes(*mLast, step)) {
                mRestep = true;
                wake = true;
            } else if (!mBusy && !mPending && mWantFrame && mWantsUnanswered < (mStill ? kStillAsks : 2)) {
                // Its plane holds only the pixels of its own step: the frame shown is asked for again.
                ++mWantsUnanswered;
                again = true;
            }
        }
    }
    if (wake) {
        mWake.notify_one();
    }
    if (again) {
        askFrameAgain();
    }
}

std::uint32_t FalseColourWorker::shownStep() const
{
    const std::uint64_t size = mFrameSize.load(std::memory_order_relaxed);
    return stepFor(mShownScale.load(), std::uint32_t(size >> 32), std::uint32_t(size));
}

bool FalseColourWorker::planeServes(const DalvLib::Sdk::LogSignalFrame& frame, std::uint32_t step)
{
    return frame.clipPlane == nullptr || frame.clipPlaneStep == 1 || frame.clipPlaneStep == step;
}

void FalseColourWorker::onFrame(const std::shared_ptr<const DalvLib::Sdk::LogSignalFrame>& frame)
{
    if (mDisplayReferred.load(std::memory_order_relaxed) || !frame) {
        return;
    }
    mFrameSize.store(std::uint64_t(frame->width) << 32 | frame->height, std::memory_order_relaxed);
    bool want = false;
    {
        std::lock_guard lock(mMutex);
        if (!frame->clipPlaneLeftOut) {
            mPending = frame;
            mLeftOutSince = false;
            mWantsUnanswered = 0;
            mStill = false;
        } else {
            // Shown without its plane: made only if none with it follows (a still is shown again with one).
            // After a stop, a still shown again may still miss it (its ask taken by a frame entering the chain
            // as playback stopped): asked a few times.
            mLeftOutSince = true;
            const int asks = mStill ? kStillAsks : 1;
            want = !mBusy && !mPending && mWantsUnanswered < asks && mWantFrame;
            if (want) {
                ++mWantsUnanswered;
            }
        }
    }
    if (!frame->clipPlaneLeftOut) {
        mWake.notify_one();
    } else if (want) {
        askFrameAgain();
    }
}

void FalseColourWorker::displayFrame(std::uint64_t frameNumber, std::shared_ptr<const void> memory,
    const std::uint8_t* rgba, std::uint64_t byteSize, std::uint32_t width, std::uint32_t height, std::uint64_t pitch)
{
    if (!mEnabled.load(std::memory_order_relaxed) || !mDisplayReferred.load(std::memory_order_relaxed)
        || !memory || rgba == nullptr || width == 0 || height == 0) {
        return;
    }
    const std::uint64_t row = std::uint64_t(width) * 8;
    if (pitch < row || byteSize < row || (std::uint64_t(height) - 1) > (byteSize - row) / pitch) {
        return;
    }
    {
        std::lock_guard lock(mMutex);
        mDisplayMemory = std::move(memory);
        mDisplay = DalvAnalysis::ImageView{rgba, byteSize, width, height, pitch, DalvAnalysis::PixelLayout::RgbaU16};
        mDisplayNumber = frameNumber;
    }
    mWake.notify_one();
}

std::shared_ptr<FalseColourPicture> FalseColourWorker::freshPicture()
{
    std::vector<std::uint8_t> buffer;
    {
        std::lock_guard lock(mBuffers->mutex);
        if (!mBuffers->free.empty()) {
            buffer = std::move(mBuffers->free.back());
            mBuffers->free.pop_back();
        }
    }
    auto* made = new FalseColourPicture;
    made->rgba = std::move(buffer);
    // Drawn (or dropped), the buffer goes back for the next picture; two are kept at most.
    const std::weak_ptr<Buffers> buffers = mBuffers;
    return std::shared_ptr<FalseColourPicture>(made, [buffers](FalseColourPicture* picture) {
        if (const std::shared_ptr<Buffers> kept = buffers.lock(); kept && picture->rgba.capacity() != 0) {
            std::lock_guard lock(kept->mutex);
            if (kept->free.size() < 2) {
                kept->free.push_back(std::move(picture->rgba));
            }
        }
        delete picture;
    });
}

bool FalseColourWorker::makeDisplayPicture(std::uint64_t frameNumber, const DalvAnalysis::ImageView& rgba,
    std::uint32_t step, double scale, FalseColourPicture& out)
{
    const std::uint64_t row = std::uint64_t(rgba.width) * 8;
    if (rgba.data == nullptr || rgba.width == 0 || rgba.height == 0 || rgba.layout != DalvAnalysis::PixelLayout::RgbaU16
        || rgba.pitch < row || rgba.byteSize < row || (std::uint64_t(rgba.height) - 1) > (rgba.byteSize - row) / rgba.pitch) {
        return false;
    }
    // The curve is not read for display code.
    const std::optional<DalvAnalysis::LogCurve> curve = DalvAnalysis::logCurveNamed("Tonra4");
    const DalvAnalysis::ShownSize shown = shownFor(scale, rgba.width, rgba.height);
    if (!curve || !DalvAnalysis::falseColourPictureShown(rgba, DalvAnalysis::FalseColourScale::DisplayIre, *curve,
                      DalvAnalysis::LumaWeights{}, {}, step, shown, out.rgba)) {
        return false;
    }
    out.scale = DalvAnalysis::FalseColourScale::DisplayIre;
    out.planeStep = 0;
    out.frameNumber = frameNumber;
    out.width = pictureSide((rgba.width - 1) / step + 1, shown.width);
    out.height = pictureSide((rgba.height - 1) / step + 1, shown.height);
    out.step = step;
    return true;
}

bool FalseColourWorker::makePicture(
    const DalvLib::Sdk::LogSignalFrame& frame, std::uint32_t step, double scale, FalseColourPicture& out)
{
    const auto transfer = frame.colorSpace.transferCurve;
    if (transfer != DalvLib::Sdk::TransferCurve::Tonra3 && transfer != DalvLib::Sdk::TransferCurve::Tonra4) {
        return false;
    }
    const std::optional<DalvAnalysis::LogCurve> curve
        = DalvAnalysis::logCurveNamed(transfer == DalvLib::Sdk::TransferCurve::Tonra3 ? "Tonra3" : "Tonra4");
    if (!curve || (frame.channels != 1 && frame.channels != 3) || frame.width == 0 || frame.height == 0) {
        return false;
    }
    const DalvAnalysis::ImageView view{frame.data, frame.byteSize, frame.width, frame.height, frame.pitch,
        frame.channels == 3 ? DalvAnalysis::PixelLayout::RgbF32 : DalvAnalysis::PixelLayout::MonoF32};
    // Clipped: a channel at the top code, and for raw clips where a raw sample was at the sensor's white level
    // (their white decodes far under the top code).
    // A plane made at another step than 1 holds only the pixels of its own step: the picture is made at that one.
    std::span<const std::uint8_t> clipPlane;
    std::uint32_t planeStep = 1;
    if (frame.clipPlane) {
        planeStep = std::max<std::uint32_t>(1, frame.clipPlaneStep);
        if (!planeServes(frame, step)) {
            step = planeStep;
        }
        clipPlane = {frame.clipPlane,
            std::size_t((frame.width - 1) / planeStep + 1) * ((frame.height - 1) / planeStep + 1)};
    }
    const DalvAnalysis::ShownSize shown = shownFor(scale, frame.width, frame.height);
    if (!DalvAnalysis::falseColourPictureShown(view, DalvAnalysis::FalseColourScale::LogStops, *curve,
            DalvAnalysis::LumaWeights{}, clipPlane, step, shown, out.rgba, planeStep)) {
        return false;
    }
    out.scale = DalvAnalysis::FalseColourScale::LogStops;
    out.planeStep = frame.clipPlane ? planeStep : 0;
    out.frameNumber = frame.frameNumber;
    out.width = pictureSide((frame.width - 1) / step + 1, shown.width);
    out.height = pictureSide((frame.height - 1) / step + 1, shown.height);
    out.step = step;
    return true;
}

void FalseColourWorker::run()
{
    DalvCpus::lowerToMeasuringPriority();
    for (;;) {
        std::shared_ptr<const DalvLib::Sdk::LogSignalFrame> frame;
        std::shared_ptr<const void> displayMemory;
        DalvAnalysis::ImageView display;
        std::uint64_t number = 0;
        bool fresh = true;
        {
            std::unique_lock lock(mMutex);
            mWake.wait(lock, [this] {
                return mStop || mRestep || (!mAwaitShown && (mPending != nullptr || mDisplayMemory != nullptr));
            });
            if (mStop) {
                return;
            }
            // A frame waiting is taken once a frame was drawn since the last picture.
            const bool takeNew = !mAwaitShown && (mPending || mDisplayMemory);
            if (takeNew) {
                // The frame before is let go at once (its block goes back to the chain).
                mLast.reset();
                mLastDisplayMemory.reset();
            }
            if (takeNew && mPending) {
                frame = std::move(mPending);
                mPending.reset();
            } else if (takeNew) {
                displayMemory = std::move(mDisplayMemory);
                mDisplayMemory.reset();
                display = mDisplay;
                number = mDisplayNumber;
            } else {
                // The view's scale changed: the last frame again at its step.
                fresh = false;
                frame = mLast;
                displayMemory = mLastDisplayMemory;
                display = mLastDisplay;
                number = mLastDisplayNumber;
            }
            mRestep = false;
            mBusy = frame || displayMemory;
        }
        if (!frame && !displayMemory) {
            continue;
        }
        const double scale = mShownScale.load();
        const std::uint32_t step = frame ? stepFor(scale, frame->width, frame->height)
                                         : stepFor(scale, display.width, display.height);
        // The next frame to come carries its clip plane, of the pixels a picture at this step reads, while this
        // one is made.
        if (fresh && frame && mTap) {
            mTap->askClipPlane(step);
        }
        bool want = false;
        try {
            std::shared_ptr<FalseColourPicture> made = freshPicture();
            const bool ok = frame ? makePicture(*frame, step, scale, *made)
                                  : makeDisplayPicture(number, display, step, scale, *made);
            {
                std::lock_guard lock(mMutex);
                if (mEnabled.load()) {
                    mLast = frame;
                    mLastDisplayMemory = displayMemory;
                    mLastDisplay = display;
                    mLastDisplayNumber = number;
                    // The next fresh frame waits for a frame drawn.
                    mAwaitShown = mAwaitShown || (ok && fresh);
                    const std::uint32_t madeStep = ok ? made->step : step;
                    mLastStep = madeStep;
                    const std::uint32_t width = frame ? frame->width : display.width;
                    const std::uint32_t height = frame ? frame->height : display.height;
                    mLastShown = shownFor(scale, width, height);
                    // The scale moved while this was made (a plane of another step cannot be made again).
                    const double scaleNow = mShownScale.load();
                    const std::uint32_t now = stepFor(scaleNow, width, height);
                    const DalvAnalysis::ShownSize shownNow = shownFor(scaleNow, width, height);
                    const bool moved = now != madeStep || shownNow.width != mLastShown.width
                        || shownNow.height != mLastShown.height;
                    mRestep = mRestep || (moved && (!frame || planeServes(*frame, now)));
                }
                // A newer frame was shown without its plane and none with it waits: the still is asked for again.
                want = fresh && frame && mLeftOutSince && !mPending
                    && mWantsUnanswered < (mStill ? kStillAsks : 2) && mWantFrame;
                if (want) {
                    ++mWantsUnanswered;
                }
            }
            frame.reset();
            displayMemory.reset();
            if (ok) {
                mDone(std::move(made));
            }
        } catch (const std::exception& error) {
            qWarning("False colour: a frame failed: %s", error.what());
        } catch (...) {
            qWarning("False colour: a frame failed");
        }
        {
            std::lock_guard lock(mMutex);
            mBusy = false;
        }
        if (want) {
            askFrameAgain();
        }
    }
}

void FalseColourWorker::stillShown()
{
    if (!mEnabled.load() || mDisplayReferred.load()) {
        return;
    }
    bool want = false;
    bool wake = false;
    {
        std::lock_guard lock(mMutex);
        // Asks made while playing went to frames that were never shown: they count no more.
        mWantsUnanswered = 0;
        mStill = true;
        // A frame already waiting for a frame drawn is taken now.
        wake = mAwaitShown && (mPending || mDisplayMemory);
        mAwaitShown = false;
        want = mLeftOutSince && !mBusy && !mPending && mWantFrame;
        if (want) {
            ++mWantsUnanswered;
        }
    }
    if (wake) {
        mWake.notify_one();
    }
    if (want) {
        askFrameAgain();
    }
}

void FalseColourWorker::askFrameAgain()
{
    // The frame shown again must carry its plane: the last ask may have gone to a frame that entered the chain
    // after it and was never shown (playback stopped before it).
    if (mTap) {
        mTap->askClipPlane(shownStep());
    }
    mWantFrame();
}
