#pragma once

#include "utils/BufferUtils.h"
#include "utils/VulkanContext.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace UlvoVulkanLib {

struct PhysicalDeviceInfo {
    VkPhysicalDevice device = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties properties{};
};

} // namespace UlvoVulkanLib

// The device choice and the logical device. With a null surface (an offscreen target) a device needs only a
// graphics family and no swapchain support.
namespace UlvoVulkanLib::DeviceUtils {

bool checkDeviceExtensionSupport(VkPhysicalDevice device);
// The device extensions to enable on this device: the required ones and those offered of the optional ones.
std::vector<const char*> enabledDeviceExtensions(VkPhysicalDevice device);

// A device without a graphics or presenting family is not suitable (and the choice goes on).
bool isDeviceSuitable(VkPhysicalDevice device, VkSurfaceKHR surface);

std::int32_t rateDevice(VkPhysicalDevice device);
// 0 below API 1.2, else maxImageDimension2D, plus 1000 for a discrete GPU.
std::int32_t scoreProperties(const VkPhysicalDeviceProperties& properties);
// The highest score, the later one among equals; throws "Failed to find a suitable GPU!" when there is none
// or it is below 1. Candidates are in enumeration order.
VkPhysicalDevice bestDevice(std::span<const std::pair<std::int32_t, VkPhysicalDevice>> candidates);

PhysicalDeviceInfo pickPhysicalDevice(VkInstance instance, VkSurfaceKHR surface);

// One create info per distinct family, ascending; priority must outlive the infos.
std::vector<VkDeviceQueueCreateInfo> queueCreateInfos(const QueueFamilyIndices& indices, const float* priority);

void createLogicalDevice(VulkanContext& context, VkSurfaceKHR surface);

} // namespace UlvoVulkanLib::DeviceUtils
