#pragma once

#include <vulkan/vulkan.h>

namespace UlvoVulkanLib {

// Enumerator names from one table (VulkanNames.inc); values outside it give "Unhandled <type>".
const char* vkResultToString(VkResult result);
const char* vkFormatToString(VkFormat format);
const char* vkColorSpaceToString(VkColorSpaceKHR colorSpace);

} // namespace UlvoVulkanLib
