/*
 * Creates, fills and releases the descriptor objects through which a fragment shader samples an
 * image. The usual order is a pool and a layout first, then allocateImageDescriptorSet, which
 * takes a set from the pool and points it at a view and sampler. Creation, allocation and freeing
 * go through vkCheck, so a failure ends in an exception.
 */
#include "utils/DescriptorUtils.h"

#include "Config/VkCheck.h"

namespace UlvoVulkanLib::DescriptorUtils {

void createDescriptorPool(VkDevice device, const VkDescriptorPoolSize* sizes, std::uint32_t sizeCount,
    std::uint32_t maxSets, VkDescriptorPool& pool)
{
    VkDescriptorPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    // Without this flag Vulkan forbids vkFreeDescriptorSets on the pool, and freeDescriptorSets
    // could not be used; sets could only go back together.
    info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    info.maxSets = maxSets;
    info.poolSizeCount = sizeCount;
    info.pPoolSizes = sizes;
    vkCheck(vkCreateDescriptorPool(device, &info, nullptr, &pool));
}

// With n at 3 the pool serves three sets of one sampler each, which matches the layout made below.
void createDescriptorPool(VkDevice device, std::uint32_t n, VkDescriptorPool& pool)
{
    const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, n};
    createDescriptorPool(device, &size, 1, n, pool);
}

void createDescriptorSetLayout(VkDevice device, VkDescriptorSetLayout& layout)
{
    VkDescriptorSetLayoutBinding binding{};
    // The binding number, type and count have to agree with the write in
    // allocateImageDescriptorSet and with the shader's declaration; change them together.
    binding.binding = 0;
    binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    binding.descriptorCount = 1;
    binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    VkDescriptorSetLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = 1;
    info.pBindings = &binding;
    vkCheck(vkCreateDescriptorSetLayout(device, &info, nullptr, &layout));
}

// Both arrays need count entries: sets[i] is allocated with layouts[i]. The contents of a new set
// are undefined until it is written.
void allocateDescriptorSets(VkDevice device, VkDescriptorPool pool, std::uint32_t count,
    const VkDescriptorSetLayout* layouts, VkDescriptorSet* sets)
{
    VkDescriptorSetAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    info.descriptorPool = pool;
    info.descriptorSetCount = count;
    info.pSetLayouts = layouts;
    vkCheck(vkAllocateDescriptorSets(device, &info, sets));
}

// If allocation fails, the exception leaves before the write. The view and sampler are only
// referenced by the set, so they must outlive its use, and the image must be in imageLayout when a
// draw samples it.
void allocateImageDescriptorSet(VkDevice device, VkDescriptorPool pool, VkDescriptorSetLayout layout, VkImageView view,
    VkSampler sampler, VkDescriptorSet& set, VkImageLayout imageLayout)
{
    allocateDescriptorSets(device, pool, 1, &layout, &set);
    const VkDescriptorImageInfo image{sampler, view, imageLayout};
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = set;
    write.dstBinding = 0;
    write.dstArrayElement = 0;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &image;
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
}

// The GPU must have finished with the sets. The handles are passed as const and are not nulled, so
// the caller must not use them again.
void freeDescriptorSets(VkDevice device, VkDescriptorPool pool, std::uint32_t count, const VkDescriptorSet* sets)
{
    vkCheck(vkFreeDescriptorSets(device, pool, count, sets));
}

// Destroying the pool also frees the sets still allocated from it, so they need no
// freeDescriptorSets call first.
void destroyDescriptorPool(VkDevice device, VkDescriptorPool& pool)
{
    if (pool != VK_NULL_HANDLE) {
        vkDestroyDescriptorPool(device, pool, nullptr);
        pool = VK_NULL_HANDLE;
    }
}

void destroyDescriptorSetLayout(VkDevice device, VkDescriptorSetLayout& layout)
{
    if (layout != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(device, layout, nullptr);
        layout = VK_NULL_HANDLE;
    }
}

} // namespace UlvoVulkanLib::DescriptorUtils
