#pragma once

#include "UlvoVulkanLib/VulkanRenderer/NativeView.h"

#include <vulkan/vulkan.h>

namespace UlvoVulkanLib {

// The presentation surface of an X11 window. Nothing when the handle is already set; a null connection,
// window 0 or a failed creation log an error and throw COULD_NOT_CREATE_SURFACE.
void createXcbSurface(VkInstance instance, VkSurfaceKHR& surface, const NativeView& view, void* unused);

} // namespace UlvoVulkanLib
