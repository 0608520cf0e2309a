/*
 * Gives callers a renderer whose Vulkan state stays hidden behind one implementation pointer.
 * Calls are forwarded to VulkanRendererInternal, which does the locking and the error reporting;
 * what is added here is the sharing of one implementation between facades, the clamping of signed
 * sizes, and a destructor that swallows errors. A facade made as shared joins the living shared
 * implementation or creates it, so state such as zoom, overlays and the current image is then
 * common to them.
 */
#include "UlvoVulkanLib/VulkanRenderer/VulkanRendererBase.h"

#include "UlvoVulkanLib/Config/ErrorValue.h"
#include "VulkanRenderer/VulkanRendererInternal.h"

#include <algorithm>

namespace UlvoVulkanLib::Renderer {

namespace {

// The implementation of the shared facades; not locked: shared facades are constructed on one thread.
std::weak_ptr<VulkanRendererInternal> gShared;

std::uint32_t drawableSide(int value)
{
    // A negative side counts as 0; converted directly, -1 would become 4294967295.
    return static_cast<std::uint32_t>(std::max(value, 0));
}

} // namespace

VulkanRendererBase::VulkanRendererBase(bool shared)
{
    if (shared) {
        // lock yields a strong reference or null in one step, so an implementation found here
        // cannot vanish before it is stored.
        mImplementation = gShared.lock();
        if (mImplementation) {
            return;
        }
    }
    mImplementation = std::make_shared<VulkanRendererInternal>();
    if (shared) {
        // Held weakly, so this global does not keep the implementation alive after its last facade
        // is gone.
        gShared = mImplementation;
    }
}

VulkanRendererBase::~VulkanRendererBase()
{
    // An exception that leaves a destructor ends the program, so cleanup's ErrorValue stops here.
    try {
        mImplementation->cleanup();
    } catch (const ErrorValue&) {
        // Logged where it failed.
    }
}

void VulkanRendererBase::cleanup()
{
    mImplementation->cleanup();
}

void VulkanRendererBase::createSurface(const NativeView& view, void* unused)
{
    mImplementation->createSurface(view, unused);
}

bool VulkanRendererBase::isInitialised() const
{
    return mImplementation->isInitialised();
}

void VulkanRendererBase::init()
{
    mImplementation->init();
}

bool VulkanRendererBase::deviceUnavailable() const
{
    return mImplementation->deviceUnavailable();
}

void VulkanRendererBase::render(int width, int height)
{
    // A size that differs from the last one rebuilds the target before drawing, so callers need no
    // separate resize call.
    mImplementation->render(drawableSide(width), drawableSide(height));
}

void VulkanRendererBase::clear(int width, int height)
{
    mImplementation->clear(drawableSide(width), drawableSide(height));
}

void VulkanRendererBase::clear()
{
    // Held over both reads and the clear, so another thread cannot change the drawable size in
    // between. The implementation locks the same mutex again on this thread.
    std::lock_guard device(mImplementation->deviceMutex());
    mImplementation->clear(mImplementation->drawableWidth(), mImplementation->drawableHeight());
}

ImageInfo VulkanRendererBase::currentImageInfo()
{
    return mImplementation->currentImageInfo();
}

bool VulkanRendererBase::readback(void* destination, std::size_t destinationBytes, std::uint32_t x,
    std::uint32_t y, std::int32_t width, std::int32_t height)
{
    // False means there is no current image; bad arguments and device failures are thrown instead.
    return mImplementation->readback(destination, destinationBytes, x, y, width, height);
}

ImageInfo VulkanRendererBase::readbackImage(std::vector<std::uint8_t>& destination)
{
    return mImplementation->readbackImage(destination);
}

void VulkanRendererBase::setClearColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    mImplementation->setClearColor(red, green, blue);
}

float VulkanRendererBase::zoomIn()
{
    return mImplementation->zoomIn();
}

float VulkanRendererBase::zoomOut()
{
    return mImplementation->zoomOut();
}

float VulkanRendererBase::fitToView()
{
    return mImplementation->fitToView();
}

float VulkanRendererBase::zoom() const
{
    return mImplementation->zoom();
}

void VulkanRendererBase::setZoom(int x, int y, float zoomFactor, float displayScale)
{
    mImplementation->setZoom(x, y, zoomFactor, displayScale);
}

void VulkanRendererBase::pan(float dx, float dy)
{
    mImplementation->pan(dx, dy);
}

void VulkanRendererBase::setZoomCallback(std::function<void(float)> callback)
{
    mImplementation->setZoomCallback(std::move(callback));
}

void VulkanRendererBase::setOverlay(std::uint32_t layer, const std::uint8_t* rgba, std::uint32_t width,
    std::uint32_t height, std::int32_t x, std::int32_t y)
{
    mImplementation->setOverlay(layer, rgba, width, height, x, y);
}

bool VulkanRendererBase::stageOverlay(std::uint32_t layer, const std::uint8_t* rgba, std::uint32_t width,
    std::uint32_t height, std::int32_t x, std::int32_t y, std::uint64_t tag)
{
    // Returns false while the renderer is not initialised. A picture staged here is shown by a
    // later showStagedOverlay with the same layer and tag.
    return mImplementation->stageOverlay(layer, rgba, width, height, x, y, tag);
}

bool VulkanRendererBase::showStagedOverlay(std::uint32_t layer, std::uint64_t tag)
{
    return mImplementation->showStagedOverlay(layer, tag);
}

void VulkanRendererBase::hideOverlay(std::uint32_t layer)
{
    mImplementation->hideOverlay(layer);
}

void VulkanRendererBase::setZebras(const ZebraLevels& levels)
{
    mImplementation->setZebras(levels);
}

ViewMapping VulkanRendererBase::viewMapping()
{
    // Describes the frame recorded last, so a pan or zoom made since then shows up after the next
    // render.
    return mImplementation->viewMapping();
}

} // namespace UlvoVulkanLib::Renderer
