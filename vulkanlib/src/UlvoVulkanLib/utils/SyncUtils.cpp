/*
 * Creates and destroys arrays of fences and semaphores that the caller provides and owns. Entries
 * should start out null: when a creation fails partway, the destroy functions can then free the
 * ones made and skip the rest.
 */
#include "utils/SyncUtils.h"

#include "Config/VkCheck.h"

namespace UlvoVulkanLib::SyncUtils {

void createFences(VkDevice device, VkFence* fences, std::uint32_t n)
{
    VkFenceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    // A frame loop that waits for its fence before recording would otherwise block forever on the
    // first frame, with nothing submitted to signal it.
    info.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    for (std::uint32_t i = 0; i < n; ++i) {
        vkCheck(vkCreateFence(device, &info, nullptr, &fences[i]));
    }
}

void destroyFences(VkDevice device, VkFence* fences, std::uint32_t n)
{
    for (std::uint32_t i = 0; i < n; ++i) {
        if (fences[i] != VK_NULL_HANDLE) {
            vkDestroyFence(device, fences[i], nullptr);
            // Nulled so that a repeated call skips it.
            fences[i] = VK_NULL_HANDLE;
        }
    }
}

void createSemaphores(VkDevice device, VkSemaphore* semaphores, std::uint32_t n)
{
    VkSemaphoreCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    for (std::uint32_t i = 0; i < n; ++i) {
        vkCheck(vkCreateSemaphore(device, &info, nullptr, &semaphores[i]));
    }
}

void destroySemaphores(VkDevice device, VkSemaphore* semaphores, std::uint32_t n)
{
    for (std::uint32_t i = 0; i < n; ++i) {
        if (semaphores[i] != VK_NULL_HANDLE) {
            vkDestroySemaphore(device, semaphores[i], nullptr);
            semaphores[i] = VK_NULL_HANDLE;
        }
    }
}

} // namespace UlvoVulkanLib::SyncUtils
