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
    if (layout.rowPitch == rowBytes) {
        std::memcpy(destination, rgba, static_cast<std::size_t>(rowBytes * height));
    } else {
        for (std::uint32_t row = 0; row < height; ++row) {
            std::memcpy(destination + layout.rowPitch * row, rgba + rowBytes * row, static_cast<std::size_t>(rowBytes));
        }
    }
    vkUnmapMemory(device, image.memory());
}

bool allOpaque(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height)
{
    const std::size_t pixels = std::size_t(width) * height;
    for (std::size_t i = 0; i < pixels; ++i) {
        if (rgba[i * 4 + 3] != 255) {
            return false;
        }
    }
    return true;
}

} // namespace

void OverlayLayers::validate(std::uint32_t layer, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height)
{
    if (layer > kImageLayer || rgba == nullptr || width == 0 || height == 0) {
        fail(ResultCode::INVALID_ARGUMENT, "Overlay layer, source or size is invalid.", false);
    }
}

bool OverlayLayers::backFree(const Layer& entry, std::uint32_t width, std::uint32_t height) const
{
    const Slot& back = entry.slots[1 - entry.front];
    return !entry.writing && back.image && back.image->width() == width && back.image->height() == height
        && back.lastUse.load() <= mCompleted.load();
}

bool OverlayLayers::writableNow(std::uint32_t layer, std::uint32_t width, std::uint32_t height) const
{
    if (layer > kImageLayer) {
        return false;
    }
    std::lock_guard lock(mStageMutex);
    return backFree(mLayers[layer], width, height);
}

void OverlayLayers::waitForWriter(std::unique_lock<std::mutex>& lock, const Layer& entry)
{
    mWritten.wait(lock, [&entry] { return !entry.writing; });
}

void OverlayLayers::freeSlots(Layer& entry, VkDevice device, VkDescriptorPool pool)
{
    for (Slot& slot : entry.slots) {
        if (slot.set != VK_NULL_HANDLE && pool != VK_NULL_HANDLE) {
            DescriptorUtils::freeDescriptorSets(device, pool, 1, &slot.set);
        }
        slot.set = VK_NULL_HANDLE;
        slot.image.reset();
        slot.lastUse.store(0);
    }
    entry.front = 0;
    entry.shown = false;
    entry.staged = false;
}

void OverlayLayers::set(const VulkanContext& context, const Binding& binding, std::uint32_t layer,
    const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, std::int32_t x, std::int32_t y)
{
    validate(layer, rgba, width, height);
    const std::uint32_t limit = context.properties.limits.maxImageDimension2D;
    if (width > limit || height > limit) {
        fail(ResultCode::INVALID_ARGUMENT, "Overlay is larger than the device's images.", false);
    }
    const bool opaque = layer == kImageLayer && allOpaque(rgba, width, height);
    std::unique_lock lock(mStageMutex);
    Layer& entry = mLayers[layer];
    waitForWriter(lock, entry);
    const Slot& current = entry.slots[entry.front];
    if (!current.image || current.image->width() != width || current.image->height() != height) {
        const VkDevice device = context.deviceHandle();
        freeSlots(entry, device, binding.pool);
        for (Slot& slot : entry.slots) {
            auto image = std::make_unique<VulkanImage>(context, width, height, VK_FORMAT_R8G8B8A8_UNORM, 0u,
                VK_IMAGE_TILING_LINEAR, VK_IMAGE_LAYOUT_PREINITIALIZED, VK_IMAGE_USAGE_SAMPLED_BIT, 0, nullptr, false);
            image->currentLayout = VK_IMAGE_LAYOUT_PREINITIALIZED;
            DescriptorUtils::allocateImageDescriptorSet(
                device, binding.pool, binding.setLayout, image->view(), binding.sampler, slot.set, kLayerLayout);
            slot.image = std::move(image);
        }
    }
    const std::uint32_t back = 1 - entry.front;
    writeLayer(*entry.slots[back].image, rgba, width, height);
    entry.front = back;
    entry.staged = false;
    entry.opaque = opaque;
    entry.x = x;
    entry.y = y;
    entry.shown = true;
}

bool OverlayLayers::stage(std::uint32_t layer, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
    std::int32_t x, std::int32_t y, std::uint64_t tag)
{
    validate(layer, rgba, width, height);
    const bool opaque = layer == kImageLayer && allOpaque(rgba, width, height);
    std::unique_lock lock(mStageMutex);
    Layer& entry = mLayers[layer];
    if (!backFree(entry, width, height)) {
        return false;
    }
    // The slot not drawn stays so while writing: set, showStaged and release wait or pass it by.
    entry.staged = false;
    entry.writing = true;
    VulkanImage& back = *entry.slots[1 - entry.front].image;
    lock.unlock();
    try {
        writeLayer(back, rgba, width, height);
    } catch (...) {
        lock.lock();
        entry.writing = false;
        mWritten.notify_all();
        throw;
    }
    lock.lock();
    entry.writing = false;
    mWritten.notify_all();
    entry.staged = true;
    entry.stagedTag = tag;
    entry.stagedX = x;
    entry.stagedY = y;
    entry.stagedOpaque = opaque;
    return true;
}

bool OverlayLayers::showStaged(std::uint32_t layer, std::uint64_t tag)
{
    if (layer > kImageLayer) {
        return false;
    }
    std::lock_guard lock(mStageMutex);
    Layer& entry = mLayers[layer];
    if (entry.writing || !entry.staged || entry.stagedTag != tag) {
        return false;
    }
    entry.front = 1 - entry.front;
    entry.staged = false;
    entry.x = entry.stagedX;
    entry.y = entry.stagedY;
    entry.opaque = entry.stagedOpaque;
    entry.shown = true;
    return true;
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
        if (!layer.shown) {
            continue;
        }
        VulkanImage& image = *layer.slots[layer.front].image;
        if (image.currentLayout == kLayerLayout) {
            continue;
        }
        VkImageMemoryBarrier barrier{};
        barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        barrier.srcAccessMask = 0;
        barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        barrier.oldLayout = image.currentLayout;
        barrier.newLayout = kLayerLayout;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = image.image();
        barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0,
            nullptr, 0, nullptr, 1, &barrier);
        image.currentLayout = kLayerLayout;
    }
}

void OverlayLayers::draw(VkCommandBuffer commands, const Pipeline& pipeline, VkExtent2D extent,
    const RasterPushConstant& imagePush, std::uint64_t serial)
{
    if (extent.width == 0 || extent.height == 0) {
        return;
    }
    const float viewWidth = static_cast<float>(extent.width);
    const float viewHeight = static_cast<float>(extent.height);
    Layer& image = mLayers[kImageLayer];
    if (image.shown) {
        Slot& slot = image.slots[image.front];
        slot.lastUse.store(serial);
        vkCmdPushConstants(commands, pipeline.layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(imagePush), &imagePush);
        vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout, 0, 1, &slot.set, 0, nullptr);
        vkCmdDrawIndexed(commands, 6, 1, 0, 0, 0);
    }
    for (std::uint32_t index = 0; index < kLayers; ++index) {
        Layer& layer = mLayers[index];
        if (!layer.shown) {
            continue;
        }
        Slot& slot = layer.slots[layer.front];
        slot.lastUse.store(serial);
        // The quad's corners (-1..1) scaled to the layer's size and moved to its place, in device coordinates.
        const float width = static_cast<float>(slot.image->width());
        const float height = static_cast<float>(slot.image->height());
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
        vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout, 0, 1, &slot.set, 0, nullptr);
        vkCmdDrawIndexed(commands, 6, 1, 0, 0, 0);
    }
}

void OverlayLayers::completedThrough(std::uint64_t serial)
{
    std::uint64_t seen = mCompleted.load();
    while (seen < serial && !mCompleted.compare_exchange_weak(seen, serial)) {
    }
}

void OverlayLayers::release(VkDevice device, VkDescriptorPool pool)
{
    std::unique_lock lock(mStageMutex);
    for (Layer& layer : mLayers) {
        waitForWriter(lock, layer);
        freeSlots(layer, device, pool);
        layer.x = 0;
        layer.y = 0;
        layer.opaque = false;
        layer.stagedTag = 0;
    }
}

} // namespace UlvoVulkanLib::Renderer
