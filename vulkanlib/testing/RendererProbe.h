#pragma once

#include "UlvoVulkanLib/VulkanRenderer/VulkanRendererBase.h"
#include "VulkanRenderer/ViewTransform.h"

#include <vulkan/vulkan.h>

#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <vector>

namespace UlvoVulkanLib::Renderer {

class RenderTarget;

// The last frame an offscreen target presented, R, G, B, A per pixel, rows packed.
struct OffscreenFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;

    std::array<int, 4> pixel(std::uint32_t x, std::uint32_t y) const;
};

// Test and benchmark access to a facade's implementation: an offscreen target in place of a window, the
// pixels it presented and the image cache's counters.
class RendererProbe {
public:
    // Before init: the renderer draws into an offscreen attachment of the drawable's size.
    static void attachOffscreen(VulkanRendererBase& renderer);
    // Before init: the renderer draws into this target (an offscreen target that misbehaves, say).
    static void attachTarget(VulkanRendererBase& renderer, std::unique_ptr<RenderTarget> target);
    // Empty before the first present.
    static OffscreenFrame frame(VulkanRendererBase& renderer);
    static std::uint64_t presents(VulkanRendererBase& renderer);

    static std::size_t cachedImages(VulkanRendererBase& renderer);
    // Images taken into the cache since the implementation was made.
    static std::uint64_t imagesCached(VulkanRendererBase& renderer);
    // Whether the current image samples its source's memory (no copy per upload); false without one.
    static bool currentImageSharesSource(VulkanRendererBase& renderer);
    static bool sameImplementation(const VulkanRendererBase& a, const VulkanRendererBase& b);
    static ViewState viewState(VulkanRendererBase& renderer);
    // Whether every frame's fence is signalled, so that the next frame does not wait.
    static bool frameFencesSignalled(VulkanRendererBase& renderer);
    // The longest the renderer waits for its device's work before it counts the device lost.
    static void setFrameWait(VulkanRendererBase& renderer, std::uint64_t nanoseconds);
    // Bytes of read-back buffers the renderer holds (a read-back's buffer while the device still uses it).
    static std::uint64_t readbackBytesHeld(VulkanRendererBase& renderer);
    // The window surface made by createSurface; null before.
    static VkSurfaceKHR surface(VulkanRendererBase& renderer);
    // The renderer waits for its fences through wait (a fake device's fences, say).
    static void setFenceWait(VulkanRendererBase& renderer,
        std::function<VkResult(VkDevice, std::uint32_t, const VkFence*, std::uint64_t)> wait);
};

} // namespace UlvoVulkanLib::Renderer
