#include "BoundaryLayer/ViewerSink.h"

#include "Presentation/Viewer/IRenderWrapperAdapter.h"

#include <QDebug>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <exception>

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
    DalvLib::span<const DalvLib::span<const std::uint8_t>>, DalvLib::DynamicMetadata& dm,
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

    emit aboutToDrawFrame(dm.frameNo, sm);

    if (mRenderWrapper->rendersOnAnyThread()) {
        // Drawn here, so the GUI thread takes no part; close waits for a draw that has begun, and none
        // begins after it.
        {
            std::lock_guard lock(mMutex);
            if (mClosed.load(std::memory_order_acquire))
                return;
            ++mOutputThreadDraws;
        }
        const bool shown = draw(image, dm, sm);
        // Before the draw counts as ended, so close also waits for the receivers.
        if (shown)
            emit frameDisplayed(dm.frameNo, sm);
        markDrawn(sequence, shown, true);
        return;
    }

    QMetaObject::invokeMethod(
        this, [this, image, dm, sm, sequence]() { drawOnGuiThread(image, dm, sm, sequence); }, Qt::QueuedConnection);

    bool drawn = false;
    {
        std::unique_lock lock(mMutex);
        mDrawn.wait(lock, [&] { return mReleased >= sequence || mClosed.load(std::memory_order_acquire); });
        drawn = mShownUpTo >= sequence;
    }
    if (drawn)
        emit frameDisplayed(dm.frameNo, sm);
}

void ViewerSink::drawOnGuiThread(std::shared_ptr<DalvLib::IMemBlock> image, const DalvLib::DynamicMetadata& dm,
    const DalvLib::StaticMetadata& sm, std::uint64_t sequence)
{
    const bool shown = draw(image, dm, sm);
    markDrawn(sequence, shown, false);
}

void ViewerSink::markDrawn(std::uint64_t sequence, bool shown, bool onOutputThread)
{
    {
        std::lock_guard lock(mMutex);
        mReleased = std::max(mReleased, sequence);
        if (shown)
            mShownUpTo = std::max(mShownUpTo, sequence);
        if (onOutputThread)
            --mOutputThreadDraws;
    }
    mDrawn.notify_all();
}

bool ViewerSink::draw(
    std::shared_ptr<DalvLib::IMemBlock>& image, const DalvLib::DynamicMetadata& dm, const DalvLib::StaticMetadata& sm)
{
    try {
        if (mRenderWrapper->render(image, dm, sm))
            return true;
        qWarning() << "Viewer renderer displayed no image";
        return false;
    } catch (const std::exception& e) {
        qWarning() << "Viewer renderer threw exception:" << e.what();
    } catch (...) {
        qWarning() << "Viewer renderer threw unknown exception";
    }
    if (mRenderWrapper->drawingUnavailable())
        emit displayFailed(dm.frameNo, sm);
    return false;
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

void ViewerSink::setPlatform(DalvLib::Platform platform)
{
    mPlatform.store(platform, std::memory_order_release);
}

} // namespace DalvQt
