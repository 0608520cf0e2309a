/*
 * Chooses a physical device and opens a logical one on it. pickPhysicalDevice filters the GPUs
 * through isDeviceSuitable, scores the rest with rateDevice and lets bestDevice decide.
 * createLogicalDevice then works on the physical device already stored in the context, repeats the
 * queue-family search for it and fills in the device, family indices and queues. The same surface
 * should be passed to both steps, since it decides whether presenting is needed.
 */
#include "utils/DeviceUtils.h"

#include "Config/VkCheck.h"
#include "UlvoVulkanLib/Config/VulkanConfig.h"
#include "VulkanSwapchain/VulkanSwapchain.h"
#include "utils/InstanceUtils.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace UlvoVulkanLib::DeviceUtils {

namespace {

// Asks for the count, then the list. A failed query is reported as UNSUPORTED_DEVICE, and the
// final resize drops entries the second call did not fill.
std::vector<VkExtensionProperties> deviceExtensions(VkPhysicalDevice device)
{
    std::uint32_t count = 0;
    vkCheck(vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr), ResultCode::UNSUPORTED_DEVICE);
    std::vector<VkExtensionProperties> available(count);
    vkCheck(
        vkEnumerateDeviceExtensionProperties(device, nullptr, &count, available.data()), ResultCode::UNSUPORTED_DEVICE);
    available.resize(count);
    return available;
}

} // namespace

bool checkDeviceExtensionSupport(VkPhysicalDevice device)
{
    const std::vector<VkExtensionProperties> available = deviceExtensions(device);
    for (const ExtensionName& extension : VulkanConfig::requiredDeviceExtensions()) {
        // An extension marked whenOffered is optional, so its absence does not rule the device
        // out.
        if (!extension.whenOffered && !InstanceUtils::hasExtension(available, extension)) {
            logLine(LogLevel::Error, std::string("Required Vulkan device extension not found: ") + extension.name);
            return false;
        }
    }
    return true;
}

// Unlike checkDeviceExtensionSupport, which answers false, this throws when a required extension
// is missing. Optional ones that are not offered are left out of the list.
std::vector<const char*> enabledDeviceExtensions(VkPhysicalDevice device)
{
    return InstanceUtils::selectExtensions(VulkanConfig::requiredDeviceExtensions(), deviceExtensions(device),
        "Required Vulkan device extension not found: ");
}

bool isDeviceSuitable(VkPhysicalDevice device, VkSurfaceKHR surface)
{
    // Only the queue search is inside the try: its ErrorValue becomes false, so one unfit GPU does
    // not end the whole pick. Errors raised further down still reach the caller.
    try {
        BufferUtils::findQueueFamilies(device, surface);
    } catch (const ErrorValue&) {
        return false;
    }
    if (!checkDeviceExtensionSupport(device)) {
        return false;
    }
    // The swapchain query needs a real surface, so an offscreen target has passed all its tests
    // here.
    if (surface == VK_NULL_HANDLE) {
        return true;
    }
    const SwapChainSupportDetails support = VulkanSwapchain::querySupport(device, surface);
    return !support.formats.empty() && !support.presentModes.empty();
}

// With a limit of 16384, a discrete GPU scores 17384 and an integrated one 16384. The bonus is a
// fixed amount, so an integrated GPU with a limit of 32768 would still rank above that discrete
// one. A score of 0 is below the minimum bestDevice accepts.
std::int32_t scoreProperties(const VkPhysicalDeviceProperties& properties)
{
    if (properties.apiVersion < VK_API_VERSION_1_2) {
        return 0;
    }
    // maxImageDimension2D is far below 2^31 on any device; the sum is made in 64 bits and saturated.
    std::int64_t score = properties.limits.maxImageDimension2D;
    if (properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) {
        score += 1000;
    }
    return static_cast<std::int32_t>(std::min<std::int64_t>(score, INT32_MAX));
}

std::int32_t rateDevice(VkPhysicalDevice device)
{
    VkPhysicalDeviceProperties2 properties{};
    properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
    vkGetPhysicalDeviceProperties2(device, &properties);
    return scoreProperties(properties.properties);
}

// A multimap sorts by score and keeps equal keys in insertion order, so its last element is the
// latest of the highest. Scores 17384, 16384, 17384 select the third candidate.
VkPhysicalDevice bestDevice(std::span<const std::pair<std::int32_t, VkPhysicalDevice>> candidates)
{
    std::multimap<std::int32_t, VkPhysicalDevice> ranked;
    for (const auto& candidate : candidates) {
        ranked.insert(candidate);
    }
    if (ranked.empty() || ranked.rbegin()->first < 1) {
        fail(ResultCode::UNSUPORTED_DEVICE, "Failed to find a suitable GPU!", true);
    }
    return ranked.rbegin()->second;
}

PhysicalDeviceInfo pickPhysicalDevice(VkInstance instance, VkSurfaceKHR surface)
{
    std::uint32_t count = 0;
    vkCheck(vkEnumeratePhysicalDevices(instance, &count, nullptr), ResultCode::UNSUPORTED_DEVICE);
    if (count == 0) {
        fail(ResultCode::UNSUPORTED_DEVICE, "Failed to find GPUs with Vulkan support!", true);
    }
    std::vector<VkPhysicalDevice> devices(count);
    vkCheck(vkEnumeratePhysicalDevices(instance, &count, devices.data()), ResultCode::UNSUPORTED_DEVICE);
    // The second enumeration can return fewer devices; without the trim null handles would be
    // passed to isDeviceSuitable.
    devices.resize(count);

    std::vector<std::pair<std::int32_t, VkPhysicalDevice>> candidates;
    for (VkPhysicalDevice device : devices) {
        if (isDeviceSuitable(device, surface)) {
            candidates.emplace_back(rateDevice(device), device);
        }
    }
    // Throws when no candidate passed the tests, so the lines below work with a real device.
    PhysicalDeviceInfo info;
    info.device = bestDevice(candidates);
    vkGetPhysicalDeviceProperties(info.device, &info.properties);
    // Splits the number into 10, 10 and 12 bits for the log text: 4202499 is 1 << 22 plus 2 << 12
    // plus 3 and prints as 1.2.3.
    const std::uint32_t driver = info.properties.driverVersion;
    logLine(LogLevel::Info,
        std::string("Selected device ") + info.properties.deviceName + " Driver version " + std::to_string(driver >> 22)
            + "." + std::to_string((driver >> 12) & 0x3FF) + "." + std::to_string(driver & 0xFFF));
    return info;
}

std::vector<VkDeviceQueueCreateInfo> queueCreateInfos(const QueueFamilyIndices& indices, const float* priority)
{
    // Vulkan does not allow the same family twice in these infos, and the set removes the
    // duplicate. Graphics 0 and present 0 give one info; graphics 2 and present 0 give two, for 0
    // and then 2.
    std::set<std::uint32_t> families;
    if (indices.graphicsFamily) {
        families.insert(*indices.graphicsFamily);
    }
    if (indices.presentFamily) {
        families.insert(*indices.presentFamily);
    }
    std::vector<VkDeviceQueueCreateInfo> infos;
    for (std::uint32_t family : families) {
        VkDeviceQueueCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        info.queueFamilyIndex = family;
        info.queueCount = 1;
        info.pQueuePriorities = priority;
        infos.push_back(info);
    }
    return infos;
}

// context.physicalDevice must be set beforehand. The optionals are read without a test because
// findQueueFamilies throws unless both are filled.
void createLogicalDevice(VulkanContext& context, VkSurfaceKHR surface)
{
    const QueueFamilyIndices indices = BufferUtils::findQueueFamilies(context.physicalDevice, surface);
    context.graphicsFamily = *indices.graphicsFamily;
    context.presentFamily = *indices.presentFamily;

    static constexpr float kPriority = 1.0f;
    const std::vector<VkDeviceQueueCreateInfo> queues = queueCreateInfos(indices, &kPriority);
    const std::vector<const char*> extensions = enabledDeviceExtensions(context.physicalDevice);
    // All features stay off, so code that depends on an optional device feature has to enable it
    // here first.
    const VkPhysicalDeviceFeatures features{};

    VkDeviceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    info.queueCreateInfoCount = static_cast<std::uint32_t>(queues.size());
    info.pQueueCreateInfos = queues.data();
    info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    info.pEnabledFeatures = &features;

    // The holder is put in place first because vkCreateDevice writes the new handle straight into
    // it.
    context.device = makeDeviceHolder();
    vkCheck(vkCreateDevice(context.physicalDevice, &info, nullptr, context.device.get()));
    // Index 0 is the only valid one, as one queue is requested per family. If both families are
    // the same, both handles name the same queue.
    vkGetDeviceQueue(*context.device, context.graphicsFamily, 0, &context.graphicsQueue);
    vkGetDeviceQueue(*context.device, context.presentFamily, 0, &context.presentQueue);
}

} // namespace UlvoVulkanLib::DeviceUtils
