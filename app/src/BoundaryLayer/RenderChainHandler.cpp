/*
 * Passes device choices and render requests on to the SDK adapter, and keeps the sink's memory
 * allocator in step with the current renderer. A device change stores the platform, which later
 * decides whether render() checks the output configuration before it sends a request. Errors
 * travel the other way: the listener set in the constructor turns them into the queued
 * renderFailed signal.
 */
#include "BoundaryLayer/RenderChainHandler.h"

#include "BoundaryLayer/AsyncErrorHandler.h"
#include "BoundaryLayer/Caches/CachingClipSource.h"
#include "BoundaryLayer/DalvLibUtils.h"
#include "BoundaryLayer/ISdkAdapter.h"
#include "BoundaryLayer/ViewerSink.h"
#include "BoundaryLayer/VulkanAllocator.h"
#include "Presentation/Viewer/IRenderWrapperAdapter.h"
#include "UlvoVulkanLib/VulkanRenderer/VulkanRendererBase.h"

#include <QDebug>
#include <QMetaObject>

#include <utility>

namespace DalvQt {

namespace {

// For these platforms the sink is installed with a VulkanAllocator; for the others it gets a null
// allocator.
bool needsRendererMemory(DalvLib::Platform platform)
{
    return platform == DalvLib::Platform::CUDA || platform == DalvLib::Platform::OpenCL;
}

bool isMonochrome(DalvLib::PixelFormat format)
{
    return format == DalvLib::PixelFormat::MonochromeUShort || format == DalvLib::PixelFormat::MonochromeFloat;
}

} // namespace

RenderChainHandler::RenderChainHandler(ISdkAdapter* sdkAdapter, IRenderWrapperAdapter* renderWrapper,
    std::shared_ptr<DalvLib::Output::IClipSink> sink, QObject* parent)
    : QObject(parent)
    , mSdkAdapter(sdkAdapter)
    , mSink(std::move(sink))
    , mErrorHandler(std::make_shared<AsyncErrorHandler>())
    , mRenderWrapper(renderWrapper)
{
    mSdkAdapter->setAsyncErrorHandler(mErrorHandler);
    mErrorHandler->setListener([this](const DalvLib::Result& error, const DalvLib::Input::IClipSource* source) {
        const int code = static_cast<int>(error.code());
        const QString message = QString::fromUtf8(error.message());
        // Taken here, while the source lives: by the time the error arrives another clip may be shown.
        const auto* caching = dynamic_cast<const CachingClipSource*>(source);
        const QString clipPath = caching != nullptr ? caching->clipPath() : QString();
        // Only copied values are captured, since error and source may be gone when the call runs.
        // With this as context object, Qt drops the call if the handler has been destroyed.
        QMetaObject::invokeMethod(
            this, [this, code, message, clipPath] { emit renderFailed(code, message, clipPath); },
            Qt::QueuedConnection);
    });
}

// The render threads may outlive this object: they stop telling it first.
RenderChainHandler::~RenderChainHandler()
{
    mErrorHandler->setListener({});
}

void RenderChainHandler::onSelectedGpuDeviceChanged(GpuDevice device)
{
    mPlatform = DalvLibUtils::toLibraryPlatform(device.platform());
    if (auto* viewerSink = dynamic_cast<ViewerSink*>(mSink.get()))
        viewerSink->setPlatform(mPlatform);
    mRenderWrapper->setGpuDevice(device);
    // Forced, because a new device needs a new allocator even when the pixel format is unchanged.
    // The wrapper must already have the device, as configureOutput asks its current renderer for
    // memory.
    if (needsRendererMemory(mPlatform))
        configureOutput(true);
    else
        mSdkAdapter->setTargetSink(mSink, nullptr);
    mSdkAdapter->selectGpuDevice(static_cast<std::uint8_t>(mPlatform), device.index(), device.nativeHandle());
}

void RenderChainHandler::render(std::uint64_t firstFrame, std::uint64_t frameCount, std::int64_t step)
{
    if (needsRendererMemory(mPlatform))
        configureOutput(false);
    // Numbered, so the sound can tell a run's frames from those of a request made before the run.
    const std::uint64_t request = ++mRequests;
    // The sink learns the number before the adapter can deliver frames for it. The first request
    // is 1; 0 is the default in SdkAdapter::render.
    if (auto* viewerSink = dynamic_cast<ViewerSink*>(mSink.get()))
        viewerSink->renderRequested(request);
    mSdkAdapter->render(firstFrame, frameCount, step, request);
}

void RenderChainHandler::stopRendering()
{
    mSdkAdapter->stopRendering();
}

void RenderChainHandler::configureOutput(bool force)
{
    // When forced, or while the chain is not configured, the remembered format is used as it
    // stands; the initial None counts as not monochrome.
    if (!force && mSdkAdapter->isConfigured()) {
        DalvLib::StaticMetadata output;
        mSdkAdapter->staticMetadata(output);
        if (!output.application.pixelFormat) {
            qDebug() << "Image SDK is configured, but has no pixel format set!";
            return;
        }
        // The exact format is compared, so going from MonochromeUShort to MonochromeFloat installs
        // a new allocator although isMonochrome is true for both.
        if (*output.application.pixelFormat == mLastOutputPixelFormat)
            return;
        mLastOutputPixelFormat = *output.application.pixelFormat;
    }
    auto provider = mRenderWrapper->currentRenderer().memoryProvider(isMonochrome(mLastOutputPixelFormat));
    mSdkAdapter->setTargetSink(mSink, std::make_shared<VulkanAllocator>(std::move(provider), mPlatform));
}

} // namespace DalvQt
