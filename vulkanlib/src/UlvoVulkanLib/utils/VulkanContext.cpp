#include "utils/VulkanContext.h"

#include "utils/InstanceUtils.h"

namespace UlvoVulkanLib {

DeviceHolder makeDeviceHolder()
{
    return DeviceHolder(new VkDevice(VK_NULL_HANDLE), [](VkDevice* cell) {
        if (*cell != VK_NULL_HANDLE) {
            vkDeviceWaitIdle(*cell);
            vkDestroyDevice(*cell, nullptr);
        }
        delete cell;
    });
}

VulkanContext::VulkanContext()
    : instance(InstanceUtils::sharedInstance())
{
}

} // namespace UlvoVulkanLib
