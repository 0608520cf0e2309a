/*
 * Lets a GUI thread change zoom, position, size and overlays while an output thread draws frames,
 * on one of two Vulkan renderers chosen by platform. mDrawMutex is held while frames and changes
 * are drawn; mMutex guards the small shared state and is taken inside it, never the other way
 * round. GUI calls record what they want in mChanges and try to draw it; if a draw is running, its
 * thread picks the changes up before it stops. render also feeds the false-colour and probe
 * workers, whose results come back through callbacks.
 */
#include "Presentation/Viewer/VulkanRendererWrapper.h"

#include <chrono>

#include "BoundaryLayer/DalvLibUtils.h"
#include "DalvLib/DynamicMetadata.h"
#include "DalvLib/IMemBlock.h"
#include "DalvLib/StaticMetadata.h"
#include "Presentation/Viewer/GpuDevice.h"

#include <Metal/Buffer.h>
#include <QDebug>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <limits>
#include <optional>
#include <utility>
#include <stdexcept>

namespace {

// A frame that states no pixel format counts as colour.
bool isMonochrome(const DalvLib::StaticMetadata& sm)
{
    const auto& format = sm.application.pixelFormat;
    return format.has_value()
        && (*format == DalvLib::PixelFormat::MonochromeUShort || *format == DalvLib::PixelFormat::MonochromeFloat);
}

// The rows the renderer reads, pitch x height bytes from the block's start, must lie inside the block.
// The bytes of a frame where the host can read them: host memory as it is, a Metal buffer through its shared
// storage; nothing for device-only memory.
std::optional<DalvLib::ByteView<const std::uint8_t>> hostBytesOf(const DalvLib::IMemBlock& image)
{
    if (image.platform() == DalvLib::Platform::CPU) {
        return image.constData();
    }
    if (image.platform() == DalvLib::Platform::Metal) {
        auto* buffer = static_cast<MTL::Buffer*>(image.nativeHandle());
        if (buffer == nullptr || buffer->storageMode() != MTL::StorageMode::Shared || buffer->contents() == nullptr) {
            return std::nullopt;
        }
        return DalvLib::ByteView<const std::uint8_t>{
            static_cast<const std::uint8_t*>(buffer->contents()), static_cast<std::size_t>(buffer->length())};
    }
    return std::nullopt;
}

// With pitch and height limited to 32 bits the product cannot overflow 64 bits, and render can
// narrow them without loss. A pitch of 15360 bytes over 1080 rows needs 16,588,800 bytes; a larger
// block passes too.
bool blockHoldsFrame(const DalvLib::IMemBlock& block, std::int64_t width, std::int64_t height, std::uint64_t pitch)
{
    constexpr std::int64_t kMaxSide = std::numeric_limits<std::uint32_t>::max();
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide
        || pitch > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    const std::uint64_t rows = pitch * static_cast<std::uint64_t>(height); // both below 2^32
    return rows <= block.constData().size;
}

// For callers that must not throw or want to go on regardless: the scope guard in render and
// setGpuDevice. An empty pointer means that nothing failed.
void logChangesFailure(const std::exception_ptr& failure)
{
    if (!failure)
        return;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        qWarning() << "Viewer: drawing the view's changes failed:" << error.what();
    } catch (...) {
        qWarning() << "Viewer: drawing the view's changes failed";
    }
}

} // namespace

VulkanRendererWrapper::VulkanRendererWrapper(QObject* parent)
    : QObject(parent)
{
}

VulkanRendererWrapper::~VulkanRendererWrapper()
{
    // First, so that the log signal tap no longer offers frames to the probe worker that is
    // destroyed below.
    setProbeListening(false);
    std::shared_ptr<FalseColourWorker> worker;
    {
        std::lock_guard lock(mMutex);
        worker = std::move(mFalseColourWorker);
    }
    // Joined without the lock: a picture on its way to onFalseColour takes it.
    worker.reset();
    // Ended here, while the renderers its read callback uses still exist.
    mProbeWorker.reset();
}

// The picture callback runs on the worker's thread. The request for a frame is queued to this
// object's thread instead, where the listener is called. setFalseColourEnabled calls this with
// mMutex held, so nothing here may lock it.
std::shared_ptr<FalseColourWorker> VulkanRendererWrapper::makeFalseColourWorker(
    std::shared_ptr<DalvLib::Sdk::LogSignalTap> tap)
{
    auto worker = std::make_shared<FalseColourWorker>(
        std::move(tap), [this](std::shared_ptr<const FalseColourPicture> picture) { onFalseColour(std::move(picture)); },
        [this] {
            QMetaObject::invokeMethod(
                this, [this] {
                    if (mFrameWanted) {
                        mFrameWanted();
                    }
                }, Qt::QueuedConnection);
        });
    worker->setDisplayReferred(mFalseColourDisplayReferred);
    return worker;
}

void VulkanRendererWrapper::setFalseColourDisplayReferred(bool displayReferred)
{
    // Remembered as well as passed on, so that a worker made later starts with the same setting.
    mFalseColourDisplayReferred = displayReferred;
    std::shared_ptr<FalseColourWorker> worker;
    {
        std::lock_guard lock(mMutex);
        // Copied under the lock and used after it: the copy keeps the worker alive if it is
        // replaced meanwhile.
        worker = mFalseColourWorker;
    }
    if (worker) {
        worker->setDisplayReferred(displayReferred);
    }
}

// The subscription has to end on the old tap, because its id belongs to that one, before mLogTap
// changes; it is then made again on the new tap. A null tap leaves the probe without log frames
// and drops the false-colour worker. The new worker is not switched on here: the caller repeats
// setFalseColourEnabled.
void VulkanRendererWrapper::setLogSignalTap(std::shared_ptr<DalvLib::Sdk::LogSignalTap> tap)
{
    const bool probeListening = mProbeTapId != 0;
    setProbeListening(false);
    mLogTap = tap;
    if (probeListening) {
        setProbeListening(true);
    }
    std::shared_ptr<FalseColourWorker> made = tap ? makeFalseColourWorker(std::move(tap)) : nullptr;
    std::shared_ptr<FalseColourWorker> old;
    {
        std::lock_guard lock(mMutex);
        old = std::exchange(mFalseColourWorker, std::move(made));
    }
    // The last holder joins its thread: here, or the drawing thread once its frame is given.
    old.reset();
}

void VulkanRendererWrapper::setFalseColourEnabled(bool enabled)
{
    std::shared_ptr<FalseColourWorker> worker;
    {
        std::lock_guard lock(mMutex);
        // Written before the worker is told, so a picture that is still on its way after switching
        // off is turned away in onFalseColour.
        mFalseColourOn = enabled;
        if (!mFalseColourWorker && enabled) {
            // Without a log signal tap: false colour of the display code only.
            mFalseColourWorker = makeFalseColourWorker(nullptr);
        }
        worker = mFalseColourWorker;
    }
    if (worker) {
        worker->setEnabled(enabled);
    }
    // Switching on needs no redraw: the first picture is taken by the next frame or asks for a
    // draw itself.
    if (enabled) {
        return;
    }
    {
        std::lock_guard lock(mMutex);
        mPendingFalseColour.reset();
        // Also when none is shown yet: a draw may have taken a picture before this and show it still.
        mHideFalseColour = true;
        mChanges.resize = true;
    }
    drawChangesOrHandOff();
}

bool VulkanRendererWrapper::falseColourShown() const
{
    std::lock_guard lock(mMutex);
    return mFalseColourShown;
}

std::uint64_t VulkanRendererWrapper::falseColourPictures() const
{
    std::lock_guard lock(mMutex);
    return mFalseColourPictures;
}

std::uint32_t VulkanRendererWrapper::falseColourStep() const
{
    std::lock_guard lock(mMutex);
    return mFalseColourStep;
}

std::uint32_t VulkanRendererWrapper::falseColourPlaneStep() const
{
    std::lock_guard lock(mMutex);
    return mFalseColourPlaneStep;
}

void VulkanRendererWrapper::setFrameWantedListener(std::function<void()> listener)
{
    mFrameWanted = std::move(listener);
}

void VulkanRendererWrapper::playbackStopped()
{
    std::shared_ptr<FalseColourWorker> worker;
    {
        std::lock_guard lock(mMutex);
        worker = mFalseColourWorker;
    }
    if (worker) {
        worker->stillShown();
    }
}

// Called after a draw, when zoom or window size may have changed the scale. Scales of 0.5 and
// -0.25 give 0.5: the sign is dropped and the larger side counts. Without a valid mapping the
// worker keeps the scale it had.
void VulkanRendererWrapper::tellFalseColourScale(UlvoVulkanLib::Renderer::VulkanRendererBase& renderer)
{
    std::shared_ptr<FalseColourWorker> worker;
    {
        std::lock_guard lock(mMutex);
        worker = mFalseColourWorker;
    }
    if (!worker) {
        return;
    }
    const UlvoVulkanLib::Renderer::ViewMapping mapping = renderer.viewMapping();
    if (mapping.valid) {
        worker->setShownScale(std::max(std::fabs(mapping.scaleX), std::fabs(mapping.scaleY)));
    }
}

void VulkanRendererWrapper::onFalseColour(std::shared_ptr<const FalseColourPicture> picture)
{
    // Written here, on the worker's thread, into the layer's image no frame draws; the drawing thread then only
    // swaps the two (or, when it could not be written here, writes it itself).
    std::uint64_t staged = 0;
    if (picture) {
        // A tag of its own for the picture lets the drawing thread ask for exactly this one.
        // fetch_add returns the old value, so a counter at 4 gives tag 5; 0 is kept for a picture
        // that was not staged.
        const std::uint64_t tag = mFalseColourTags.fetch_add(1) + 1;
        try {
            if (currentRenderer().stageOverlay(UlvoVulkanLib::Renderer::VulkanRendererBase::kImageOverlayLayer,
                    picture->rgba.data(), picture->width, picture->height, 0, 0, tag)) {
                staged = tag;
            }
        } catch (const std::exception&) {
            // The drawing thread tries again with setOverlay and reports what fails.
        }
    }
    bool redraw = false;
    {
        std::lock_guard lock(mMutex);
        // Made while false colour was being switched off: it would stay over the picture.
        if (!mFalseColourOn) {
            return;
        }
        // Replaces a picture no draw has taken yet: only the newest is shown. The tag changes in
        // the same locked step, so the two stay a pair.
        mPendingFalseColour = std::move(picture);
        mPendingFalseColourTag = staged;
        mHideFalseColour = false;
        // While frames come, the next one takes it; a frame left on screen is drawn again with it.
        redraw = std::chrono::steady_clock::now() - mLastFrameTime > kFrameGap;
        if (redraw) {
            mChanges.resize = true;
        }
    }
    if (redraw) {
        // This is the worker's thread, where an escaping exception would end the program.
        try {
            drawChangesOrHandOff();
        } catch (const std::exception& error) {
            qWarning() << "Viewer: drawing false colour failed:" << error.what();
        }
        return;
    }
    // A frame just drawn (a still shown again) may be the last: if none takes the picture, it is drawn then.
    QMetaObject::invokeMethod(
        this, [this] { QTimer::singleShot(kFrameGap, this, [this] { drawLeftFalseColour(); }); }, Qt::QueuedConnection);
}

// Runs on this object's thread one frame gap after a picture came between frames. It does nothing
// when a draw has taken the picture, or when a frame was drawn within the last gap, as the next
// one is then expected to take it.
void VulkanRendererWrapper::drawLeftFalseColour()
{
    {
        std::lock_guard lock(mMutex);
        if (!mPendingFalseColour || std::chrono::steady_clock::now() - mLastFrameTime <= kFrameGap) {
            return;
        }
        mChanges.resize = true;
    }
    try {
        drawChangesOrHandOff();
    } catch (const std::exception& error) {
        qWarning() << "Viewer: drawing false colour failed:" << error.what();
    }
}

// Runs with mDrawMutex held. The waiting state is taken in one locked step, so a picture that
// arrives later is left whole for the next draw. mMutex is released before the renderer is called,
// so other threads can go on recording.
void VulkanRendererWrapper::applyFalseColour(UlvoVulkanLib::Renderer::VulkanRendererBase& renderer)
{
    std::shared_ptr<const FalseColourPicture> picture;
    std::uint64_t tag = 0;
    bool hide = false;
    {
        std::lock_guard lock(mMutex);
        picture = std::move(mPendingFalseColour);
        mPendingFalseColour.reset();
        tag = std::exchange(mPendingFalseColourTag, 0);
        hide = std::exchange(mHideFalseColour, false);
    }
    using UlvoVulkanLib::Renderer::VulkanRendererBase;
    if (hide) {
        renderer.hideOverlay(VulkanRendererBase::kImageOverlayLayer);
        mOverlays.setFalseColourShown(false);
        std::lock_guard lock(mMutex);
        mFalseColourShown = false;
        mFalseColourOver = 0;
    }
    if (picture) {
        mOverlays.setFalseColourScale(picture->scale);
        try {
            // The short way shows the image already written on the worker's thread. Without a tag,
            // or when the renderer no longer offers that tag, the pixels are uploaded here.
            if (tag == 0 || !renderer.showStagedOverlay(VulkanRendererBase::kImageOverlayLayer, tag)) {
                renderer.setOverlay(VulkanRendererBase::kImageOverlayLayer, picture->rgba.data(), picture->width,
                    picture->height, 0, 0);
            }
            mOverlays.setFalseColourShown(true);
            std::uint64_t count = 0;
            {
                std::lock_guard lock(mMutex);
                mFalseColourShown = true;
                count = ++mFalseColourPictures;
                // Number of the picture now over the image, 0 for none; render hands it to the
                // frame-drawn hook.
                mFalseColourOver = count;
                mFalseColourStep = picture->step;
                mFalseColourPlaneStep = picture->planeStep;
            }
            if (mFalseColourShownHook) {
                mFalseColourShownHook(*picture, count);
            }
        } catch (const std::exception& error) {
            // A picture that fails is not worth losing the frame for: the layer is hidden, so no
            // older picture stays under the new scale, and drawing goes on.
            qWarning() << "Viewer: false colour cannot be shown:" << error.what();
            renderer.hideOverlay(VulkanRendererBase::kImageOverlayLayer);
            mOverlays.setFalseColourShown(false);
            std::lock_guard lock(mMutex);
            mFalseColourShown = false;
            mFalseColourOver = 0;
        }
    }
}

UlvoVulkanLib::Renderer::ViewMapping VulkanRendererWrapper::viewMapping()
{
    return currentRenderer().viewMapping();
}

// Made when first needed and kept until the destructor, so the plain pointers taken in
// setProbeListening and render stay valid. The test reads the member without the lock, so calls
// must come from one thread. Readings are queued to this object's thread before they are emitted.
void VulkanRendererWrapper::makeProbeWorker()
{
    if (mProbeWorker) {
        return;
    }
    auto worker = std::make_unique<ProbeWorker>(
        [this](const QRect& area, std::vector<std::uint16_t>& samples, std::uint32_t& channels) {
            return readProbeArea(area, samples, channels);
        },
        [this](const ProbeReading& reading) {
            QMetaObject::invokeMethod(this, [this, reading] { emit probeRead(reading); }, Qt::QueuedConnection);
        });
    // render reads it on the output thread.
    std::lock_guard lock(mMutex);
    mProbeWorker = std::move(worker);
}

// A tap id of 0 means not listening, and asking for the present state does nothing. Without a tap
// switching on has no effect, so a caller has to ask again once there is one.
void VulkanRendererWrapper::setProbeListening(bool on)
{
    if (on == (mProbeTapId != 0)) {
        return;
    }
    if (!on) {
        mLogTap->unsubscribe(mProbeTapId);
        mProbeTapId = 0;
        // After unsubscribing: the other way round, a frame arriving in between would be kept.
        mProbeWorker->clearLog();
        return;
    }
    if (!mLogTap) {
        return;
    }
    makeProbeWorker();
    // The callback holds a plain pointer: the destructor ends the subscription before the worker.
    ProbeWorker* worker = mProbeWorker.get();
    mProbeTapId = mLogTap->subscribe(
        [worker](const std::shared_ptr<const DalvLib::Sdk::LogSignalFrame>& frame) { worker->offerLogFrame(frame); });
}

void VulkanRendererWrapper::probe(const ProbeRequest& request)
{
    makeProbeWorker();
    {
        std::lock_guard lock(mMutex);
        // Only a pinned request is remembered, for render to repeat with later frames. An unpinned
        // one is read once and leaves the pinned one in place.
        if (request.pinned) {
            mPinnedProbe = request;
        }
    }
    mProbeWorker->request(request);
}

// Stops the repeating only; a request already given to the worker is not taken back.
void VulkanRendererWrapper::clearProbe()
{
    std::lock_guard lock(mMutex);
    mPinnedProbe.reset();
}

// Fills samples with the part of the area inside the image, packed row by row, and sets channels
// to 4 or 1. False means that the area misses the image or the renderer could not read it.
bool VulkanRendererWrapper::readProbeArea(const QRect& area, std::vector<std::uint16_t>& samples, std::uint32_t& channels)
{
    UlvoVulkanLib::Renderer::VulkanRendererBase& renderer = currentRenderer();
    const UlvoVulkanLib::ImageInfo info = renderer.currentImageInfo();
    const QRect image(0, 0, static_cast<int>(std::min<std::uint64_t>(info.width, std::numeric_limits<int>::max())),
        static_cast<int>(std::min<std::uint64_t>(info.height, std::numeric_limits<int>::max())));
    const QRect wanted = area.intersected(image);
    if (wanted.isEmpty()) {
        return false;
    }
    channels = info.fourChannel ? 4 : 1;
    // The renderer reads a rectangle at offset 0 only over the whole extent: such a side is read whole and cut.
    const std::int32_t readWidth = wanted.x() == 0 ? -1 : wanted.width();
    // A side of -1 means the whole extent. An area 5 wide and 3 high at x = 0, y = 10 of a 1920 x
    // 1080 image is read as 1920 columns by 3 rows, and 5 pixels of each row are kept.
    const std::int32_t readHeight = wanted.y() == 0 ? -1 : wanted.height();
    const std::uint64_t columns = readWidth < 0 ? info.width : static_cast<std::uint64_t>(readWidth);
    const std::uint64_t rows = readHeight < 0 ? info.height : static_cast<std::uint64_t>(readHeight);
    std::vector<std::uint16_t> read(columns * rows * channels);
    if (!renderer.readback(read.data(), read.size() * sizeof(std::uint16_t), static_cast<std::uint32_t>(wanted.x()),
            static_cast<std::uint32_t>(wanted.y()), readWidth, readHeight)) {
        return false;
    }
    samples.resize(static_cast<std::size_t>(wanted.width()) * wanted.height() * channels);
    // A side read whole starts at 0, as the wanted area does there, so the wanted pixels are at
    // the start of the rows read in either case.
    for (int y = 0; y < wanted.height(); ++y) {
        const std::uint16_t* from = read.data() + static_cast<std::uint64_t>(y) * columns * channels;
        std::copy(from, from + static_cast<std::size_t>(wanted.width()) * channels,
            samples.begin() + static_cast<std::ptrdiff_t>(y) * wanted.width() * channels);
    }
    return true;
}

UlvoVulkanLib::Renderer::VulkanRendererBase& VulkanRendererWrapper::rendererFor(GpuEnums::Platform platform)
{
    switch (platform) {
    case GpuEnums::Platform::METAL:
        return mMetalRenderer;
    case GpuEnums::Platform::CPU:
        return mCpuRenderer;
    default:
        throw std::runtime_error("error");
    }
}

// Throws while the platform has no renderer. Several methods call it and ignore the result before
// they record a change: the caller gets the exception at once and no change is left behind.
UlvoVulkanLib::Renderer::VulkanRendererBase& VulkanRendererWrapper::currentRenderer()
{
    return rendererFor(mPlatform.load());
}

// On a platform without a renderer the answer is false; there currentRenderer throws instead.
bool VulkanRendererWrapper::drawingUnavailable() const
{
    const GpuEnums::Platform platform = mPlatform.load();
    if (platform == GpuEnums::Platform::METAL)
        return mMetalRenderer.deviceUnavailable();
    return platform == GpuEnums::Platform::CPU && mCpuRenderer.deviceUnavailable();
}

QSize VulkanRendererWrapper::frameSize() const
{
    std::lock_guard lock(mMutex);
    return QSize(mFrameWidth, mFrameHeight);
}

bool VulkanRendererWrapper::transformPending() const
{
    std::lock_guard lock(mMutex);
    return mPending;
}

// Reads the picture and finds the frame it belongs to without stopping the output thread.
// mUploadCount goes up before and after an upload, so it is odd while one runs. A read that begins
// and ends at 6 is accepted; one that begins at 7, or begins at 6 and ends at 8, is tried again.
VulkanRendererWrapper::ShownFrame VulkanRendererWrapper::readbackShown(std::vector<std::uint8_t>& destination)
{
    // Limited, so that steady playback cannot hold the caller. After the third failed try the last
    // picture is returned with the label current then, which may be that of a neighbouring frame.
    constexpr int kTries = 3;
    ShownFrame shown;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        std::uint64_t before = 0;
        {
            std::lock_guard lock(mMutex);
            before = mUploadCount;
            shown = mShown;
        }
        currentRenderer().readbackImage(destination);
        std::lock_guard lock(mMutex);
        if (before == mUploadCount && before % 2 == 0) {
            break;
        }
        shown = mShown;
    }
    return shown;
}

// Draws one frame and returns false when it was not shown. The mutex is held to the end, so
// changes made meanwhile are recorded by their threads and drawn on the way out.
bool VulkanRendererWrapper::render(std::shared_ptr<DalvLib::IMemBlock>& image, const DalvLib::DynamicMetadata& dm,
    const DalvLib::StaticMetadata& sm)
{
    std::unique_lock draw(mDrawMutex);
    // Works on every way out, early returns and exceptions included: a thread that found
    // mDrawMutex taken has left its changes for this one to draw. A destructor must not throw, so
    // a failure is logged.
    struct Release {
        VulkanRendererWrapper& wrapper;
        std::unique_lock<std::mutex>& draw;
        ~Release()
        {
            if (draw.owns_lock())
                logChangesFailure(wrapper.drawChangesAndUnlock(draw));
        }
    } release{*this, draw};
    if (!mActive.load(std::memory_order_acquire) || !image) {
        return false;
    }
    const GpuEnums::Platform blockPlatform = DalvQt::DalvLibUtils::toGpuPlatform(image->platform());
    // A frame made for another device, as may still arrive around a device change, is dropped: the
    // current renderer cannot take its memory.
    if (blockPlatform != mPlatform.load()) {
        return false;
    }
    const bool hostMemory = blockPlatform == GpuEnums::Platform::CPU || blockPlatform == GpuEnums::Platform::CUDA;
    const void* source = hostMemory ? static_cast<const void*>(image->constData().ptr) : image->nativeHandle();

    const std::int64_t width = sm.imageSize.storedSize.width;
    const std::int64_t height = sm.imageSize.storedSize.height;
    if (!blockHoldsFrame(*image, width, height, dm.pitch)) {
        qWarning() << "Viewer frame of" << width << "x" << height << "with row pitch" << dm.pitch
                   << "does not fit its block of" << image->constData().size << "bytes";
        return false;
    }
    int viewWidth = 0;
    int viewHeight = 0;
    std::optional<ViewChanges> waiting;
    {
        std::lock_guard lock(mMutex);
        mFrameWidth = static_cast<int>(std::min<std::int64_t>(width, std::numeric_limits<int>::max()));
        mFrameHeight = static_cast<int>(std::min<std::int64_t>(height, std::numeric_limits<int>::max()));
        // A transform set for a size not on screen yet waits for the first frame of that size. One
        // set for 3840 x 2160 while 1920 x 1080 frames still arrive stays waiting until the larger
        // frame comes.
        if (mPending && mPendingWidth == mFrameWidth && mPendingHeight == mFrameHeight) {
            ViewChanges transform;
            transform.anchorX = mPendingAnchorX;
            transform.anchorY = mPendingAnchorY;
            transform.zoomFactor = mPendingZoom;
            transform.ratio = mPendingRatio;
            waiting = transform;
            mPending = false;
        }
        viewWidth = mViewWidth;
        viewHeight = mViewHeight;
    }

    UlvoVulkanLib::Renderer::VulkanRendererBase& renderer = rendererFor(blockPlatform);
    // Monochrome frames are not offered to false colour.
    if (!isMonochrome(sm)) {
        std::shared_ptr<FalseColourWorker> worker;
        {
            std::lock_guard lock(mMutex);
            worker = mFalseColourWorker;
        }
        const std::optional<DalvLib::ByteView<const std::uint8_t>> bytes = worker ? hostBytesOf(*image) : std::nullopt;
        if (bytes) {
            // The block the frame is drawn from is kept while false colour reads it, not copied.
            worker->displayFrame(dm.frameNo, image, bytes->ptr, bytes->size, static_cast<std::uint32_t>(width),
                static_cast<std::uint32_t>(height), dm.pitch);
        }
    }
    // Overlays and false colour come before the upload, because the upload itself draws; set
    // later, they would miss this frame.
    mOverlays.beforeFrame(renderer, dm);
    applyFalseColour(renderer);
    {
        std::lock_guard lock(mMutex);
        mLastFrameTime = std::chrono::steady_clock::now();
        // The count is odd from here until UploadEnd, which tells readbackShown that the picture
        // is changing.
        ++mUploadCount;
    }
    // Makes the count even again and publishes the frame's label in one locked step. As a
    // destructor it also does so when the upload throws; otherwise the count would stay odd and no
    // later read could be matched to its frame.
    struct UploadEnd {
        VulkanRendererWrapper& wrapper;
        ShownFrame frame;
        ~UploadEnd()
        {
            std::lock_guard lock(wrapper.mMutex);
            ++wrapper.mUploadCount;
            wrapper.mShown = frame;
        }
    };
    {
        const UploadEnd end{*this, {dm.timecode, dm.frameNo}};
        renderer.upload(source, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
            static_cast<std::uint32_t>(dm.pitch), isMonochrome(sm));
    }
    if (!renderer.isInitialised()) {
        // The upload is ignored while the window's surface is gone: nothing was shown.
        return false;
    }
    // The upload drew with the previous transform: apply the waiting one and draw again, so the first
    // frame of a new size is not left on screen at the old zoom until something else redraws.
    if (waiting) {
        renderer.setZoom(waiting->anchorX, waiting->anchorY, waiting->zoomFactor, waiting->ratio);
        // Without a window size the zoom is set but nothing is rendered; a later draw shows it.
        if (viewWidth > 0 && viewHeight > 0) {
            renderer.render(viewWidth, viewHeight);
        }
    }
    // Guides follow the image: a frame that landed elsewhere than the last is drawn again with them moved.
    if (mOverlays.afterDraw(renderer) && viewWidth > 0 && viewHeight > 0) {
        renderer.render(viewWidth, viewHeight);
    }
    tellFalseColourScale(renderer);
    if (mFrameDrawnHook) {
        std::uint64_t over = 0;
        {
            std::lock_guard lock(mMutex);
            over = mFalseColourOver;
        }
        mFrameDrawnHook(dm.frameNo, mOverlays.legendShown(), over);
    }
    std::optional<ProbeRequest> pinned;
    ProbeWorker* probeWorker = nullptr;
    std::shared_ptr<FalseColourWorker> falseColour;
    {
        // Taken together under one lock and used after it, so the workers are not called while
        // mMutex is held.
        std::lock_guard lock(mMutex);
        pinned = mPinnedProbe;
        probeWorker = mProbeWorker.get();
        falseColour = mFalseColourWorker;
    }
    if (falseColour) {
        falseColour->frameShown();
    }
    if (probeWorker) {
        probeWorker->frameShown(dm.frameNo);
        // Asked again with each frame shown, so a pinned reading follows the picture during
        // playback.
        if (pinned) {
            probeWorker->request(*pinned);
        }
    }
    return true;
}

// The caller records its changes in mChanges first. This never waits: if another thread is
// drawing, it looks at mChanges once more after letting go and draws them, so the GUI is not held
// up by an upload. A failure is thrown here only when this thread did the drawing.
void VulkanRendererWrapper::drawChangesOrHandOff()
{
    std::unique_lock draw(mDrawMutex, std::try_to_lock);
    if (!draw.owns_lock()) {
        return;
    }
    if (const std::exception_ptr failure = drawChangesAndUnlock(draw)) {
        std::rethrow_exception(failure);
    }
}

// Makes room for a newer zoom without losing movement. A pan of 10, a zoom and a pan of 5 become
// one pan of 15 before the zoom still to come.
void VulkanRendererWrapper::ViewChanges::dropZoom()
{
    zoom = false;
    if (panAfter) {
        panBefore = true;
        panBeforeX += panAfterX;
        panBeforeY += panAfterY;
    }
    panAfter = false;
    panAfterX = 0.0f;
    panAfterY = 0.0f;
}

// Needs mDrawMutex held. Pans recorded before the zoom are applied before it and later ones after
// it, since a zoom changes what the same pan distance means. The render comes last, so one draw
// shows the sum of the changes.
void VulkanRendererWrapper::drawChanges(const ViewChanges& changes, int viewWidth, int viewHeight)
{
    UlvoVulkanLib::Renderer::VulkanRendererBase& renderer = currentRenderer();
    applyFalseColour(renderer);
    if (!changes.panBefore && !changes.zoom && !changes.panAfter && !changes.clear) {
        // The image stays where it was drawn last: a new scene is uploaded before the redraw.
        mOverlays.afterDraw(renderer);
    }
    if (changes.panBefore) {
        renderer.pan(changes.panBeforeX, changes.panBeforeY);
    }
    if (changes.zoom) {
        renderer.setZoom(changes.anchorX, changes.anchorY, changes.zoomFactor, changes.ratio);
    }
    if (changes.panAfter) {
        renderer.pan(changes.panAfterX, changes.panAfterY);
    }
    if (changes.clear) {
        renderer.setClearColor(changes.clearColour[0], changes.clearColour[1], changes.clearColour[2]);
        renderer.clear();
    }
    if (changes.resize) {
        renderer.render(viewWidth, viewHeight);
    }
    if (mOverlays.afterDraw(renderer) && viewWidth > 0 && viewHeight > 0) {
        renderer.render(viewWidth, viewHeight);
    }
    tellFalseColourScale(renderer);
}

void VulkanRendererWrapper::setOverlayScene(const OverlayScene& scene, bool redraw)
{
    if (scene == mOverlays.scene()) {
        return;
    }
    mOverlays.setScene(scene);
    // The scene is kept without a draw here; the next frame or change brings it to the screen.
    if (!redraw) {
        return;
    }
    (void)currentRenderer();
    {
        std::lock_guard lock(mMutex);
        mChanges.resize = true;
    }
    drawChangesOrHandOff();
}

// Needs the mutex held and returns with it released. It repeats until no change is left or another
// thread has taken the draw. Only the first failure is returned; later rounds still run.
std::exception_ptr VulkanRendererWrapper::drawChangesAndUnlock(std::unique_lock<std::mutex>& draw)
{
    std::exception_ptr failure;
    for (;;) {
        ViewChanges changes;
        int viewWidth = 0;
        int viewHeight = 0;
        {
            std::lock_guard lock(mMutex);
            // Taken out whole before drawing: changes recorded during the draw gather for the next
            // round, and a change that failed is not tried again.
            changes = std::exchange(mChanges, ViewChanges{});
            viewWidth = mViewWidth;
            viewHeight = mViewHeight;
        }
        if (changes.any()) {
            try {
                drawChanges(changes, viewWidth, viewHeight);
            } catch (...) {
                if (!failure) {
                    failure = std::current_exception();
                }
            }
        } else if (mNoChangesHook) {
            mNoChangesHook();
        }
        // Released before the second look at mChanges. Looking first would leave a gap: a thread
        // could record a change after the look, find the draw still taken and go away, and nobody
        // would draw it.
        draw.unlock();
        // Changes recorded since the look above found the draw taken: drawn here, or by the thread that has
        // taken the draw since, which looks again after its own draw.
        bool more = false;
        {
            std::lock_guard lock(mMutex);
            more = mChanges.any();
        }
        if (!more || !draw.try_lock()) {
            break;
        }
    }
    return failure;
}

// Waits for a draw in progress, since the renderers are taken down here. Both are cleaned up, so
// nothing of the previous device stays whichever it was. On a platform without a renderer the
// recorded changes stay undrawn, and later calls fail in currentRenderer.
void VulkanRendererWrapper::setGpuDevice(const GpuDevice& device)
{
    std::unique_lock draw(mDrawMutex);
    mMetalRenderer.cleanup();
    mCpuRenderer.cleanup();
    mOverlays.forgetUploads();
    // Stored before init, while mDrawMutex is held, so no frame is drawn between the two.
    mPlatform.store(device.platform());
    if (device.platform() == GpuEnums::Platform::METAL) {
        mMetalRenderer.init();
    } else if (device.platform() == GpuEnums::Platform::CPU) {
        mCpuRenderer.init();
    } else {
        return;
    }
    // Changes the GUI thread recorded while the device changed; the device is set up whether they draw or not.
    logChangesFailure(drawChangesAndUnlock(draw));
}

namespace {

// The root of the window's screen on the connection, or 0 when the window is not there.
xcb_window_t rootOf(xcb_connection_t* connection, xcb_window_t window)
{
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    const xcb_window_t root = geometry != nullptr ? geometry->root : 0;
    // xcb hands over replies that the caller must free; the reply is null when the window is
    // unknown, which free accepts.
    std::free(geometry);
    return root;
}

// A new connection to the display of Qt's connection that sees the window, or empty.
std::shared_ptr<xcb_connection_t> presentConnectionFor(xcb_connection_t* qtConnection, xcb_window_t window)
{
    const xcb_window_t root = rootOf(qtConnection, window);
    if (root == 0)
        return {};
    // Qt's xcb platform opens $DISPLAY too.
    std::shared_ptr<xcb_connection_t> own(xcb_connect(nullptr, nullptr), xcb_disconnect);
    // xcb_connect returns an object even when it fails, so the error has to be asked for, and the
    // shared pointer disconnects in that case too. Comparing the roots rejects a connection on
    // which the window is missing or belongs to another screen.
    if (xcb_connection_has_error(own.get()) != 0 || rootOf(own.get(), window) != root)
        return {};
    return own;
}

} // namespace

void VulkanRendererWrapper::setWindow(xcb_connection_t* qtConnection, std::uint32_t window)
{
    // A surface made before may still present through the connection: it stays for later windows.
    if (!mPresentConnection)
        mPresentConnection = presentConnectionFor(qtConnection, window);
    if (!mPresentConnection)
        qWarning("The viewer presents on the GUI's X connection: no connection of its own reaches its window");
    const UlvoVulkanLib::NativeView view{mPresentConnection ? mPresentConnection.get() : qtConnection, window};
    // Both renderers get the surface, since setGpuDevice may switch between them later without a
    // new call of setWindow.
    mCpuRenderer.createSurface(view);
    mMetalRenderer.createSurface(view);
}

// For the size of the last frame the zoom is recorded and drawn now. For another size it is only
// stored, because applying it to the picture still on screen would make that jump; render applies
// it with the first frame that fits.
void VulkanRendererWrapper::setTransform(QSize imageSize, QPoint anchor, float zoom, float devicePixelRatio)
{
    {
        std::lock_guard lock(mMutex);
        if (imageSize != QSize(mFrameWidth, mFrameHeight)) {
            mPendingWidth = imageSize.width();
            mPendingHeight = imageSize.height();
            mPendingZoom = zoom;
            mPendingRatio = devicePixelRatio;
            mPendingAnchorX = anchor.x();
            mPendingAnchorY = anchor.y();
            mPending = true;
            // A zoom recorded for the size shown before must not override this one's.
            mChanges.dropZoom();
            return;
        }
    }
    (void)currentRenderer();
    {
        std::lock_guard lock(mMutex);
        // Pans recorded after an older zoom are moved before the new one, and that older zoom is
        // replaced.
        mChanges.dropZoom();
        mChanges.zoom = true;
        mChanges.anchorX = anchor.x();
        mChanges.anchorY = anchor.y();
        mChanges.zoomFactor = zoom;
        mChanges.ratio = devicePixelRatio;
        // A transform still waiting for another size is out of date now.
        mPending = false;
    }
    drawChangesOrHandOff();
}

// Also the way to ask for a plain redraw: called with an unchanged size it still sets the flag
// that leads to a render.
void VulkanRendererWrapper::resize(int width, int height)
{
    (void)currentRenderer();
    {
        std::lock_guard lock(mMutex);
        mViewWidth = width;
        mViewHeight = height;
        mChanges.resize = true;
    }
    drawChangesOrHandOff();
}

void VulkanRendererWrapper::clearTo(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    (void)currentRenderer();
    {
        std::lock_guard lock(mMutex);
        // The next clip's frames bring their own false colour.
        mPendingFalseColour.reset();
        // Keeps a hide already asked for and adds one when a picture is shown.
        mHideFalseColour = mHideFalseColour || mFalseColourShown;
        if (mFalseColourWorker) {
            // Called with mMutex held, so it must not end up in onFalseColour on this thread,
            // which locks the same mutex.
            mFalseColourWorker->forgetLastFrame();
        }
        mChanges.clear = true;
        mChanges.clearColour[0] = red;
        mChanges.clearColour[1] = green;
        mChanges.clearColour[2] = blue;
    }
    drawChangesOrHandOff();
}

// Adds to what is waiting: pans of 3 and 4 recorded during one long draw become a single pan of 7.
// With a zoom waiting they are summed separately, to be applied after it. A pan sets no redraw
// flag; the caller asks for that through resize.
void VulkanRendererWrapper::pan(float dx, float dy)
{
    (void)currentRenderer();
    {
        std::lock_guard lock(mMutex);
        if (mChanges.zoom) {
            mChanges.panAfter = true;
            mChanges.panAfterX += dx;
            mChanges.panAfterY += dy;
        } else {
            mChanges.panBefore = true;
            mChanges.panBeforeX += dx;
            mChanges.panBeforeY += dy;
        }
    }
    drawChangesOrHandOff();
}
