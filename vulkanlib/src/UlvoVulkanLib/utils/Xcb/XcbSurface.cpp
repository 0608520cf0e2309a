/*
 * Makes the Vulkan surface for an XCB window, after checking that the view names a connection and
 * a window. The code after each failed check relies on fail throwing.
 */
#include "utils/Xcb/XcbSurface.h"

#include "Config/VkCheck.h"
#include "Config/VulkanNames.h"

#include <xcb/xcb.h>
// After xcb.h, which declares the types it uses.
#include <vulkan/vulkan_xcb.h>

namespace UlvoVulkanLib {

void createXcbSurface(VkInstance instance, VkSurfaceKHR& surface, const NativeView& view, void*)
{
    if (surface != VK_NULL_HANDLE) {
        return;
    }
    if (view.connection == nullptr || view.window == 0) {
        fail(ResultCode::COULD_NOT_CREATE_SURFACE, "No X11 connection or window for the surface.", true);
    }
    VkXcbSurfaceCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR;
    info.connection = view.connection;
    info.window = view.window;
    // Created into a local, so surface is written only on success and a failed call can be tried
    // again.
    VkSurfaceKHR made = VK_NULL_HANDLE;
    const VkResult result = vkCreateXcbSurfaceKHR(instance, &info, nullptr, &made);
    if (result != VK_SUCCESS) {
        fail(ResultCode::COULD_NOT_CREATE_SURFACE, vkResultToString(result), true);
    }
    surface = made;
}

} // namespace UlvoVulkanLib
