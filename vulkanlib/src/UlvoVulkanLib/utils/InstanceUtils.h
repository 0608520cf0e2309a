#pragma once

#include "UlvoVulkanLib/Config/VulkanConfig.h"

#include <vulkan/vulkan.h>

#include <span>
#include <vector>

namespace UlvoVulkanLib::InstanceUtils {

// The one instance of the process, created on first use and destroyed at process exit. A failed creation
// stores nothing; the next use tries again. Throws COULD_NOT_CREATE_INSTANCE once it was ended.
VkInstance sharedInstance();

// The shared instance for a user that holds it until it calls releaseSharedInstance (a renderer's context).
VkInstance acquireSharedInstance();
void releaseSharedInstance();

// At the process's end: destroys the shared instance when no user holds it, and with it the driver's own
// threads (a shader cache's runs at the lowest priority, and the process's last thread to end frees its
// memory: on a busy machine that one took seconds). None is made after it. False, and nothing done, while a
// user holds it.
bool endSharedInstance();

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
