/*
 * Forwards test calls to the implementation behind a renderer facade, and turns an offscreen
 * target's pixels into a frame that tests can read. Reads of the target itself are made under the
 * implementation's device mutex, so that they do not mix with work done under that lock.
 */
#include "RendererProbe.h"

#include "VulkanRenderer/OffscreenTarget.h"
#include "VulkanRenderer/VulkanRendererInternal.h"

namespace UlvoVulkanLib::Renderer {

std::array<int, 4> OffscreenFrame::pixel(std::uint32_t x, std::uint32_t y) const
{
    // Widened before multiplying, so that large frames do not overflow 32 bits. With width 4,
    // pixel (1, 2) starts at (2 * 4 + 1) * 4 = 36. at() throws past the end, as on an empty frame,
    // but an x beyond width lands in a later row unnoticed.
    const std::size_t at = (std::size_t{y} * width + x) * 4;
    return {rgba.at(at), rgba.at(at + 1), rgba.at(at + 2), rgba.at(at + 3)};
}

void RendererProbe::attachOffscreen(VulkanRendererBase& renderer)
{
    renderer.mImplementation->setRenderTarget(std::make_unique<OffscreenTarget>());
}

void RendererProbe::attachTarget(VulkanRendererBase& renderer, std::unique_ptr<RenderTarget> target)
{
    // The implementation takes over ownership; a test that wants to steer the target later has to
    // keep its own pointer to it.
    renderer.mImplementation->setRenderTarget(std::move(target));
}

OffscreenFrame RendererProbe::frame(VulkanRendererBase& renderer)
{
    VulkanRendererInternal& implementation = *renderer.mImplementation;
    // Held until return, so that the pixels and the extent belong to the same state of the target.
    std::lock_guard device(implementation.deviceMutex());
    OffscreenFrame frame;
    auto* target = dynamic_cast<OffscreenTarget*>(implementation.renderTarget());
    // Another kind of target, or none, gives an empty frame of size 0 x 0.
    if (target == nullptr) {
        return frame;
    }
    std::vector<std::uint8_t> bgra = target->pixels();
    if (bgra.empty()) {
        return frame;
    }
    frame.width = target->extent().width;
    frame.height = target->extent().height;
    // Swaps blue and red in place, so bytes 10, 20, 30, 255 become 30, 20, 10, 255.
    for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) {
        std::swap(bgra[i], bgra[i + 2]);
    }
    frame.rgba = std::move(bgra);
    return frame;
}

std::uint64_t RendererProbe::presents(VulkanRendererBase& renderer)
{
    VulkanRendererInternal& implementation = *renderer.mImplementation;
    std::lock_guard device(implementation.deviceMutex());
    auto* target = dynamic_cast<OffscreenTarget*>(implementation.renderTarget());
    // Zero can also mean that the target is not an offscreen one.
    return target != nullptr ? target->presentCount() : 0;
}

std::size_t RendererProbe::cachedImages(VulkanRendererBase& renderer)
{
    return renderer.mImplementation->cachedImageCount();
}

std::uint64_t RendererProbe::imagesCached(VulkanRendererBase& renderer)
{
    return renderer.mImplementation->imagesCached();
}

bool RendererProbe::currentImageSharesSource(VulkanRendererBase& renderer)
{
    const VulkanImage* image = renderer.mImplementation->currentImage();
    return image != nullptr && image->sharesSourceMemory();
}

bool RendererProbe::sameImplementation(const VulkanRendererBase& a, const VulkanRendererBase& b)
{
    // Compares identity, not content: true only when both facades refer to the same implementation
    // object.
    return a.mImplementation == b.mImplementation;
}

ViewState RendererProbe::viewState(VulkanRendererBase& renderer)
{
    return renderer.mImplementation->viewState();
}

bool RendererProbe::frameFencesSignalled(VulkanRendererBase& renderer)
{
    return renderer.mImplementation->frameFencesSignalled();
}

void RendererProbe::setFrameWait(VulkanRendererBase& renderer, std::uint64_t nanoseconds)
{
    renderer.mImplementation->setFrameWait(nanoseconds);
}

std::uint64_t RendererProbe::readbackBytesHeld(VulkanRendererBase& renderer)
{
    return renderer.mImplementation->readbackBytesHeld();
}

VkSurfaceKHR RendererProbe::surface(VulkanRendererBase& renderer)
{
    return renderer.mImplementation->surface();
}

void RendererProbe::setFenceWait(VulkanRendererBase& renderer,
    std::function<VkResult(VkDevice, std::uint32_t, const VkFence*, std::uint64_t)> wait)
{
    // Whatever the callable captures must live as long as the renderer may wait through it;
    // FenceStall::install passes one that captures the stall.
    renderer.mImplementation->setFenceWait(std::move(wait));
}

} // namespace UlvoVulkanLib::Renderer
