#pragma once

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>

namespace UlvoVulkanLib {

// The vertex stage's push constants: transfo, a column-major 4x4 matrix, then scale (x, y).
struct RasterPushConstant {
    float transfo[16];
    float scale[2];
};
static_assert(sizeof(RasterPushConstant) == 72);

struct Pipeline {
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
};

} // namespace UlvoVulkanLib

// The quad pipeline: two float2 attributes (position at 0, uv at uvOffset), dynamic viewport and scissor,
// a replacing blend and a 72-byte vertex push-constant range.
namespace UlvoVulkanLib::PipelineUtils {

Pipeline createGraphicsPipeline(VkDevice device, const std::uint32_t* vertexCode, std::size_t vertexSize,
    const std::uint32_t* fragmentCode, std::size_t fragmentSize, std::uint32_t stride, std::uint32_t uvOffset,
    std::uint32_t setLayoutCount, const VkDescriptorSetLayout* setLayouts, VkRenderPass renderPass);
void destroyPipeline(VkDevice device, Pipeline& pipeline);

} // namespace UlvoVulkanLib::PipelineUtils
