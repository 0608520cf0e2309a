/*
 * Passes each front end operation on to the one renderer held in mRenderer. Nothing is checked,
 * cached, locked or caught on the way, so results and exceptions reach the caller just as the
 * renderer gives them. Two operations change name on the way: inputMetadata asks for
 * clipLookDescriptor, and logChainState for dumpChainState.
 */
#include "BoundaryLayer/ImageSdkFrontEnd.h"

namespace DalvQt {

ImageSdkFrontEnd::ImageSdkFrontEnd() = default;

ImageSdkFrontEnd::~ImageSdkFrontEnd() = default;

void ImageSdkFrontEnd::setClipSource(std::shared_ptr<DalvLib::Input::IClipSource> source)
{
    // The by-value pointer is moved on, so source is empty after this call.
    mRenderer.setClipSource(std::move(source));
}

void ImageSdkFrontEnd::reset() { mRenderer.reset(); }

bool ImageSdkFrontEnd::isConfigured() { return mRenderer.isConfigured(); }

bool ImageSdkFrontEnd::isChainComplete() { return mRenderer.isChainComplete(); }

std::unique_ptr<DalvLib::Sdk::DecoderParameters> ImageSdkFrontEnd::decoderParameters()
{
    return mRenderer.decoderParameters();
}

bool ImageSdkFrontEnd::validateDecoderParameters(DalvLib::Sdk::DecoderParameters& candidate,
                                                 DalvLib::Sdk::DecoderConstraints& constraints)
{
    // Both arguments are passed by reference, so whatever the renderer corrects or fills in lands
    // directly in the caller's objects.
    return mRenderer.validateDecoderParameters(candidate, constraints);
}

void ImageSdkFrontEnd::setDecoderParameters(const DalvLib::Sdk::DecoderParameters& parameters)
{
    mRenderer.setDecoderParameters(parameters);
}

void ImageSdkFrontEnd::setLookDescriptor(const DalvLib::Sdk::LookDescriptor& look) { mRenderer.setLookDescriptor(look); }

bool ImageSdkFrontEnd::validateLookDescriptor(const DalvLib::Sdk::LookDescriptor& look,
                                              DalvLib::Sdk::LookConstraints& constraints)
{
    return mRenderer.validateLookDescriptor(look, constraints);
}

void ImageSdkFrontEnd::clearLookDescriptor() { mRenderer.clearLookDescriptor(); }

std::optional<DalvLib::Sdk::LookDescriptor> ImageSdkFrontEnd::lookDescriptor() { return mRenderer.lookDescriptor(); }

void ImageSdkFrontEnd::staticMetadata(DalvLib::StaticMetadata& out) { mRenderer.staticMetadata(out); }

void ImageSdkFrontEnd::lastRenderedMetadata(DalvLib::StaticMetadata& out) { mRenderer.lastRenderedMetadata(out); }

DalvLib::Sdk::LookDescriptor ImageSdkFrontEnd::inputMetadata() { return mRenderer.clipLookDescriptor(); }

void ImageSdkFrontEnd::logChainState() { mRenderer.dumpChainState(); }

void ImageSdkFrontEnd::setAsyncErrorHandler(std::shared_ptr<DalvLib::IAsyncErrorHandler> handler)
{
    mRenderer.setAsyncErrorHandler(std::move(handler));
}

void ImageSdkFrontEnd::setProcessingDevice(std::uint8_t platform, int deviceIndex, void* nativeDevice)
{
    // The device pointer is handed on raw; no ownership is taken here.
    mRenderer.setProcessingDevice(platform, deviceIndex, nativeDevice);
}

void ImageSdkFrontEnd::setOutput(std::shared_ptr<DalvLib::Output::IClipSink> sink,
                                 std::shared_ptr<DalvLib::IMemAllocator> allocator)
{
    // Sink and allocator go in one call, so the renderer never gets a new sink paired with the
    // previous allocator from here.
    mRenderer.setOutput(std::move(sink), std::move(allocator));
}

void ImageSdkFrontEnd::pushRequest(std::uint64_t startFrame, std::uint64_t frameCount, std::int64_t stepSize,
                                   std::uint64_t tag)
{
    // Start, count and tag share one type, so the compiler would not notice a swap: frames from
    // 100, 5 of them, must not become frames from 5, 100 of them.
    mRenderer.pushRequest(startFrame, frameCount, stepSize, tag);
}

void ImageSdkFrontEnd::flush() { mRenderer.flush(); }

void ImageSdkFrontEnd::wait() { mRenderer.wait(); }

} // namespace DalvQt
