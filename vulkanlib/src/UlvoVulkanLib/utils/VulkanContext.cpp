#include "utils/VulkanContext.h"

#include "utils/InstanceUtils.h"

namespace UlvoVulkanLib {

DeviceHolder makeDeviceHolder()
{
    // The device holds the instance it is made from until it is destroyed.
    InstanceUtils::acquireSharedInstance();
    return DeviceHolder(new VkDevice(VK_NULL_HANDLE), [](VkDevice* cell) {
        if (*cell != VK_NULL_HANDLE) {
            vkDeviceWaitIdle(*cell);
            vkDestroyDevice(*cell, nullptr);
        }
        delete cell;
        InstanceUtils::releaseSharedInstance();
    });
}

VulkanContext::VulkanContext()
    : instance(InstanceUtils::acquireSharedInstance())
{
}

VulkanContext::~VulkanContext()
{
    // Its device, when it still has one, goes with the last of its holders.
    InstanceUtils::releaseSharedInstance();
}

} // namespace UlvoVulkanLib
