#pragma once

#include <vulkan/vulkan.h>

// The render pass that clears one colour attachment and leaves it ready to present.
namespace UlvoVulkanLib::RenderpassUtils {

VkRenderPass createRenderPass(VkDevice device, VkFormat colorFormat);
void destroyRenderPass(VkDevice device, VkRenderPass& renderPass);

} // namespace UlvoVulkanLib::RenderpassUtils
