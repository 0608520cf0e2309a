/*
 * Adapts a VulkanSwapchain to the RenderTarget interface, so the frame loop can draw without
 * knowing that its images come from a window. The queries read from the swapchain member, and
 * acquire and present go through the function pointers that attach loads. The surface handle is
 * kept for those calls and is not destroyed here.
 */
#pragma once

#include "VulkanRenderer/RenderTarget.h"
#include "VulkanSwapchain/VulkanSwapchain.h"

namespace UlvoVulkanLib::Renderer {

// The swapchain of a window's surface; the surface belongs to the renderer core.
class SwapchainTarget : public RenderTarget {
public:
    explicit SwapchainTarget(VkSurfaceKHR surface);

    VkSurfaceKHR surface() const override { return mSurface; }
    void attach(const VulkanContext& context) override;
    VkExtent2D availableExtent(const VulkanContext& context, std::uint32_t width, std::uint32_t height) override;
    void create(const VulkanContext& context, std::uint32_t width, std::uint32_t height) override;
    // resizeIfNeeded builds the target whenever this is false, which is how the first swapchain
    // comes about.
    bool exists() const override { return mSwapchain.handle() != VK_NULL_HANDLE; }
    VkFormat format() const override { return mSwapchain.format(); }
    VkExtent2D extent() const override { return {mSwapchain.width(), mSwapchain.height()}; }
    // The render pass leaves the image in this layout, the one vkQueuePresentKHR needs.
    VkImageLayout finalLayout() const override { return VK_IMAGE_LAYOUT_PRESENT_SRC_KHR; }
    std::span<const VkImageView> views() const override { return mSwapchain.views(); }
    VkResult acquire(const VulkanContext& context, VkSemaphore signal, std::uint32_t& index) override;
    VkResult present(const VulkanContext& context, VkSemaphore wait, std::uint32_t index) override;
    void destroyRetired(VkDevice device) override { mSwapchain.destroyRetired(device); }
    void destroy(VkDevice device) override { mSwapchain.destroy(device); }

    const VulkanSwapchain& swapchain() const { return mSwapchain; }

private:
    VkSurfaceKHR mSurface;
    VulkanSwapchain mSwapchain;
    // The device's own entry points, loaded at attach.
    PFN_vkAcquireNextImageKHR mAcquireNextImage = nullptr;
    PFN_vkQueuePresentKHR mQueuePresent = nullptr;
};

} // namespace UlvoVulkanLib::Renderer
