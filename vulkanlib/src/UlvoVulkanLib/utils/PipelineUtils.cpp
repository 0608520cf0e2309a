/*
 * Builds the pipeline object and its layout for drawing textured quads, and frees both again.
 * createGraphicsPipeline turns two SPIR-V blobs into temporary shader modules, fills the
 * fixed-function state in local structs, then creates the layout and after it the pipeline that
 * refers to it. Failures come out of vkCheck as exceptions, and the catch block undoes whatever
 * had been made by then. The caller owns the returned pair and hands it to destroyPipeline once
 * the device no longer uses it.
 */
#include "utils/PipelineUtils.h"

#include "Config/VkCheck.h"

namespace UlvoVulkanLib::PipelineUtils {

namespace {

// size counts bytes, not 32-bit words, and Vulkan requires a multiple of 4. The caller owns the
// module.
VkShaderModule createModule(VkDevice device, const std::uint32_t* code, std::size_t size)
{
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = size;
    info.pCode = code;
    VkShaderModule module = VK_NULL_HANDLE;
    vkCheck(vkCreateShaderModule(device, &info, nullptr, &module));
    return module;
}

// A null handle is skipped and a destroyed one is nulled, so cleanup can run whether or not the
// module was ever made.
void destroyModule(VkDevice device, VkShaderModule& module)
{
    if (module != VK_NULL_HANDLE) {
        vkDestroyShaderModule(device, module, nullptr);
        module = VK_NULL_HANDLE;
    }
}

} // namespace

Pipeline createGraphicsPipeline(VkDevice device, const std::uint32_t* vertexCode, std::size_t vertexSize,
    const std::uint32_t* fragmentCode, std::size_t fragmentSize, std::uint32_t stride, std::uint32_t uvOffset,
    std::uint32_t setLayoutCount, const VkDescriptorSetLayout* setLayouts, VkRenderPass renderPass,
    bool blendOver)
{
    // Declared outside the try block and starting as null, so that the catch block can tell what
    // was created before the throw.
    VkShaderModule vertex = VK_NULL_HANDLE;
    VkShaderModule fragment = VK_NULL_HANDLE;
    Pipeline result;
    try {
        vertex = createModule(device, vertexCode, vertexSize);
        fragment = createModule(device, fragmentCode, fragmentSize);

        VkPipelineShaderStageCreateInfo stages[2]{};
        stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
        stages[0].module = vertex;
        stages[0].pName = "main";
        stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
        stages[1].module = fragment;
        stages[1].pName = "main";

        // One interleaved buffer feeds both attributes, and stride is the byte distance between
        // vertices. With a position directly followed by its uv, uvOffset is 8 and stride 16. The
        // locations 0 and 1 must match the vertex shader's inputs.
        const VkVertexInputBindingDescription binding{0, stride, VK_VERTEX_INPUT_RATE_VERTEX};
        const VkVertexInputAttributeDescription attributes[2] = {
            {0, 0, VK_FORMAT_R32G32_SFLOAT, 0},
            {1, 0, VK_FORMAT_R32G32_SFLOAT, uvOffset},
        };
        VkPipelineVertexInputStateCreateInfo vertexInput{};
        vertexInput.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
        vertexInput.vertexBindingDescriptionCount = 1;
        vertexInput.pVertexBindingDescriptions = &binding;
        vertexInput.vertexAttributeDescriptionCount = 2;
        vertexInput.pVertexAttributeDescriptions = attributes;

        VkPipelineInputAssemblyStateCreateInfo assembly{};
        assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
        assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;

        // Only the counts are given here: the rectangles are dynamic state, so their pointers may
        // stay null.
        VkPipelineViewportStateCreateInfo viewport{};
        viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
        viewport.viewportCount = 1;
        viewport.scissorCount = 1;

        VkPipelineRasterizationStateCreateInfo raster{};
        raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
        raster.polygonMode = VK_POLYGON_MODE_FILL;
        // Both windings are drawn, so a transform that mirrors the quad does not make it vanish.
        raster.cullMode = VK_CULL_MODE_NONE;
        raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
        raster.lineWidth = 1.0f;

        VkPipelineMultisampleStateCreateInfo multisample{};
        multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
        // Must equal the sample count of the render pass's colour attachment, which
        // createRenderPass also sets to 1.
        multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;

        VkPipelineColorBlendAttachmentState blendAttachment{};
        // Blending stays enabled in both modes and the destination factor makes the difference.
        // With a premultiplied source of 0.5 at alpha 0.5 over a destination of 1.0, blendOver
        // gives 0.5 + 1.0 * (1 - 0.5) = 1.0; without it the factor is zero and the result is the
        // source, 0.5.
        blendAttachment.blendEnable = VK_TRUE;
        blendAttachment.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
        blendAttachment.dstColorBlendFactor = blendOver ? VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA : VK_BLEND_FACTOR_ZERO;
        blendAttachment.colorBlendOp = VK_BLEND_OP_ADD;
        blendAttachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
        blendAttachment.dstAlphaBlendFactor = blendOver ? VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA : VK_BLEND_FACTOR_ZERO;
        blendAttachment.alphaBlendOp = VK_BLEND_OP_ADD;
        blendAttachment.colorWriteMask
            = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
        VkPipelineColorBlendStateCreateInfo blend{};
        blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
        blend.logicOpEnable = VK_FALSE;
        blend.logicOp = VK_LOGIC_OP_COPY;
        blend.attachmentCount = 1;
        blend.pAttachments = &blendAttachment;

        // Keeps the pipeline independent of the target's size, so a resize needs no rebuild. In
        // return, each command buffer must set viewport and scissor before it draws with this
        // pipeline.
        const VkDynamicState dynamicStates[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
        VkPipelineDynamicStateCreateInfo dynamic{};
        dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
        dynamic.dynamicStateCount = 2;
        dynamic.pDynamicStates = dynamicStates;

        // The vertex range covers bytes 0 to 71 and the fragment range bytes 80 to 95. The gap
        // puts the four floats on a multiple of 16, as a shader's vec4 needs. Since the ranges do
        // not overlap, each is pushed with its own stage flag and offset.
        const VkPushConstantRange pushRanges[2] = {
            {VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(RasterPushConstant)},
            {VK_SHADER_STAGE_FRAGMENT_BIT, kZebraPushOffset, sizeof(ZebraPushConstant)},
        };
        VkPipelineLayoutCreateInfo layoutInfo{};
        layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
        layoutInfo.setLayoutCount = setLayoutCount;
        layoutInfo.pSetLayouts = setLayouts;
        layoutInfo.pushConstantRangeCount = 2;
        layoutInfo.pPushConstantRanges = pushRanges;
        // Stored in result at once, so that a failure of the pipeline creation below still frees
        // the layout.
        vkCheck(vkCreatePipelineLayout(device, &layoutInfo, nullptr, &result.layout));

        // No depth-stencil state is set, which is valid only while the subpass has no depth or
        // stencil attachment. The create infos above are linked by pointer and must stay alive
        // until the call returns.
        VkGraphicsPipelineCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
        info.stageCount = 2;
        info.pStages = stages;
        info.pVertexInputState = &vertexInput;
        info.pInputAssemblyState = &assembly;
        info.pViewportState = &viewport;
        info.pRasterizationState = &raster;
        info.pMultisampleState = &multisample;
        info.pColorBlendState = &blend;
        info.pDynamicState = &dynamic;
        info.layout = result.layout;
        info.renderPass = renderPass;
        info.subpass = 0;
        info.basePipelineIndex = -1;
        vkCheck(vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &result.pipeline));
    } catch (...) {
        // result may hold nothing, or just the layout; destroyPipeline skips the null handles.
        destroyPipeline(device, result);
        destroyModule(device, fragment);
        destroyModule(device, vertex);
        throw;
    }
    // The modules are needed only while the pipeline is being created; the finished pipeline does
    // not depend on them.
    destroyModule(device, fragment);
    destroyModule(device, vertex);
    return result;
}

// Nulls each handle after destroying it, so a second call, or one on a default Pipeline, does
// nothing.
void destroyPipeline(VkDevice device, Pipeline& pipeline)
{
    if (pipeline.pipeline != VK_NULL_HANDLE) {
        vkDestroyPipeline(device, pipeline.pipeline, nullptr);
        pipeline.pipeline = VK_NULL_HANDLE;
    }
    if (pipeline.layout != VK_NULL_HANDLE) {
        vkDestroyPipelineLayout(device, pipeline.layout, nullptr);
        pipeline.layout = VK_NULL_HANDLE;
    }
}

} // namespace UlvoVulkanLib::PipelineUtils
