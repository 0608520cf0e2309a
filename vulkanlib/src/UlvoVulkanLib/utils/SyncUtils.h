#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>

// Fences (made signalled) and binary semaphores for the frames in flight.
namespace UlvoVulkanLib::SyncUtils {

void createFences(VkDevice device, VkFence* fences, std::uint32_t n);
void destroyFences(VkDevice device, VkFence* fences, std::uint32_t n);
void createSemaphores(VkDevice device, VkSemaphore* semaphores, std::uint32_t n);
void destroySemaphores(VkDevice device, VkSemaphore* semaphores, std::uint32_t n);

} // namespace UlvoVulkanLib::SyncUtils
