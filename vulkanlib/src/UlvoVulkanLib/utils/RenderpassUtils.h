#pragma once

#include <vulkan/vulkan.h>

// The render pass that clears one colour attachment and leaves it in finalLayout: ready to present, or to be
// copied out by an offscreen target.
namespace UlvoVulkanLib::RenderpassUtils {

VkRenderPass createRenderPass(
    VkDevice device, VkFormat colorFormat, VkImageLayout finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
void destroyRenderPass(VkDevice device, VkRenderPass& renderPass);

} // namespace UlvoVulkanLib::RenderpassUtils
