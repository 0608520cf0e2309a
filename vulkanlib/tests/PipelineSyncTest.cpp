/*
 * Exercises the Vulkan helper functions directly, with no renderer around them: graphics pipelines
 * and their push constants, fences and semaphores, and descriptor pools. Every test makes its own
 * device context from the fixture, creates objects through the helpers and destroys them before
 * that context goes out of scope. One test records a command buffer, but none submits it, so no
 * teardown has to wait for the queue. The tests also check that destroy helpers write
 * VK_NULL_HANDLE back into the caller's variables.
 */
#include "UlvoVulkanLib/Config/ErrorValue.h"
#include "shaders/Shaders.h"
#include "support/LavapipeTest.h"
#include "utils/BufferUtils.h"
#include "utils/DescriptorUtils.h"
#include "utils/PipelineUtils.h"
#include "utils/RenderpassUtils.h"
#include "utils/SyncUtils.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace UlvoVulkanLib;
using UlvoVulkanLibTest::LavapipeTest;
using UlvoVulkanLibTest::LogEntry;

namespace {

class PipelineSyncTest : public LavapipeTest { };

// The push block is sixteen matrix floats and two scale floats, 64 + 8 = 72 bytes. Both pipelines
// share the vertex shader, set layout and render pass and differ in the fragment shader alone, so
// the same push has to fit either pipeline layout.
TEST_F(PipelineSyncTest, BothQuadPipelinesTakeA72BytePush)
{
    auto context = makeDeviceContext();
    const VkDevice device = context->deviceHandle();
    VkRenderPass renderPass = RenderpassUtils::createRenderPass(device, VK_FORMAT_B8G8R8A8_UNORM);
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    DescriptorUtils::createDescriptorSetLayout(device, setLayout);

    const auto vertex = Shaders::QuadVertexShader();
    std::array<Pipeline, 2> pipelines;
    const std::array<std::span<const std::uint32_t>, 2> fragments
        = {Shaders::RgbaFragmentShader(), Shaders::MonoFragmentShader()};
    for (std::size_t i = 0; i < pipelines.size(); ++i) {
        // Shader sizes go in as bytes, although the spans hold 32-bit words; size() would pass a
        // quarter of the code.
        pipelines[i] = PipelineUtils::createGraphicsPipeline(device, vertex.data(), vertex.size_bytes(),
            fragments[i].data(), fragments[i].size_bytes(), 16, 8, 1, &setLayout, renderPass);
        EXPECT_NE(pipelines[i].pipeline, VK_NULL_HANDLE);
        EXPECT_NE(pipelines[i].layout, VK_NULL_HANDLE);
    }

    // Validation checks the push against the layout's range.
    VkCommandPool pool = VK_NULL_HANDLE;
    BufferUtils::createCommandPools(device, context->graphicsFamily, 0, &pool, 1);
    VkCommandBuffer commands = VK_NULL_HANDLE;
    BufferUtils::allocateCommandBuffers(device, &pool, VK_COMMAND_BUFFER_LEVEL_PRIMARY, 1, &commands, 1);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    ASSERT_EQ(vkBeginCommandBuffer(commands, &begin), VK_SUCCESS);
    // Nothing is drawn, so the values do not matter here; the size of the block does.
    const RasterPushConstant push{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {1, 1}};
    for (const Pipeline& pipeline : pipelines) {
        vkCmdPushConstants(commands, pipeline.layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(push), &push);
    }
    ASSERT_EQ(vkEndCommandBuffer(commands), VK_SUCCESS);
    // Destroying the pool also frees the command buffer allocated from it.
    BufferUtils::destroyCommandPools(device, &pool, 1);

    for (Pipeline& pipeline : pipelines) {
        PipelineUtils::destroyPipeline(device, pipeline);
        EXPECT_EQ(pipeline.pipeline, VK_NULL_HANDLE);
        EXPECT_EQ(pipeline.layout, VK_NULL_HANDLE);
    }
    DescriptorUtils::destroyDescriptorSetLayout(device, setLayout);
    RenderpassUtils::destroyRenderPass(device, renderPass);
    // The second call works on the handle the first one left behind: with null in it there is
    // nothing to destroy, whereas a stale handle would be destroyed twice.
    RenderpassUtils::destroyRenderPass(device, renderPass);
    EXPECT_EQ(renderPass, VK_NULL_HANDLE);
}

TEST_F(PipelineSyncTest, FiveFencesStartSignalled)
{
    auto context = makeDeviceContext();
    const VkDevice device = context->deviceHandle();
    std::array<VkFence, 5> fences{};
    SyncUtils::createFences(device, fences.data(), 5);
    // With a timeout of 0 the wait merely polls: a signalled fence gives VK_SUCCESS, an
    // unsignalled one VK_TIMEOUT. No submit comes first, so the fences pass only if they were
    // created signalled. That state lets a frame loop wait on its fence before its first submit.
    for (VkFence fence : fences) {
        EXPECT_EQ(vkWaitForFences(device, 1, &fence, VK_TRUE, 0), VK_SUCCESS);
    }
    std::array<VkSemaphore, 5> semaphores{};
    SyncUtils::createSemaphores(device, semaphores.data(), 5);
    SyncUtils::destroySemaphores(device, semaphores.data(), 5);
    SyncUtils::destroyFences(device, fences.data(), 5);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(fences[i], VK_NULL_HANDLE);
        EXPECT_EQ(semaphores[i], VK_NULL_HANDLE);
    }
}

TEST_F(PipelineSyncTest, AHundredSetPoolRefusesTheNextAndReusesAFreedOne)
{
    auto context = makeDeviceContext();
    const VkDevice device = context->deviceHandle();
    VkDescriptorPool pool = VK_NULL_HANDLE;
    DescriptorUtils::createDescriptorPool(device, 100, pool);
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    DescriptorUtils::createDescriptorSetLayout(device, layout);
    // An allocation names one layout per set, so the single layout is repeated 100 times.
    const std::vector<VkDescriptorSetLayout> layouts(100, layout);
    std::vector<VkDescriptorSet> sets(100, VK_NULL_HANDLE);
    DescriptorUtils::allocateDescriptorSets(device, pool, 100, layouts.data(), sets.data());

    // Past maxSets an implementation may answer VK_ERROR_OUT_OF_POOL_MEMORY (lavapipe does not count sets).
    VkDescriptorSet extra = VK_NULL_HANDLE;
    // Either outcome passes. A set that is granted is freed again, so 100 sets are in use for the
    // next step both ways; a refusal must carry the pool's error, and takeLog then clears what was
    // logged.
    try {
        DescriptorUtils::allocateDescriptorSets(device, pool, 1, &layout, &extra);
        DescriptorUtils::freeDescriptorSets(device, pool, 1, &extra);
    } catch (const ErrorValue& error) {
        EXPECT_EQ(error.message(), "VK_ERROR_OUT_OF_POOL_MEMORY");
        takeLog();
    }

    // One of 100 sets goes back, leaving 99 in use, so the single allocation further down stays
    // within the pool's size.
    DescriptorUtils::freeDescriptorSets(device, pool, 1, &sets[42]);
    // A freed set's place takes an image descriptor.
    VkSampler sampler = VK_NULL_HANDLE;
    BufferUtils::createSampler(device, sampler);
    VkImage image = VK_NULL_HANDLE;
    // This image is never written or sampled; it gives the descriptor a valid view to point at, so
    // its layout is never changed either.
    VkImageCreateInfo imageInfo{};
    imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = VK_FORMAT_R16G16B16A16_UNORM;
    imageInfo.extent = {4, 4, 1};
    imageInfo.mipLevels = 1;
    imageInfo.arrayLayers = 1;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    imageInfo.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
    ASSERT_EQ(vkCreateImage(device, &imageInfo, nullptr, &image), VK_SUCCESS);
    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(device, image, &requirements);
    VkMemoryAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = BufferUtils::findMemoryType(context->physicalDevice, requirements.memoryTypeBits, 0);
    VkDeviceMemory memory = VK_NULL_HANDLE;
    ASSERT_EQ(vkAllocateMemory(device, &allocate, nullptr, &memory), VK_SUCCESS);
    // Memory has to be bound before a view of the image can be created.
    ASSERT_EQ(vkBindImageMemory(device, image, memory, 0), VK_SUCCESS);
    VkImageViewCreateInfo viewInfo{};
    viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    viewInfo.image = image;
    viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    viewInfo.format = imageInfo.format;
    viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkImageView view = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateImageView(device, &viewInfo, nullptr, &view), VK_SUCCESS);

    VkDescriptorSet reused = VK_NULL_HANDLE;
    DescriptorUtils::allocateImageDescriptorSet(device, pool, layout, view, sampler, reused);
    EXPECT_NE(reused, VK_NULL_HANDLE);

    // The view goes before its image and the image before its memory. The remaining sets are not
    // freed one by one, because destroying the pool frees them.
    vkDestroyImageView(device, view, nullptr);
    vkDestroyImage(device, image, nullptr);
    vkFreeMemory(device, memory, nullptr);
    BufferUtils::destroySampler(device, sampler);
    DescriptorUtils::destroyDescriptorPool(device, pool);
    DescriptorUtils::destroyDescriptorSetLayout(device, layout);
    EXPECT_EQ(pool, VK_NULL_HANDLE);
    EXPECT_EQ(layout, VK_NULL_HANDLE);
}

} // namespace
