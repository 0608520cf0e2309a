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

// The fragment stage's push constants, after the vertex stage's: the zebra levels (see ZebraStripes.glsl).
struct ZebraPushConstant {
    float zebra[4];
};
inline constexpr std::uint32_t kZebraPushOffset = 80;

struct Pipeline {
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
};

} // namespace UlvoVulkanLib

// The quad pipeline: two float2 attributes (position at 0, uv at uvOffset), dynamic viewport and scissor,
// a replacing blend (premultiplied "over" when blendOver), a 72-byte vertex push-constant range and the
// zebra range of the fragment stage.
namespace UlvoVulkanLib::PipelineUtils {

Pipeline createGraphicsPipeline(VkDevice device, const std::uint32_t* vertexCode, std::size_t vertexSize,
    const std::uint32_t* fragmentCode, std::size_t fragmentSize, std::uint32_t stride, std::uint32_t uvOffset,
    std::uint32_t setLayoutCount, const VkDescriptorSetLayout* setLayouts, VkRenderPass renderPass,
    bool blendOver = false);
void destroyPipeline(VkDevice device, Pipeline& pipeline);

} // namespace UlvoVulkanLib::PipelineUtils
