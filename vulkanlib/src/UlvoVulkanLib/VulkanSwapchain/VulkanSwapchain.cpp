/*
 * Creates the swapchain of a surface, replaces it when asked, and holds replaced ones until they
 * may be destroyed. A creation queries the surface, derives each setting from the answers through
 * the static choose functions, retires the current handle and then fetches the new images and
 * makes their views. A handle moves from current to retired to destroyed, and the presented flag
 * moves with it to decide how long it waits. Images belong to their swapchain, so only the views
 * are destroyed one by one.
 */
#include "VulkanSwapchain/VulkanSwapchain.h"

#include "Config/VkCheck.h"
#include "Config/VulkanNames.h"

#include <algorithm>
#include <string>

namespace UlvoVulkanLib {

SwapChainSupportDetails VulkanSwapchain::querySupport(VkPhysicalDevice device, VkSurfaceKHR surface)
{
    SwapChainSupportDetails details;
    vkCheck(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device, surface, &details.capabilities),
        ResultCode::UNSUPORTED_DEVICE);
    std::uint32_t count = 0;
    vkCheck(vkGetPhysicalDeviceSurfaceFormatsKHR(device, surface, &count, nullptr), ResultCode::UNSUPORTED_DEVICE);
    // An empty list stays empty here; create rejects missing formats, while missing present modes
    // lead to FIFO.
    if (count != 0) {
        details.formats.resize(count);
        vkCheck(vkGetPhysicalDeviceSurfaceFormatsKHR(device, surface, &count, details.formats.data()));
        // The second call writes back how many entries it filled, so a list announced as 3 but
        // filled with 2 is cut to 2.
        details.formats.resize(count);
    }
    count = 0;
    vkCheck(vkGetPhysicalDeviceSurfacePresentModesKHR(device, surface, &count, nullptr));
    if (count != 0) {
        details.presentModes.resize(count);
        vkCheck(vkGetPhysicalDeviceSurfacePresentModesKHR(device, surface, &count, details.presentModes.data()));
        details.presentModes.resize(count);
    }
    return details;
}

// FIFO needs no search because Vulkan requires every surface that can present to support it.
VkPresentModeKHR VulkanSwapchain::choosePresentMode(std::span<const VkPresentModeKHR> modes)
{
    return std::find(modes.begin(), modes.end(), VK_PRESENT_MODE_MAILBOX_KHR) != modes.end()
        ? VK_PRESENT_MODE_MAILBOX_KHR
        : VK_PRESENT_MODE_FIFO_KHR;
}

VkSurfaceFormatKHR VulkanSwapchain::chooseSurfaceFormat(std::span<const VkSurfaceFormatKHR> formats)
{
    for (const VkSurfaceFormatKHR& format : formats) {
        if (format.format == VK_FORMAT_B8G8R8A8_UNORM && format.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
            return format;
        }
    }
    // Needs at least one entry; create checks for that before it calls this.
    const VkSurfaceFormatKHR chosen = formats.front();
    logLine(LogLevel::Warning,
        std::string("Preferred format not available. ") + "Chose Swapchain format " + vkFormatToString(chosen.format)
            + ", colorspace " + vkColorSpaceToString(chosen.colorSpace));
    return chosen;
}

VkExtent2D VulkanSwapchain::chooseExtent(
    const VkSurfaceCapabilitiesKHR& capabilities, std::uint32_t width, std::uint32_t height)
{
    // This width is Vulkan's mark for a surface that takes its size from the swapchain. With any
    // other value the surface dictates the size, and the requested width and height are ignored.
    if (capabilities.currentExtent.width != 0xFFFFFFFF) {
        return capabilities.currentExtent;
    }
    // Not std::clamp: a surface may report a lower limit above its upper one.
    const auto limit = [](std::uint32_t value, std::uint32_t low, std::uint32_t high) {
        // The lower limit wins: 5000 within 1 to 4096 gives 4096, while 600 with a lower limit of
        // 800 and an upper one of 0 gives 800.
        return std::max(low, std::min(high, value));
    };
    return {limit(width, capabilities.minImageExtent.width, capabilities.maxImageExtent.width),
        limit(height, capabilities.minImageExtent.height, capabilities.maxImageExtent.height)};
}

// With a minimum of 2 and a maximum of 3, a request of 0 gives 3; with both at 2 it gives 2, and a
// request of 1 is raised to 2. A reported maximum of 0 means no limit in Vulkan, so 100 serves as
// the cap.
std::uint32_t VulkanSwapchain::chooseImageCount(const VkSurfaceCapabilitiesKHR& capabilities, std::uint32_t requested)
{
    std::uint32_t count = requested != 0 ? requested : capabilities.minImageCount + 1;
    const std::uint32_t upper = capabilities.maxImageCount != 0 ? capabilities.maxImageCount : 100;
    count = std::max(capabilities.minImageCount, std::min(upper, count));
    return count;
}

// Concurrent sharing lets two queue families use the images without ownership transfers; a single
// family needs none and lists no families. Both families must have been found before this is
// called.
VulkanSwapchain::Sharing VulkanSwapchain::chooseSharing(const QueueFamilyIndices& indices)
{
    if (indices.graphicsFamily != indices.presentFamily) {
        return {VK_SHARING_MODE_CONCURRENT, {*indices.graphicsFamily, *indices.presentFamily}};
    }
    return {VK_SHARING_MODE_EXCLUSIVE, {}};
}

SwapChainSupportDetails VulkanSwapchain::create(const VulkanContext& context, VkSurfaceKHR surface, std::uint32_t width,
    std::uint32_t height, std::uint32_t imageCount)
{
    const VkDevice device = context.deviceHandle();
    SwapChainSupportDetails support = querySupport(context.physicalDevice, surface);
    const VkPresentModeKHR presentMode = choosePresentMode(support.presentModes);
    if (support.formats.empty()) {
        fail(ResultCode::UNSUPORTED_DEVICE, "No Vulkan Surface formats available!", true,
            "No Surface formats available!");
    }
    const VkSurfaceFormatKHR surfaceFormat = chooseSurfaceFormat(support.formats);
    const VkExtent2D extent = chooseExtent(support.capabilities, width, height);
    const std::uint32_t count = chooseImageCount(support.capabilities, imageCount);
    const QueueFamilyIndices families = BufferUtils::findQueueFamilies(context.physicalDevice, surface);
    const Sharing sharing = chooseSharing(families);

    VkSwapchainCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = surface;
    info.minImageCount = count;
    info.imageFormat = surfaceFormat.format;
    info.imageColorSpace = surfaceFormat.colorSpace;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    info.imageSharingMode = sharing.mode;
    info.queueFamilyIndexCount = static_cast<std::uint32_t>(sharing.families.size());
    // Points into the local sharing value, which has to outlive the creation call.
    info.pQueueFamilyIndices = sharing.families.empty() ? nullptr : sharing.families.data();
    info.preTransform = support.capabilities.currentTransform;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    info.presentMode = presentMode;
    info.clipped = VK_TRUE;
    // Null on the first creation. On a later one Vulkan retires this handle even if the creation
    // fails, so it must not stay current.
    info.oldSwapchain = mSwapchain;

    // A swapchain never presented to has nothing left in flight; one presented to may still be shown by its
    // last present, which no fence covers, and stays until the caller knows later work has finished.
    std::erase_if(mRetired, [device](Retired& retired) {
        if (retired.presented) {
            return false;
        }
        destroyHandle(device, retired.handle);
        return true;
    });
    // Added after the sweep above, so the handle named as the old swapchain still exists during
    // the creation below. If A was never presented to, creating B retires A, and creating C
    // destroys A and retires B.
    if (mSwapchain != VK_NULL_HANDLE) {
        mRetired.push_back({mSwapchain, mPresented});
    }
    // After a failed creation the current handle is null, so the retired swapchain is destroyed only once.
    mSwapchain = VK_NULL_HANDLE;
    mPresented = false;
    vkCheck(vkCreateSwapchainKHR(device, &info, nullptr, &mSwapchain));

    mWidth = extent.width;
    mHeight = extent.height;
    mFormat = surfaceFormat.format;

    std::uint32_t images = 0;
    // The count passed at creation is only a minimum and the driver may make more images, so the
    // real number is asked for.
    vkGetSwapchainImagesKHR(device, mSwapchain, &images, nullptr);
    mImages.resize(images);
    vkGetSwapchainImagesKHR(device, mSwapchain, &images, mImages.data());
    mImages.resize(images);
    createImageViews(device);

    // Set only once everything has been made; querySupport alone leaves it false.
    support.valid = true;
    return support;
}

// Uses the stored images and format, so both must be up to date before the call. Existing views
// are destroyed first.
void VulkanSwapchain::createImageViews(VkDevice device)
{
    destroyImageViews(device);
    // Filled with nulls first, so that a failure part way leaves a list destroyImageViews can
    // handle: if the third of four fails, two views are destroyed and the null entries skipped.
    mViews.assign(mImages.size(), VK_NULL_HANDLE);
    for (std::size_t i = 0; i < mImages.size(); ++i) {
        VkImageViewCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        info.image = mImages[i];
        info.viewType = VK_IMAGE_VIEW_TYPE_2D;
        info.format = mFormat;
        info.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
            VK_COMPONENT_SWIZZLE_IDENTITY};
        info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCheck(vkCreateImageView(device, &info, nullptr, &mViews[i]));
    }
}

void VulkanSwapchain::destroyImageViews(VkDevice device)
{
    for (VkImageView view : mViews) {
        if (view != VK_NULL_HANDLE) {
            vkDestroyImageView(device, view, nullptr);
        }
    }
    mViews.clear();
}

// Does not look at the presented flag, so the wait for later work must already be over.
void VulkanSwapchain::destroyRetired(VkDevice device)
{
    for (Retired& retired : mRetired) {
        destroyHandle(device, retired.handle);
    }
    mRetired.clear();
}

std::vector<VkSwapchainKHR> VulkanSwapchain::retiredSwapchains() const
{
    std::vector<VkSwapchainKHR> handles;
    for (const Retired& retired : mRetired) {
        handles.push_back(retired.handle);
    }
    return handles;
}

// Nulls the caller's handle, which makes a second call on it do nothing.
void VulkanSwapchain::destroyHandle(VkDevice device, VkSwapchainKHR& swapchain)
{
    if (swapchain != VK_NULL_HANDLE) {
        vkDestroySwapchainKHR(device, swapchain, nullptr);
        swapchain = VK_NULL_HANDLE;
    }
}

// Views go before the swapchain whose images they refer to. The device must have finished with all
// of them. Width, height and format keep their last values, and create can be called again
// afterwards, starting without an old swapchain.
void VulkanSwapchain::destroy(VkDevice device)
{
    destroyImageViews(device);
    destroyHandle(device, mSwapchain);
    mPresented = false;
    destroyRetired(device);
    mImages.clear();
}

// The allocator must be compatible with the one the surface was created with, as Vulkan requires.
void destroySurface(VkInstance instance, VkSurfaceKHR& surface, const VkAllocationCallbacks* allocator)
{
    if (surface != VK_NULL_HANDLE) {
        vkDestroySurfaceKHR(instance, surface, allocator);
        surface = VK_NULL_HANDLE;
    }
}

} // namespace UlvoVulkanLib
