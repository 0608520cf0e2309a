#include "BoundaryLayer/ViewerSink.h"

#include "BoundaryLayer/IFrameAudioListener.h"
#include "Presentation/Viewer/IRenderWrapperAdapter.h"

#include <QDebug>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <exception>
#include <optional>

namespace DalvQt {

ViewerSink::ViewerSink(IRenderWrapperAdapter* renderWrapper)
    : mRenderWrapper(renderWrapper)
{
}

ViewerSink::~ViewerSink() = default;

void ViewerSink::open(const DalvLib::StaticMetadata&)
{
    // Under the mutex: a shut-down sink is never reopened, whatever the order of the two calls.
    std::lock_guard lock(mMutex);
    if (!mShutDown.load(std::memory_order_acquire))
        mClosed.store(false, std::memory_order_release);
}

bool ViewerSink::isOpen() const
{
    return !mClosed.load(std::memory_order_acquire);
}

void ViewerSink::push(std::uint64_t, std::shared_ptr<DalvLib::IMemBlock> image,
    DalvLib::span<const DalvLib::span<const std::uint8_t>> audio, DalvLib::DynamicMetadata& dm,
    const DalvLib::StaticMetadata& sm)
{
    if (mClosed.load(std::memory_order_acquire))
        return;
    // The draw is queued to this thread: waiting here would wait for ourselves.
    if (QThread::currentThread() == thread()) {
        qCritical() << "ViewerSink::push called on the sink's own thread; frame" << dm.frameNo << "dropped";
        return;
    }

    std::uint64_t sequence = 0;
    {
        std::lock_guard lock(mMutex);
        sequence = ++mPushed;
    }

    {
        // Held through the call, so a listener taken away is never called once setAudioListener returned.
        const std::lock_guard lock(mAudioListenerMutex);
        if (IFrameAudioListener* listener = mAudioListener.load(std::memory_order_acquire))
            listener->onFrameAudio(dm.frameNo, audio, sm, dm.renderRequest);
    }
    mDropAboutToDraw.store(false, std::memory_order_relaxed);
    emit aboutToDrawFrame(dm.frameNo, sm);
    if (mDropAboutToDraw.exchange(false, std::memory_order_acq_rel)) {
        report(Drawn::NotShown, dm, sm, nullptr);
        return;
    }
    // The draw may let the block go; a listener gets it after the draw.
    const std::shared_ptr<DalvLib::IMemBlock> kept =
        mHasShownFrameListener.load(std::memory_order_acquire) ? image : nullptr;

    if (mRenderWrapper->rendersOnAnyThread()) {
        // Drawn here, so the GUI thread takes no part; close waits for a draw that has begun, and none
        // begins after it.
        {
            std::lock_guard lock(mMutex);
            if (mClosed.load(std::memory_order_acquire))
                return;
            ++mOutputThreadDraws;
        }
        const Drawn drawn = draw(image, dm, sm);
        // Before the draw counts as ended, so close also waits for the receivers.
        report(drawn, dm, sm, kept);
        markDrawn(sequence, drawn, true);
        return;
    }

    QMetaObject::invokeMethod(
        this, [this, image, dm, sm, sequence]() { drawOnGuiThread(image, dm, sm, sequence); }, Qt::QueuedConnection);

    // Released by close without its draw: reported neither way.
    std::optional<Drawn> drawn;
    {
        std::unique_lock lock(mMutex);
        mDrawn.wait(lock, [&] { return mReleased >= sequence || mClosed.load(std::memory_order_acquire); });
        if (mShownUpTo >= sequence)
            drawn = Drawn::Shown;
        else if (mNotShownUpTo >= sequence)
            drawn = Drawn::NotShown;
    }
    if (drawn)
        report(*drawn, dm, sm, kept);
}

void ViewerSink::pushWithNext(std::uint64_t frameNumber, std::shared_ptr<DalvLib::IMemBlock> image,
    DalvLib::span<const DalvLib::span<const std::uint8_t>> audio, DalvLib::DynamicMetadata& dm,
    const DalvLib::StaticMetadata& sm, const std::function<bool()>& nextPictureReady)
{
    struct Probe {
        const std::function<bool()>*& slot;
        ~Probe() { slot = nullptr; }
    } probe{mNextPictureReady};
    mNextPictureReady = &nextPictureReady;
    push(frameNumber, std::move(image), audio, dm, sm);
}

bool ViewerSink::nextPictureReady() const
{
    if (mNextPictureReady == nullptr || !*mNextPictureReady)
        return true;
    return (*mNextPictureReady)();
}

void ViewerSink::announceAudio(DalvLib::span<const DalvLib::span<const std::uint8_t>> audio,
    const DalvLib::DynamicMetadata& dm, const DalvLib::StaticMetadata& sm)
{
    if (mClosed.load(std::memory_order_acquire))
        return;
    // Not the push's lock: a run's first push holds it while the picture waits for the sound device, and the
    // chain's next frames must not wait with it.
    const std::lock_guard lock(mAheadListenerMutex);
    if (IFrameAudioListener* listener = mAudioListener.load(std::memory_order_acquire))
        listener->onFrameAudioAhead(dm.frameNo, audio, sm, dm.renderRequest);
}

void ViewerSink::renderRequested(std::uint64_t request)
{
    // The GUI thread, as setAudioListener: the listener cannot go meanwhile.
    if (IFrameAudioListener* listener = mAudioListener.load(std::memory_order_acquire))
        listener->onRenderRequest(request);
}

bool ViewerSink::pictureDueAt(std::uint64_t frameNumber, double& at)
{
    if (mClosed.load(std::memory_order_acquire))
        return false;
    const std::lock_guard lock(mAheadListenerMutex);
    IFrameAudioListener* listener = mAudioListener.load(std::memory_order_acquire);
    return listener != nullptr && listener->pictureDueAhead(frameNumber, at);
}

void ViewerSink::pictureLeftOut(std::uint64_t)
{
    mPicturesLeftOut.fetch_add(1, std::memory_order_relaxed);
    mLeftOutSincePace.fetch_add(1, std::memory_order_relaxed);
}

void ViewerSink::report(Drawn drawn, const DalvLib::DynamicMetadata& dm, const DalvLib::StaticMetadata& sm,
    const std::shared_ptr<DalvLib::IMemBlock>& kept)
{
    if (drawn == Drawn::Shown) {
        emit frameDisplayed(dm.frameNo, sm);
        if (kept) {
            std::lock_guard lock(mListenerMutex);
            if (mShownFrameListener) {
                try {
                    mShownFrameListener(kept, dm, sm);
                } catch (const std::exception& e) {
                    qWarning() << "A shown-frame listener failed:" << e.what();
                }
            }
        }
    } else if (drawn == Drawn::NotShown) {
        emit frameNotShown(dm.frameNo, sm);
    }
}

void ViewerSink::setShownFrameListener(ShownFrameListener listener)
{
    std::lock_guard lock(mListenerMutex);
    mShownFrameListener = std::move(listener);
    mHasShownFrameListener.store(static_cast<bool>(mShownFrameListener), std::memory_order_release);
}

void ViewerSink::drawOnGuiThread(std::shared_ptr<DalvLib::IMemBlock> image, const DalvLib::DynamicMetadata& dm,
    const DalvLib::StaticMetadata& sm, std::uint64_t sequence)
{
    markDrawn(sequence, draw(image, dm, sm), false);
}

void ViewerSink::markDrawn(std::uint64_t sequence, Drawn drawn, bool onOutputThread)
{
    {
        std::lock_guard lock(mMutex);
        mReleased = std::max(mReleased, sequence);
        if (drawn == Drawn::Shown)
            mShownUpTo = std::max(mShownUpTo, sequence);
        else if (drawn == Drawn::NotShown)
            mNotShownUpTo = std::max(mNotShownUpTo, sequence);
        if (onOutputThread)
            --mOutputThreadDraws;
    }
    mDrawn.notify_all();
}

ViewerSink::Drawn ViewerSink::draw(
    std::shared_ptr<DalvLib::IMemBlock>& image, const DalvLib::DynamicMetadata& dm, const DalvLib::StaticMetadata& sm)
{
    try {
        if (mRenderWrapper->render(image, dm, sm))
            return Drawn::Shown;
        qWarning() << "Viewer renderer displayed no image";
        return Drawn::NotShown;
    } catch (const std::exception& e) {
        qWarning() << "Viewer renderer threw exception:" << e.what();
    } catch (...) {
        qWarning() << "Viewer renderer threw unknown exception";
    }
    if (!mRenderWrapper->drawingUnavailable())
        return Drawn::NotShown;
    emit displayFailed(dm.frameNo, sm);
    return Drawn::Unavailable;
}

std::vector<DalvLib::PixelFormat> ViewerSink::supportedPixelFormats() const
{
    return {mPixelFormat, DalvLib::PixelFormat::MonochromeUShort};
}

DalvLib::Platform ViewerSink::platform() const
{
    return mPlatform.load(std::memory_order_acquire);
}

bool ViewerSink::isUnboxedOutput() const
{
    return false;
}

void ViewerSink::close()
{
    std::unique_lock lock(mMutex);
    mClosed.store(true, std::memory_order_release);
    mReleased = mPushed;
    mDrawn.notify_all();
    // A draw that has begun on the output thread ends before close returns (it never waits for the
    // closing thread), so the wrapper is not in use afterwards.
    mDrawn.wait(lock, [&] { return mOutputThreadDraws == 0; });
}

void ViewerSink::shutDown()
{
    {
        std::lock_guard lock(mMutex);
        mShutDown.store(true, std::memory_order_release);
    }
    close();
}

void ViewerSink::setAudioListener(IFrameAudioListener* listener)
{
    const std::scoped_lock lock(mAudioListenerMutex, mAheadListenerMutex);
    mAudioListener.store(listener, std::memory_order_release);
}

void ViewerSink::setPlatform(DalvLib::Platform platform)
{
    mPlatform.store(platform, std::memory_order_release);
}

} // namespace DalvQt
