#pragma once

#include "utils/BufferUtils.h"
#include "utils/VulkanContext.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <span>
#include <vector>

namespace UlvoVulkanLib {

struct SwapChainSupportDetails {
    VkSurfaceCapabilitiesKHR capabilities{};
    std::vector<VkSurfaceFormatKHR> formats;
    std::vector<VkPresentModeKHR> presentModes;
    bool valid = false;
};

// The swapchain of one presentation surface with one view per image. A recreation hands the current
// swapchain over as the old one and keeps it as a retired one. A retired swapchain that was presented to
// stays until destroyRetired or destroy, which the caller calls once work submitted after its last present
// has finished; one never presented to goes at the next creation at the latest. Called under the
// renderer's device mutex.
class VulkanSwapchain {
public:
    static SwapChainSupportDetails querySupport(VkPhysicalDevice device, VkSurfaceKHR surface);

    // width, height: the drawable size in pixels; imageCount 0 lets the swapchain decide.
    SwapChainSupportDetails create(const VulkanContext& context, VkSurfaceKHR surface, std::uint32_t width,
        std::uint32_t height, std::uint32_t imageCount = 0);
    void createImageViews(VkDevice device);
    void destroyImageViews(VkDevice device);
    // Every retired swapchain.
    void destroyRetired(VkDevice device);
    // A present was queued on the current swapchain.
    void markPresented() { mPresented = true; }
    static void destroyHandle(VkDevice device, VkSwapchainKHR& swapchain);
    void destroy(VkDevice device);

    // The choices create makes, over the surface's answers.
    static VkPresentModeKHR choosePresentMode(std::span<const VkPresentModeKHR> modes);
    // Logs a warning naming the chosen pair when B8G8R8A8_UNORM with sRGB non-linear is not offered;
    // the list must not be empty.
    static VkSurfaceFormatKHR chooseSurfaceFormat(std::span<const VkSurfaceFormatKHR> formats);
    static VkExtent2D chooseExtent(
        const VkSurfaceCapabilitiesKHR& capabilities, std::uint32_t width, std::uint32_t height);
    static std::uint32_t chooseImageCount(const VkSurfaceCapabilitiesKHR& capabilities, std::uint32_t requested);
    struct Sharing {
        VkSharingMode mode;
        std::vector<std::uint32_t> families;
    };
    static Sharing chooseSharing(const QueueFamilyIndices& indices);

    VkSwapchainKHR handle() const { return mSwapchain; }
    // The one retired last, or null.
    VkSwapchainKHR retiredSwapchain() const { return mRetired.empty() ? VK_NULL_HANDLE : mRetired.back().handle; }
    std::vector<VkSwapchainKHR> retiredSwapchains() const;
    std::uint32_t width() const { return mWidth; }
    std::uint32_t height() const { return mHeight; }
    VkFormat format() const { return mFormat; }
    const std::vector<VkImage>& images() const { return mImages; }
    const std::vector<VkImageView>& views() const { return mViews; }

private:
    VkSwapchainKHR mSwapchain = VK_NULL_HANDLE;
    bool mPresented = false; // of the current swapchain
    struct Retired {
        VkSwapchainKHR handle;
        bool presented;
    };
    std::vector<Retired> mRetired; // oldest first
    std::uint32_t mWidth = 0;
    std::uint32_t mHeight = 0;
    VkFormat mFormat = VK_FORMAT_UNDEFINED;
    std::vector<VkImage> mImages;
    std::vector<VkImageView> mViews;
};

// Destroys a non-null surface and nulls the handle; after the swapchain made on it.
void destroySurface(VkInstance instance, VkSurfaceKHR& surface, const VkAllocationCallbacks* allocator);

} // namespace UlvoVulkanLib
