/*
 * Builds fake clips from a few numbers and plays render requests on a worker thread without
 * drawing. A request is stored, picked up by the event loop and run by the worker, which paces,
 * records and reports each frame to the controller. Starting and stopping belong to one thread;
 * only the stop flag and the locked frame list are shared with the worker.
 */
#include "PlaybackTestSupport.h"

#include "Presentation/Playback/PlaybackController.h"

#include <QMetaObject>

namespace {
ClipDescription describe(std::uint64_t frameCount, double frameRate, std::uint64_t startFrameNumber, bool dropFrame)
{
    ClipDescription d;
    d.name = QStringLiteral("fake");
    d.path = QStringLiteral("/clips/fake.mxf");
    d.frameCount = frameCount;
    d.frameRate = frameRate;
    d.startFrameNumber = startFrameNumber;
    d.staticMetadata.projectRate.dropframe = dropFrame;
    return d;
}
} // namespace

FakeClipInfo::FakeClipInfo(std::uint64_t frameCount, double frameRate, std::uint64_t startFrameNumber, bool dropFrame)
    : IClipInfo(describe(frameCount, frameRate, startFrameNumber, dropFrame), nullptr)
{
}

FakeChain::FakeChain(PlaybackController& controller)
    : mController(controller)
{
    QObject::connect(&controller, &PlaybackController::renderFrames, &controller,
        [this](std::uint64_t start, std::uint64_t count, std::int64_t step) { render(start, count, step); });
}

FakeChain::~FakeChain()
{
    stop();
}

void FakeChain::stop()
{
    mStop = true;
    if (mWorker.joinable()) {
        mWorker.join();
    }
    // Cleared only after the join; earlier, the old worker could miss the stop.
    mStop = false;
}

void FakeChain::render(std::uint64_t startFrame, std::uint64_t frameCount, std::int64_t stepSize)
{
    stop();
    mPending = Request{startFrame, frameCount, stepSize};
    QMetaObject::invokeMethod(
        &mController, [this] { startPending(); }, Qt::QueuedConnection);
}

void FakeChain::startPending()
{
    // Two quick requests queue two calls: the first takes the newer request, the second finds
    // none.
    if (!mPending) {
        return;
    }
    const Request r = *mPending;
    mPending.reset();
    stop();
    mWorker = std::thread([this, r] {
        for (std::uint64_t i = 0; i < r.count && !mStop; ++i) {
            // A negative step wraps around correctly: start 3, index 2, step -1 gives 1.
            const std::uint64_t frame = r.start + static_cast<std::uint64_t>(static_cast<std::int64_t>(i) * r.step);
            mController.paceFrame();
            {
                const std::lock_guard lock(mMutex);
                mDisplayed.push_back(frame);
            }
            mController.onFrameDisplayed(frame);
        }
    });
}

std::vector<std::uint64_t> FakeChain::displayed() const
{
    const std::lock_guard lock(mMutex);
    return mDisplayed;
}
