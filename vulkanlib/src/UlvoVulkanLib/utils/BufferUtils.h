#pragma once

#include "utils/VulkanContext.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace UlvoVulkanLib {

class VulkanSwapchain;

struct QueueFamilyIndices {
    std::optional<std::uint32_t> graphicsFamily;
    std::optional<std::uint32_t> presentFamily;
};

// A buffer and its memory, released with BufferUtils::destroyBuffer.
struct Buffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
};

inline constexpr std::uint32_t kNoMemoryType = 0xFFFFFFFF;

} // namespace UlvoVulkanLib

// Buffers, memory types, command pools and buffers, the sampler and framebuffers; the queue-family search and
// the validation-layer test. Called under the renderer's device mutex; destroy functions null what they destroy.
namespace UlvoVulkanLib::BufferUtils {

// Logs a warning naming the first missing layer and answers false.
bool checkValidationLayerSupport(std::span<const char* const> layers);

// Both families present, or throws UNKNOWN_ERROR "No suitable queue families found.". With a null surface only a
// graphics family is needed, and it also serves as the present family.
QueueFamilyIndices findQueueFamilies(VkPhysicalDevice device, VkSurfaceKHR surface);
// The walk over a family list; presents[i] tells whether family i can present.
QueueFamilyIndices findQueueFamilies(
    std::span<const VkQueueFamilyProperties> families, std::span<const VkBool32> presents, bool needPresent);

std::uint32_t findMemoryType(VkPhysicalDevice device, std::uint32_t typeBits, VkMemoryPropertyFlags properties);
std::uint32_t findMemoryType(
    const VkPhysicalDeviceMemoryProperties& memory, std::uint32_t typeBits, VkMemoryPropertyFlags properties);

// Throws UNKNOWN_ERROR "No suitable memory type found." before allocating when no type fits; a failure leaves
// nothing behind.
void createBuffer(const VulkanContext& context, Buffer& buffer, VkDeviceSize size, VkBufferUsageFlags usage,
    VkMemoryPropertyFlags properties, VkSharingMode sharing, const void* bufferNext = nullptr,
    const void* allocateNext = nullptr);
void destroyBuffer(VkDevice device, Buffer& buffer);

// Copies size bytes into a buffer the host cannot map, through a staging buffer; blocks until the graphics
// queue is idle and leaves no staging object behind.
void uploadToBuffer(const VulkanContext& context, Buffer& destination, const void* source, VkDeviceSize size);

void createCommandPools(
    VkDevice device, std::uint32_t queueFamily, VkCommandPoolCreateFlags flags, VkCommandPool* pools, std::uint32_t n);
void destroyCommandPools(VkDevice device, VkCommandPool* pools, std::uint32_t n);
void allocateCommandBuffers(VkDevice device, const VkCommandPool* pools, VkCommandBufferLevel level,
    std::uint32_t perPool, VkCommandBuffer* buffers, std::uint32_t n);

void createSampler(VkDevice device, VkSampler& sampler);
void destroySampler(VkDevice device, VkSampler& sampler);

// The caller destroys the old framebuffers first; surplus entries are dropped.
void createFramebuffers(VkDevice device, VkRenderPass renderPass, const VulkanSwapchain& swapchain,
    std::vector<VkFramebuffer>& framebuffers);
// One framebuffer of the given extent per view.
void createFramebuffers(VkDevice device, VkRenderPass renderPass, std::span<const VkImageView> views,
    VkExtent2D extent, std::vector<VkFramebuffer>& framebuffers);
void destroyFramebuffers(VkDevice device, std::vector<VkFramebuffer>& framebuffers);

} // namespace UlvoVulkanLib::BufferUtils
