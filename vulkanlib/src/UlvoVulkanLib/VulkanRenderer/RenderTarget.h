#pragma once

#include "utils/VulkanContext.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <span>

namespace UlvoVulkanLib::Renderer {

// The longest the renderer waits for a frame's fence or for an image to draw into, in nanoseconds.
constexpr std::uint64_t kFrameWaitNs = 5'000'000'000;

// What the renderer core draws into: a swapchain on a surface, or an offscreen image. Called under the
// core's device and image mutexes.
class RenderTarget {
public:
    virtual ~RenderTarget() = default;

    // The surface a device must present to; null for an offscreen target.
    virtual VkSurfaceKHR surface() const = 0;
    // After the logical device exists: loads what the target calls on it.
    virtual void attach(const VulkanContext& context) = 0;
    // The extent the target would take for a drawable of width x height pixels; a zero side keeps the images.
    virtual VkExtent2D availableExtent(const VulkanContext& context, std::uint32_t width, std::uint32_t height) = 0;
    // (Re)creates the images; the device is idle.
    virtual void create(const VulkanContext& context, std::uint32_t width, std::uint32_t height) = 0;
    virtual bool exists() const = 0;
    virtual VkFormat format() const = 0;
    virtual VkExtent2D extent() const = 0;
    // The layout the render pass leaves an image in.
    virtual VkImageLayout finalLayout() const = 0;
    virtual std::span<const VkImageView> views() const = 0;
    // Gives the image to draw into and signals the semaphore when it may be written.
    virtual VkResult acquire(const VulkanContext& context, VkSemaphore signal, std::uint32_t& index) = 0;
    // Shows the image once the semaphore is signalled.
    virtual VkResult present(const VulkanContext& context, VkSemaphore wait, std::uint32_t index) = 0;
    // Destroys what the last creations replaced (a swapchain's retired ones); the caller knows that work
    // submitted after their last presents has finished.
    virtual void destroyRetired(VkDevice device) = 0;
    virtual void destroy(VkDevice device) = 0;
};

} // namespace UlvoVulkanLib::Renderer
