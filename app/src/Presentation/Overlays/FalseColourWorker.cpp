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
    if (!mTap || enabled == (mSubscription != 0)) {
        return;
    }
    if (enabled) {
        mSubscription = mTap->subscribe([this](const std::shared_ptr<const DalvLib::Sdk::LogSignalFrame>& frame) {
            {
                std::lock_guard lock(mMutex);
                mPending = frame;
            }
            mWake.notify_one();
        });
        return;
    }
    mTap->unsubscribe(mSubscription);
    mSubscription = 0;
    std::lock_guard lock(mMutex);
    mPending.reset();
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
    auto result = std::make_shared<FalseColourPicture>();
    result->rgba = DalvAnalysis::falseColourPicture(
        view, DalvAnalysis::FalseColourScale::LogStops, *curve, DalvAnalysis::LumaWeights{});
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
        {
            std::unique_lock lock(mMutex);
            mWake.wait(lock, [this] { return mStop || mPending != nullptr; });
            if (mStop) {
                return;
            }
            frame = std::move(mPending);
        }
        try {
            if (std::shared_ptr<const FalseColourPicture> made = picture(*frame)) {
                mDone(std::move(made));
            }
        } catch (const std::exception& error) {
            qWarning("False colour: a frame failed: %s", error.what());
        } catch (...) {
            qWarning("False colour: a frame failed");
        }
    }
}
