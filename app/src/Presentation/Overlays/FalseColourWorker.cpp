#include "Presentation/Overlays/FalseColourWorker.h"

#include "DalvAnalysis/FalseColour.h"

#include <QDebug>

#include <exception>

FalseColourWorker::FalseColourWorker(std::shared_ptr<DalvLib::Sdk::LogSignalTap> tap, Done done)
    : mTap(std::move(tap))
    , mDone(std::move(done))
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
            mSubscription = mTap->subscribe([this](const std::shared_ptr<const DalvLib::Sdk::LogSignalFrame>& frame) {
                if (mDisplayReferred.load(std::memory_order_relaxed)) {
                    return;
                }
                {
                    std::lock_guard lock(mMutex);
                    mPending = frame;
                }
                mWake.notify_one();
            }, true);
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
}

void FalseColourWorker::setDisplayReferred(bool displayReferred)
{
    mDisplayReferred.store(displayReferred);
    std::lock_guard lock(mMutex);
    mPending.reset();
    mDisplayMemory.reset();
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

std::shared_ptr<const FalseColourPicture> FalseColourWorker::displayPicture(
    std::uint64_t frameNumber, const DalvAnalysis::ImageView& rgba)
{
    const std::uint64_t row = std::uint64_t(rgba.width) * 8;
    if (rgba.data == nullptr || rgba.width == 0 || rgba.height == 0 || rgba.layout != DalvAnalysis::PixelLayout::RgbaU16
        || rgba.pitch < row || rgba.byteSize < row || (std::uint64_t(rgba.height) - 1) > (rgba.byteSize - row) / rgba.pitch) {
        return nullptr;
    }
    auto result = std::make_shared<FalseColourPicture>();
    // The curve is not read for display code.
    const std::optional<DalvAnalysis::LogCurve> curve = DalvAnalysis::logCurveNamed("Tonra4");
    if (!curve) {
        return nullptr;
    }
    result->rgba = DalvAnalysis::falseColourPicture(
        rgba, DalvAnalysis::FalseColourScale::DisplayIre, *curve, DalvAnalysis::LumaWeights{});
    if (result->rgba.empty()) {
        return nullptr;
    }
    result->scale = DalvAnalysis::FalseColourScale::DisplayIre;
    result->frameNumber = frameNumber;
    result->width = rgba.width;
    result->height = rgba.height;
    return result;
}

std::shared_ptr<const FalseColourPicture> FalseColourWorker::picture(const DalvLib::Sdk::LogSignalFrame& frame)
{
    const auto transfer = frame.colorSpace.transferCurve;
    if (transfer != DalvLib::Sdk::TransferCurve::Tonra3 && transfer != DalvLib::Sdk::TransferCurve::Tonra4) {
        return nullptr;
    }
    const std::optional<DalvAnalysis::LogCurve> curve
        = DalvAnalysis::logCurveNamed(transfer == DalvLib::Sdk::TransferCurve::Tonra3 ? "Tonra3" : "Tonra4");
    if (!curve || (frame.channels != 1 && frame.channels != 3)) {
        return nullptr;
    }
    const DalvAnalysis::ImageView view{frame.data, frame.byteSize, frame.width, frame.height, frame.pitch,
        frame.channels == 3 ? DalvAnalysis::PixelLayout::RgbF32 : DalvAnalysis::PixelLayout::MonoF32};
    // Clipped: a channel at the top code, and for raw clips where a raw sample was at the sensor's white level
    // (their white decodes far under the top code).
    std::span<const std::uint8_t> clipPlane;
    if (frame.clipPlane) {
        clipPlane = {frame.clipPlane, std::size_t(frame.width) * frame.height};
    }
    auto result = std::make_shared<FalseColourPicture>();
    result->rgba = DalvAnalysis::falseColourPicture(
        view, DalvAnalysis::FalseColourScale::LogStops, *curve, DalvAnalysis::LumaWeights{}, clipPlane);
    if (result->rgba.empty()) {
        return nullptr;
    }
    result->frameNumber = frame.frameNumber;
    result->width = frame.width;
    result->height = frame.height;
    return result;
}

void FalseColourWorker::run()
{
    for (;;) {
        std::shared_ptr<const DalvLib::Sdk::LogSignalFrame> frame;
        std::shared_ptr<const void> displayMemory;
        DalvAnalysis::ImageView display;
        std::uint64_t number = 0;
        {
            std::unique_lock lock(mMutex);
            mWake.wait(lock, [this] { return mStop || mPending != nullptr || mDisplayMemory != nullptr; });
            if (mStop) {
                return;
            }
            frame = std::move(mPending);
            mPending.reset();
            if (!frame) {
                displayMemory = std::move(mDisplayMemory);
                mDisplayMemory.reset();
                display = mDisplay;
                number = mDisplayNumber;
            }
        }
        try {
            std::shared_ptr<const FalseColourPicture> made
                = frame ? picture(*frame) : displayPicture(number, display);
            if (made) {
                mDone(std::move(made));
            }
        } catch (const std::exception& error) {
            qWarning("False colour: a frame failed: %s", error.what());
        } catch (...) {
            qWarning("False colour: a frame failed");
        }
    }
}
