#include "VulkanRenderer/OverlayLayers.h"

#include "UlvoVulkanLib/Config/ErrorValue.h"
#include "utils/DescriptorUtils.h"
#include "Config/VkCheck.h"

#include <cstring>

namespace UlvoVulkanLib::Renderer {

namespace {

constexpr VkImageLayout kLayerLayout = VK_IMAGE_LAYOUT_GENERAL;

void writeLayer(VulkanImage& image, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height)
{
    const VkDevice device = image.device();
    const VkImageSubresource subresource{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
    VkSubresourceLayout layout{};
    vkGetImageSubresourceLayout(device, image.image(), &subresource, &layout);
    const std::uint64_t rowBytes = std::uint64_t{width} * 4;
    if (layout.rowPitch < rowBytes || layout.offset + layout.rowPitch * (height - 1) + rowBytes > image.memorySize()) {
        fail(ResultCode::UNKNOWN_ERROR, "Overlay image memory is smaller than its layout.", true);
    }
    void* mapped = nullptr;
    vkCheck(vkMapMemory(device, image.memory(), 0, VK_WHOLE_SIZE, 0, &mapped));
    std::uint8_t* destination = static_cast<std::uint8_t*>(mapped) + layout.offset;
    for (std::uint32_t row = 0; row < height; ++row) {
        std::memcpy(destination + layout.rowPitch * row, rgba + rowBytes * row, static_cast<std::size_t>(rowBytes));
    }
    vkUnmapMemory(device, image.memory());
}

} // namespace

void OverlayLayers::set(const VulkanContext& context, const Binding& binding, std::uint32_t layer,
    const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, std::int32_t x, std::int32_t y)
{
    if (layer > kImageLayer || rgba == nullptr || width == 0 || height == 0) {
        fail(ResultCode::INVALID_ARGUMENT, "Overlay layer, source or size is invalid.", false);
    }
    const std::uint32_t limit = context.properties.limits.maxImageDimension2D;
    if (width > limit || height > limit) {
        fail(ResultCode::INVALID_ARGUMENT, "Overlay is larger than the device's images.", false);
    }
    Layer& entry = mLayers[layer];
    if (!entry.image || entry.image->width() != width || entry.image->height() != height) {
        const VkDevice device = context.deviceHandle();
        if (entry.set != VK_NULL_HANDLE) {
            DescriptorUtils::freeDescriptorSets(device, binding.pool, 1, &entry.set);
            entry.set = VK_NULL_HANDLE;
        }
        entry.image.reset();
        entry.shown = false;
        auto image = std::make_unique<VulkanImage>(context, width, height, VK_FORMAT_R8G8B8A8_UNORM, 0u,
            VK_IMAGE_TILING_LINEAR, VK_IMAGE_LAYOUT_PREINITIALIZED, VK_IMAGE_USAGE_SAMPLED_BIT, 0, nullptr, false);
        image->currentLayout = VK_IMAGE_LAYOUT_PREINITIALIZED;
        DescriptorUtils::allocateImageDescriptorSet(
            device, binding.pool, binding.setLayout, image->view(), binding.sampler, entry.set, kLayerLayout);
        entry.image = std::move(image);
    }
    writeLayer(*entry.image, rgba, width, height);
    entry.opaque = false;
    if (layer == kImageLayer) {
        const std::size_t pixels = std::size_t(width) * height;
        entry.opaque = true;
        for (std::size_t i = 0; i < pixels && entry.opaque; ++i) {
            entry.opaque = rgba[i * 4 + 3] == 255;
        }
    }
    entry.x = x;
    entry.y = y;
    entry.shown = true;
}

void OverlayLayers::hide(std::uint32_t layer)
{
    if (layer <= kImageLayer) {
        mLayers[layer].shown = false;
    }
}

bool OverlayLayers::imageCovered() const
{
    return mLayers[kImageLayer].shown && mLayers[kImageLayer].opaque;
}

bool OverlayLayers::anyShown() const
{
    for (const Layer& layer : mLayers) {
        if (layer.shown) {
            return true;
        }
    }
    return false;
}

void OverlayLayers::prepare(VkCommandBuffer commands)
{
    for (Layer& layer : mLayers) {
        if (!layer.shown || layer.image->currentLayout == kLayerLayout) {
            continue;
        }
        VkImageMemoryBarrier barrier{};
        barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        barrier.srcAccessMask = 0;
        barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        barrier.oldLayout = layer.image->currentLayout;
        barrier.newLayout = kLayerLayout;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = layer.image->image();
        barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0,
            nullptr, 0, nullptr, 1, &barrier);
        layer.image->currentLayout = kLayerLayout;
    }
}

void OverlayLayers::draw(VkCommandBuffer commands, const Pipeline& pipeline, VkExtent2D extent, const RasterPushConstant& imagePush)
{
    if (extent.width == 0 || extent.height == 0) {
        return;
    }
    const float viewWidth = static_cast<float>(extent.width);
    const float viewHeight = static_cast<float>(extent.height);
    const Layer& image = mLayers[kImageLayer];
    if (image.shown) {
        vkCmdPushConstants(commands, pipeline.layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(imagePush), &imagePush);
        vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout, 0, 1, &image.set, 0, nullptr);
        vkCmdDrawIndexed(commands, 6, 1, 0, 0, 0);
    }
    for (std::uint32_t index = 0; index < kLayers; ++index) {
        const Layer& layer = mLayers[index];
        if (!layer.shown) {
            continue;
        }
        // The quad's corners (-1..1) scaled to the layer's size and moved to its place, in device coordinates.
        const float width = static_cast<float>(layer.image->width());
        const float height = static_cast<float>(layer.image->height());
        RasterPushConstant push{};
        push.transfo[0] = 1.0f;
        push.transfo[5] = 1.0f;
        push.transfo[10] = 1.0f;
        push.transfo[15] = 1.0f;
        push.transfo[12] = (2.0f * static_cast<float>(layer.x) + width) / viewWidth - 1.0f;
        push.transfo[13] = (2.0f * static_cast<float>(layer.y) + height) / viewHeight - 1.0f;
        push.scale[0] = width / viewWidth;
        push.scale[1] = height / viewHeight;
        vkCmdPushConstants(commands, pipeline.layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(push), &push);
        vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout, 0, 1, &layer.set, 0, nullptr);
        vkCmdDrawIndexed(commands, 6, 1, 0, 0, 0);
    }
}

void OverlayLayers::release(VkDevice device, VkDescriptorPool pool)
{
    for (Layer& layer : mLayers) {
        if (layer.set != VK_NULL_HANDLE && pool != VK_NULL_HANDLE) {
            DescriptorUtils::freeDescriptorSets(device, pool, 1, &layer.set);
        }
        layer = Layer{};
    }
}

} // namespace UlvoVulkanLib::Renderer
