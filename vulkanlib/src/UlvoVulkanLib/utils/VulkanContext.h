#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>

namespace UlvoVulkanLib {

// A logical device in a shared cell: the last owner's release waits for the device to be idle and destroys it.
// It holds the shared instance while it lives.
using DeviceHolder = std::shared_ptr<VkDevice>;
DeviceHolder makeDeviceHolder();

// The Vulkan objects of one renderer. Owned by the renderer, used from the thread that drives it.
struct VulkanContext {
    // Holds the process-wide instance, creating it on first use (throws what instance creation throws).
    VulkanContext();
    ~VulkanContext();
    VulkanContext(const VulkanContext&) = delete;
    VulkanContext& operator=(const VulkanContext&) = delete;

    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties properties{};
    DeviceHolder device;
    VkQueue graphicsQueue = VK_NULL_HANDLE;
    std::uint32_t graphicsFamily = 0;
    VkQueue presentQueue = VK_NULL_HANDLE;
    std::uint32_t presentFamily = 0;
    VkDebugUtilsMessengerEXT debugMessenger = VK_NULL_HANDLE;

    // The logical device handle, null while there is none.
    VkDevice deviceHandle() const { return device ? *device : VK_NULL_HANDLE; }
};

} // namespace UlvoVulkanLib
