#pragma once

#include "UlvoVulkanLib/Config/VulkanConfig.h"

#include <vulkan/vulkan.h>

#include <span>
#include <vector>

namespace UlvoVulkanLib::InstanceUtils {

// The one instance of the process, created on first use and destroyed at process exit. A failed creation
// stores nothing; the next use tries again.
VkInstance sharedInstance();

// The process-wide debug-utils messenger on the shared instance: made on first use when validation was on
// when the instance was made, else null. Destroyed at process exit, before the instance.
VkDebugUtilsMessengerEXT sharedDebugMessenger();

VkInstance createInstance();

// The names to enable: every wanted entry that is available, in list order. Logs and throws
// UNSUPORTED_DEVICE "Missing required extensions" at the first required one that is missing.
std::vector<const char*> selectExtensions(
    std::span<const ExtensionName> wanted, std::span<const VkExtensionProperties> available, const char* missingText);

bool hasExtension(std::span<const VkExtensionProperties> available, const ExtensionName& extension);

} // namespace UlvoVulkanLib::InstanceUtils
