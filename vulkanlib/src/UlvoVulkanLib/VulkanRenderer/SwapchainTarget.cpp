/*
 * Turns a window's surface into a place the renderer can draw to: it loads the device's acquire
 * and present functions, then takes swapchain images out and hands them back. attach comes first,
 * once the logical device exists, and create comes before the first acquire. acquire and present
 * return the raw VkResult, because the frame loop reacts differently to an out-of-date, a
 * suboptimal and a lost result.
 */
#include "VulkanRenderer/SwapchainTarget.h"

#include "Config/VkCheck.h"

namespace UlvoVulkanLib::Renderer {

SwapchainTarget::SwapchainTarget(VkSurfaceKHR surface)
    : mSurface(surface)
{
}

void SwapchainTarget::attach(const VulkanContext& context)
{
    // Pointers from vkGetDeviceProcAddr belong to this one device, so a device that is made again
    // needs another attach.
    const VkDevice device = context.deviceHandle();
    mAcquireNextImage
        = reinterpret_cast<PFN_vkAcquireNextImageKHR>(vkGetDeviceProcAddr(device, "vkAcquireNextImageKHR"));
    mQueuePresent = reinterpret_cast<PFN_vkQueuePresentKHR>(vkGetDeviceProcAddr(device, "vkQueuePresentKHR"));
    if (mAcquireNextImage == nullptr || mQueuePresent == nullptr) {
        fail(ResultCode::UNKNOWN_ERROR, "Failure getting the swapchain entry points", true);
    }
}

VkExtent2D SwapchainTarget::availableExtent(const VulkanContext& context, std::uint32_t, std::uint32_t)
{
    VkSurfaceCapabilitiesKHR capabilities{};
    vkCheck(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(context.physicalDevice, mSurface, &capabilities));
    // The surface decides the size, so the requested one is ignored; a zero side makes
    // recreateSwapchain return without building.
    return capabilities.currentExtent;
}

void SwapchainTarget::create(const VulkanContext& context, std::uint32_t width, std::uint32_t height)
{
    mSwapchain.create(context, mSurface, width, height, 0);
}

VkResult SwapchainTarget::acquire(const VulkanContext& context, VkSemaphore signal, std::uint32_t& index)
{
    return mAcquireNextImage(context.deviceHandle(), mSwapchain.handle(), kFrameWaitNs, signal, VK_NULL_HANDLE, &index);
}

VkResult SwapchainTarget::present(const VulkanContext& context, VkSemaphore wait, std::uint32_t index)
{
    // info keeps pointers to this local and to the parameters, which live until the call returns.
    const VkSwapchainKHR swapchain = mSwapchain.handle();
    VkPresentInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &wait;
    info.swapchainCount = 1;
    info.pSwapchains = &swapchain;
    info.pImageIndices = &index;
    // The present family's queue: the same as the graphics queue wherever one family does both.
    mSwapchain.markPresented();
    return mQueuePresent(context.presentQueue, &info);
}

} // namespace UlvoVulkanLib::Renderer
