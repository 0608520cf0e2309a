/*
 * Fronts a configuration and a render pipeline that share one lock, so that callers can change
 * settings while frames are being rendered. Calls that read or alter the configuration hold its
 * lock for their duration, while clip, output, device and request calls go straight to the
 * pipeline, which does its own locking. Changes to parameters or look are stored under the lock
 * and then flagged to the pipeline, which rebuilds its chain before reading the next frame. The
 * closing group of conversions and device queries needs neither object.
 */
#include "DalvLib/Transform/ImageSdkRenderer.h"

#include "DalvLib/Metadata/StaticSdkConverter.h"
#include "DalvLib/Transform/ImageSdkConfig.h"
#include "Transform/ImageSdkRenderChain.h"
#include "Transform/RenderDevices.h"
#include "Transform/RenderParameters.h"

#include <mutex>
#include <utility>

namespace DalvLib::Sdk {

class ImageSdkRenderer::Impl {
public:
    // The pipeline keeps working on this very configuration, not on a copy, so whatever the
    // renderer stores is what the next rebuild uses.
    Impl() : pipeline(config) {}

    // The clip metadata for the fit-aspect modes; the caller holds the configuration lock.
    RenderParameters::ClipMetadata clip()
    {
        // Looks the metadata up when invoked, not here, so a missing clip raises INVALID_STATE
        // only if the fit or validation code asks for it. It captures this and returns a
        // reference, so use it up while the lock is still held.
        return [this]() -> const StaticMetadata& { return pipeline.inputMetadata(); };
    }

    // Must stay declared before the pipeline: members are destroyed in reverse order, so the
    // pipeline's threads are joined before the configuration they use goes away.
    ImageSdkConfig config;
    ImageSdkRenderChain pipeline;
};

// The configuration's own lock as a scoped guard.
using ConfigLock = std::lock_guard<ImageSdkConfig>;

ImageSdkRenderer::ImageSdkRenderer() : mImpl(std::make_unique<Impl>()) {}

// Defined here because deleting the unique_ptr's target needs the complete Impl.
ImageSdkRenderer::~ImageSdkRenderer() = default;

void ImageSdkRenderer::setClipSource(std::shared_ptr<Input::IClipSource> source)
{
    mImpl->pipeline.setClipSource(std::move(source));
}

void ImageSdkRenderer::reset()
{
    {
        // The guard ends before the pipeline call, which takes the same lock itself. Between the
        // two steps another thread can find the configuration reset with the clip still set.
        ConfigLock lock(mImpl->config);
        mImpl->config.reset();
    }
    mImpl->pipeline.setClipSource(nullptr);
}

bool ImageSdkRenderer::isConfigured()
{
    // The answer holds only while the lock does; another thread may change it before the caller
    // acts on it.
    ConfigLock lock(mImpl->config);
    return mImpl->config.isConfigured();
}

bool ImageSdkRenderer::isChainComplete()
{
    ConfigLock lock(mImpl->config);
    return mImpl->config.isChainComplete();
}

void ImageSdkRenderer::setDecoderParameters(const DecoderParameters& parameters)
{
    // Fitting works on this clone, so the caller's object stays as it was passed.
    std::unique_ptr<DecoderParameters> applied = parameters.clone();
    {
        ConfigLock lock(mImpl->config);
        const std::optional<BoxResult> box = RenderParameters::applyFitAspect(mImpl->clip(), *applied);
        mImpl->config.setDecoderParameters(*applied);
        // Only parameters the configuration took get their letterbox.
        if (box) {
            mImpl->pipeline.setBox(box->first.width, box->first.height, box->second.width, box->second.height);
        } else {
            // Zeros replace the box of an earlier call, which would otherwise carry over into the
            // next rebuild.
            mImpl->pipeline.setBox(0, 0, 0, 0);
        }
    }
    // Needed because setBox marks no change by itself. If fitting or storing throws, this is not
    // reached and no rebuild is requested.
    mImpl->pipeline.markChanged();
}

void ImageSdkRenderer::setLookDescriptor(const LookDescriptor& look)
{
    {
        ConfigLock lock(mImpl->config);
        mImpl->config.setLookDescriptor(look);
    }
    mImpl->pipeline.markChanged();
}

void ImageSdkRenderer::clearLookDescriptor()
{
    {
        ConfigLock lock(mImpl->config);
        mImpl->config.clearLookDescriptor();
    }
    mImpl->pipeline.markChanged();
}

void ImageSdkRenderer::staticMetadata(StaticMetadata& out)
{
    mImpl->pipeline.staticMetadata(out);
}

void ImageSdkRenderer::lastRenderedMetadata(StaticMetadata& out)
{
    mImpl->pipeline.lastRenderedMetadata(out);
}

std::unique_ptr<DecoderParameters> ImageSdkRenderer::decoderParameters()
{
    ConfigLock lock(mImpl->config);
    // Fetched first, so without a clip the call fails with INVALID_STATE before the parameters are
    // read.
    const StaticMetadata& clip = mImpl->pipeline.inputMetadata();
    std::unique_ptr<DecoderParameters> parameters = mImpl->config.decoderParameters();
    // The result is not simply what was set: the squeeze comes from the clip and the fit mode is
    // cleared.
    parameters->lensSqueezeOverride = RenderParameters::clipSqueeze(clip);
    parameters->fitAspectMode = FitAspectMode::None;
    return parameters;
}

LookDescriptor ImageSdkRenderer::clipLookDescriptor()
{
    ConfigLock lock(mImpl->config);
    return mImpl->config.clipLookDescriptor();
}

std::optional<LookDescriptor> ImageSdkRenderer::lookDescriptor()
{
    ConfigLock lock(mImpl->config);
    return mImpl->config.lookDescriptor();
}

bool ImageSdkRenderer::validateDecoderParameters(DecoderParameters& parameters, DecoderConstraints& constraints)
{
    ConfigLock lock(mImpl->config);
    // Both arguments are passed on as mutable references, so callers should expect them to be
    // written to.
    return RenderParameters::validate(mImpl->config, mImpl->clip(), parameters, constraints);
}

bool ImageSdkRenderer::validateLookDescriptor(const LookDescriptor& look, LookConstraints& constraints)
{
    ConfigLock lock(mImpl->config);
    return mImpl->config.validateLookDescriptor(look, constraints);
}

void ImageSdkRenderer::dumpChainState()
{
    ConfigLock lock(mImpl->config);
    mImpl->config.dumpChainState();
}

Result ImageSdkRenderer::chainState()
{
    ConfigLock lock(mImpl->config);
    return mImpl->config.chainState();
}

void ImageSdkRenderer::setAsyncErrorHandler(std::shared_ptr<IAsyncErrorHandler> handler)
{
    mImpl->pipeline.setAsyncErrorHandler(std::move(handler));
}

void ImageSdkRenderer::setProcessingDevice(std::uint8_t platform, std::int32_t deviceIndex, void* nativeDevice)
{
    mImpl->pipeline.setProcessingDevice(platform, deviceIndex, nativeDevice);
}

void ImageSdkRenderer::setOutput(std::shared_ptr<Output::IClipSink> sink, std::shared_ptr<IMemAllocator> allocator)
{
    mImpl->pipeline.setOutput(std::move(sink), std::move(allocator));
}

void ImageSdkRenderer::pushRequest(std::uint64_t first, std::uint64_t count, std::int64_t step, std::uint64_t tag)
{
    // Returns once the frames are queued; later rendering errors reach the async handler instead.
    // For example, first 10, count 3 and step -2 ask for frames 10, 8 and 6.
    mImpl->pipeline.pushRequest(first, count, step, tag);
}

void ImageSdkRenderer::flush()
{
    mImpl->pipeline.flush();
}

void ImageSdkRenderer::wait()
{
    // No configuration lock is held here, since the pipeline needs it to finish the frames being
    // waited for.
    mImpl->pipeline.wait();
}

std::shared_ptr<LogSignalTap> ImageSdkRenderer::logSignalTap() const
{
    return mImpl->pipeline.logSignalTap();
}

std::unique_ptr<DecoderParameters> ImageSdkRenderer::decoderParametersFromXml(const char* xml, std::size_t size)
{
    // From here on nothing touches mImpl, so no lock and no clip are needed.
    return ImageSdkConfig::decoderParametersFromXml(xml, size);
}

std::unique_ptr<DecoderParameters> ImageSdkRenderer::ulvoRawParametersFromJson(const char* json, std::size_t size)
{
    return RenderParameters::ulvoRawFromJson(json, size);
}

std::unique_ptr<DecoderParameters> ImageSdkRenderer::ulvoCoreParametersFromJson(const char* json, std::size_t size)
{
    return RenderParameters::ulvoCoreFromJson(json, size);
}

bool ImageSdkRenderer::clipLookFromMetadata(const StaticMetadata& metadata, LookDescriptor& look)
{
    // Works on the record passed in, unlike clipLookDescriptor, which asks the configuration.
    return StaticSdkConverter::toLookDescriptor(metadata, look);
}

std::uint8_t ImageSdkRenderer::preferredPlatform()
{
    return RenderDevices::preferredPlatform();
}

std::int32_t ImageSdkRenderer::bestDeviceIndex(std::uint8_t platform)
{
    return RenderDevices::bestDeviceIndex(platform);
}

void ImageSdkRenderer::listDevices(std::ostream& out, std::uint8_t platform)
{
    RenderDevices::listDevices(out, platform);
}

} // namespace DalvLib::Sdk
