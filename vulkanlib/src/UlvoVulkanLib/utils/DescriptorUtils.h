#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>

// The frame image's descriptors: set 0, binding 0, one combined image sampler for the fragment stage.
// Pools allow sets to be freed one by one.
namespace UlvoVulkanLib::DescriptorUtils {

void createDescriptorPool(VkDevice device, const VkDescriptorPoolSize* sizes, std::uint32_t sizeCount,
    std::uint32_t maxSets, VkDescriptorPool& pool);
// A pool for n combined image samplers in at most n sets.
void createDescriptorPool(VkDevice device, std::uint32_t n, VkDescriptorPool& pool);
void createDescriptorSetLayout(VkDevice device, VkDescriptorSetLayout& layout);
void allocateDescriptorSets(VkDevice device, VkDescriptorPool pool, std::uint32_t count,
    const VkDescriptorSetLayout* layouts, VkDescriptorSet* sets);
// One set bound to the view and sampler, for an image sampled in imageLayout.
void allocateImageDescriptorSet(VkDevice device, VkDescriptorPool pool, VkDescriptorSetLayout layout, VkImageView view,
    VkSampler sampler, VkDescriptorSet& set, VkImageLayout imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
void freeDescriptorSets(VkDevice device, VkDescriptorPool pool, std::uint32_t count, const VkDescriptorSet* sets);
void destroyDescriptorPool(VkDevice device, VkDescriptorPool& pool);
void destroyDescriptorSetLayout(VkDevice device, VkDescriptorSetLayout& layout);

} // namespace UlvoVulkanLib::DescriptorUtils
