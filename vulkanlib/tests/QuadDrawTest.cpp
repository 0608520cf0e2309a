/*
 * Draws one textured quad on the device and compares each pixel with a value worked out on the
 * CPU. A single texel is written into a mapped linear image, sampled by the mono or RGBA fragment
 * shader, drawn over a magenta clear and copied into a host-visible buffer. One command buffer
 * carries the whole path, with barriers handing each resource from one stage to the next. The push
 * constant's scale narrows the quad, so one draw can show both the texel and the untouched clear
 * colour.
 */
#include "VulkanImage/VulkanImage.h"
#include "shaders/Shaders.h"
#include "support/LavapipeTest.h"
#include "utils/BufferUtils.h"
#include "utils/DescriptorUtils.h"
#include "utils/PipelineUtils.h"
#include "utils/RenderpassUtils.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace UlvoVulkanLib;
using UlvoVulkanLibTest::LavapipeTest;

namespace {

// Over 8 pixels the range -1 to 1 gives 0.25 a column, so quad edges at -0.5 and 0.5 fall between
// pixel centres and no pixel is ambiguous.
constexpr std::uint32_t kSize = 8;

struct DrawCase {
    const char* name;
    VkFormat textureFormat;
    // One 16-bit sample for the single-channel format, four in R, G, B, A order for the other.
    std::vector<std::uint16_t> texel;
    bool mono;
    // Multiplies the quad's x through the push constant; 0.5 leaves columns 2 to 5 covered.
    float scaleX;
    std::array<int, 4> expected; // R, G, B, A in 8 bits
};

// One textured quad through the render pass and a quad pipeline into an 8 x 8 image, read back.
class QuadDrawTest : public LavapipeTest, public ::testing::WithParamInterface<DrawCase> {
protected:
    // Records a layout change for a colour image with one mip level and one layer. Queue families
    // are ignored because the image stays on one queue family. The caller's stages and accesses
    // must name the last use before the change and the first use after it, or the two may overlap.
    static void barrier(VkCommandBuffer commands, VkImage image, VkImageLayout from, VkImageLayout to,
        VkPipelineStageFlags srcStage, VkAccessFlags srcAccess, VkPipelineStageFlags dstStage, VkAccessFlags dstAccess)
    {
        VkImageMemoryBarrier b{};
        b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        b.srcAccessMask = srcAccess;
        b.dstAccessMask = dstAccess;
        b.oldLayout = from;
        b.newLayout = to;
        b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        b.image = image;
        b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdPipelineBarrier(commands, srcStage, dstStage, 0, 0, nullptr, 0, nullptr, 1, &b);
    }
};

TEST_P(QuadDrawTest, ShadersDrawTheTexelInPlace)
{
    const DrawCase& c = GetParam();
    auto context = makeDeviceContext();
    const VkDevice device = context->deviceHandle();
    VkFormatProperties support{};
    vkGetPhysicalDeviceFormatProperties(context->physicalDevice, c.textureFormat, &support);
    // The texture is filled through a mapping and therefore needs linear tiling, so the linear
    // features are the ones that count. The skip returns before anything but the context has been
    // made.
    if ((support.linearTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) == 0) {
        GTEST_SKIP() << "linear sampled images of this format are not supported";
    }

    // PREINITIALIZED keeps the bytes the host writes before the first layout change; from
    // UNDEFINED the change could discard them.
    VulkanImage texture(*context, 1, 1, c.textureFormat, c.mono ? 1 : 0, VK_IMAGE_TILING_LINEAR,
        VK_IMAGE_LAYOUT_PREINITIALIZED, VK_IMAGE_USAGE_SAMPLED_BIT);
    void* mapped = nullptr;
    ASSERT_EQ(vkMapMemory(device, texture.memory(), 0, VK_WHOLE_SIZE, 0, &mapped), VK_SUCCESS);
    const VkImageSubresource subresource{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
    VkSubresourceLayout layout{};
    vkGetImageSubresourceLayout(device, texture.image(), &subresource, &layout);
    // The subresource need not start at byte 0 of the memory, hence the offset. With a single
    // texel there is one row, so the row pitch plays no part. The copy is 2 bytes for the mono
    // texel and 8 for RGBA.
    std::memcpy(static_cast<char*>(mapped) + layout.offset, c.texel.data(), c.texel.size() * 2);
    vkUnmapMemory(device, texture.memory());

    VulkanImage target(*context, kSize, kSize, VK_FORMAT_B8G8R8A8_UNORM, 0, VK_IMAGE_TILING_OPTIMAL,
        VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, 0, nullptr,
        true);

    VkRenderPass renderPass = RenderpassUtils::createRenderPass(device, VK_FORMAT_B8G8R8A8_UNORM);
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    DescriptorUtils::createDescriptorSetLayout(device, setLayout);
    VkDescriptorPool pool = VK_NULL_HANDLE;
    DescriptorUtils::createDescriptorPool(device, 2, pool);
    VkSampler sampler = VK_NULL_HANDLE;
    BufferUtils::createSampler(device, sampler);
    VkDescriptorSet set = VK_NULL_HANDLE;
    DescriptorUtils::allocateImageDescriptorSet(device, pool, setLayout, texture.view(), sampler, set);

    const auto vertex = Shaders::QuadVertexShader();
    const auto fragment = c.mono ? Shaders::MonoFragmentShader() : Shaders::RgbaFragmentShader();
    Pipeline pipeline = PipelineUtils::createGraphicsPipeline(device, vertex.data(), vertex.size_bytes(),
        fragment.data(), fragment.size_bytes(), 16, 8, 1, &setLayout, renderPass);

    // Two triangles covering the whole of clip space. Each vertex is four floats, 16 bytes:
    // position first, texture coordinates from byte 8, matching the 16 and 8 given to the
    // pipeline.
    const float quad[6][4] = {{-1, -1, 0, 0}, {1, -1, 1, 0}, {1, 1, 1, 1}, {-1, -1, 0, 0}, {1, 1, 1, 1}, {-1, 1, 0, 1}};
    Buffer vertices;
    BufferUtils::createBuffer(*context, vertices, sizeof(quad),
        VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
        VK_SHARING_MODE_EXCLUSIVE);
    BufferUtils::uploadToBuffer(*context, vertices, quad, sizeof(quad));
    Buffer readback;
    // Four bytes a pixel make 256 bytes. Host-coherent memory spares an explicit invalidate before
    // the CPU reads it.
    BufferUtils::createBuffer(*context, readback, kSize * kSize * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, VK_SHARING_MODE_EXCLUSIVE);

    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    const VkImageView attachment = target.view();
    VkFramebufferCreateInfo fbInfo{};
    fbInfo.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fbInfo.renderPass = renderPass;
    fbInfo.attachmentCount = 1;
    fbInfo.pAttachments = &attachment;
    fbInfo.width = kSize;
    fbInfo.height = kSize;
    fbInfo.layers = 1;
    ASSERT_EQ(vkCreateFramebuffer(device, &fbInfo, nullptr, &framebuffer), VK_SUCCESS);

    VkCommandPool commandPool = VK_NULL_HANDLE;
    BufferUtils::createCommandPools(device, context->graphicsFamily, 0, &commandPool, 1);
    VkCommandBuffer commands = VK_NULL_HANDLE;
    BufferUtils::allocateCommandBuffers(device, &commandPool, VK_COMMAND_BUFFER_LEVEL_PRIMARY, 1, &commands, 1);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    ASSERT_EQ(vkBeginCommandBuffer(commands, &begin), VK_SUCCESS);
    // Makes the host's texel write visible to the fragment shader and moves the texture into the
    // layout for sampling.
    barrier(commands, texture.image(), VK_IMAGE_LAYOUT_PREINITIALIZED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
        VK_PIPELINE_STAGE_HOST_BIT, VK_ACCESS_HOST_WRITE_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
        VK_ACCESS_SHADER_READ_BIT);

    // Magenta shows wherever the quad does not reach and comes back as 255, 0, 255, 255.
    const VkClearValue clear{{{1.0f, 0.0f, 1.0f, 1.0f}}};
    VkRenderPassBeginInfo pass{};
    pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    pass.renderPass = renderPass;
    pass.framebuffer = framebuffer;
    pass.renderArea = {{0, 0}, {kSize, kSize}};
    pass.clearValueCount = 1;
    pass.pClearValues = &clear;
    vkCmdBeginRenderPass(commands, &pass, VK_SUBPASS_CONTENTS_INLINE);
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.pipeline);
    const VkViewport viewport{0, 0, float(kSize), float(kSize), 0, 1};
    vkCmdSetViewport(commands, 0, 1, &viewport);
    const VkRect2D scissor{{0, 0}, {kSize, kSize}};
    vkCmdSetScissor(commands, 0, 1, &scissor);
    const VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(commands, 0, 1, &vertices.buffer, &offset);
    vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout, 0, 1, &set, 0, nullptr);
    // An identity matrix, so the scale alone changes the quad's shape.
    const RasterPushConstant push{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {c.scaleX, 1}};
    vkCmdPushConstants(commands, pipeline.layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(push), &push);
    vkCmdDraw(commands, 6, 1, 0, 0);
    vkCmdEndRenderPass(commands);

    // The old layout has to be the one the render pass leaves its attachment in. The barrier also
    // holds the copy back until the colour writes are done.
    barrier(commands, target.image(), VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
        VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT);
    VkBufferImageCopy copy{};
    // Buffer row length and image height stay 0, which means tightly packed: pixel (x, y) starts
    // at byte (y * 8 + x) * 4.
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {kSize, kSize, 1};
    vkCmdCopyImageToBuffer(commands, target.image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback.buffer, 1, &copy);
    // Waiting for the queue does not by itself make the copied bytes visible to the host; this
    // barrier does.
    VkBufferMemoryBarrier toHost{};
    toHost.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
    toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    toHost.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toHost.buffer = readback.buffer;
    toHost.size = VK_WHOLE_SIZE;
    vkCmdPipelineBarrier(
        commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &toHost, 0, nullptr);
    ASSERT_EQ(vkEndCommandBuffer(commands), VK_SUCCESS);
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    // No fence is passed, since the wait for an idle queue below covers the submission.
    ASSERT_EQ(vkQueueSubmit(context->graphicsQueue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
    ASSERT_EQ(vkQueueWaitIdle(context->graphicsQueue), VK_SUCCESS);

    ASSERT_EQ(vkMapMemory(device, readback.memory, 0, VK_WHOLE_SIZE, 0, &mapped), VK_SUCCESS);
    const auto* pixels = static_cast<const std::uint8_t*>(mapped);
    // Pixel centres of column i lie at -1 + (i + 0.5) / 4 in normalised device coordinates.
    for (std::uint32_t y = 0; y < kSize; ++y) {
        for (std::uint32_t x = 0; x < kSize; ++x) {
            // With scale 0.5, column 1 lies at -0.625, outside the quad, and column 2 at -0.375,
            // inside; with scale 1 all eight columns are inside.
            const float ndc = -1.0f + (float(x) + 0.5f) / 4.0f;
            const bool inside = ndc > -c.scaleX && ndc < c.scaleX;
            const std::uint8_t* bgra = pixels + (y * kSize + x) * 4;
            // The target stores blue first, so red and blue are swapped back before the
            // comparison.
            const std::array<int, 4> rgba = {bgra[2], bgra[1], bgra[0], bgra[3]};
            const std::array<int, 4> expected = inside ? c.expected : std::array<int, 4>{255, 0, 255, 255};
            for (int k = 0; k < 4; ++k) {
                // One step of slack covers rounding: 6554 / 65535 * 255 is about 25.5 and may be
                // stored as 25 or 26.
                EXPECT_LE(std::abs(rgba[k] - expected[k]), 1) << "pixel " << x << "," << y << " channel " << k;
            }
        }
    }
    vkUnmapMemory(device, readback.memory);

    // The queue is idle, so everything the commands used can go. The texture and target are not
    // destroyed here; declared after the context, they leave scope before it.
    BufferUtils::destroyCommandPools(device, &commandPool, 1);
    vkDestroyFramebuffer(device, framebuffer, nullptr);
    BufferUtils::destroyBuffer(device, readback);
    BufferUtils::destroyBuffer(device, vertices);
    PipelineUtils::destroyPipeline(device, pipeline);
    BufferUtils::destroySampler(device, sampler);
    DescriptorUtils::destroyDescriptorPool(device, pool);
    DescriptorUtils::destroyDescriptorSetLayout(device, setLayout);
    RenderpassUtils::destroyRenderPass(device, renderPass);
}

// The expected bytes are value / 65535 * 255, rounded: 16384 gives 64 and 13107 gives 51. The last
// argument turns the case name into the test name, so names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Cases, QuadDrawTest,
    ::testing::Values(
        // 0.25 in the only channel is grey with alpha 1.
        DrawCase{"MonoIsGrey", VK_FORMAT_R16_UNORM, {16384}, true, 1.0f, {64, 64, 64, 255}},
        // The texel replaces the cleared colour, alpha included; scale 0.5 halves the quad's width.
        DrawCase{"RgbaReplacesAtHalfWidth", VK_FORMAT_R16G16B16A16_UNORM, {6554, 13107, 19661, 26214}, false, 0.5f,
            {26, 51, 77, 102}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
