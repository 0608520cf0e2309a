/*
 * Keeps pictures in pairs of linear images and draws the shown ones over a frame. A picture
 * reaches the undrawn image either through set(), which swaps at once, or through stage(), which
 * leaves the swap to showStaged(). Before either writes, the pixels are scanned for opacity on the
 * image layer, or for covered tile rectangles on the others. In a frame, prepare() must be
 * recorded before draw(), which stamps each drawn slot with the frame's serial; completedThrough()
 * later raises the finished serial, and comparing the two tells when a slot may be overwritten.
 */
#include "VulkanRenderer/OverlayLayers.h"

#include "UlvoVulkanLib/Config/ErrorValue.h"
#include "utils/DescriptorUtils.h"
#include "Config/VkCheck.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace UlvoVulkanLib::Renderer {

namespace {

// The host may write a linear image only in the preinitialized or general layout, so general lets
// a slot be sampled and later rewritten without a transition back.
constexpr VkImageLayout kLayerLayout = VK_IMAGE_LAYOUT_GENERAL;

// Copies packed rows into the mapped image, following the row pitch the driver reports. The height
// must be at least 1, as height - 1 is unsigned; validate() sees to that in both callers.
void writeLayer(VulkanImage& image, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height)
{
    const VkDevice device = image.device();
    const VkImageSubresource subresource{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
    VkSubresourceLayout layout{};
    vkGetImageSubresourceLayout(device, image.image(), &subresource, &layout);
    const std::uint64_t rowBytes = std::uint64_t{width} * 4;
    // The last row needs only its pixels, not a full pitch. With 100 x 3 pixels, a pitch of 512
    // and offset 0, the end is 512 * 2 + 400 = 1424 bytes.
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

// Stops at the first pixel whose fourth byte, the alpha, is below 255.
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

// Whether the rows [top, bottom) of the columns [left, right) hold a byte that is not zero.
bool anyPixel(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t left, std::uint32_t right,
    std::uint32_t top, std::uint32_t bottom)
{
    const std::size_t bytes = std::size_t(right - left) * 4;
    for (std::uint32_t y = top; y < bottom; ++y) {
        const std::uint8_t* p = rgba + (std::size_t(y) * width + left) * 4;
        std::uint64_t seen = 0;
        std::size_t i = 0;
        // Eight bytes, or two pixels, are gathered at a time; memcpy keeps the read valid at any
        // alignment. An odd number of pixels leaves four bytes for the loop below.
        for (; i + 8 <= bytes; i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, p + i, 8);
            seen |= word;
        }
        for (; i < bytes; ++i) {
            seen |= p[i];
        }
        if (seen != 0) {
            return true;
        }
    }
    return false;
}

} // namespace

// Goes through the picture by rows of tiles, joins neighbouring filled tiles into runs, and stacks
// equal runs of successive rows into one rectangle. The rectangles do not overlap, so draw()
// blends no pixel twice. A bounding box of all runs is kept alongside in case the list fills up.
void OverlayLayers::coveredRects(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, Rects& out)
{
    out.count = 0;
    bool overflow = false;
    std::uint32_t boxLeft = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t boxTop = boxLeft;
    std::uint32_t boxRight = 0;
    std::uint32_t boxBottom = 0;
    for (std::uint32_t top = 0; top < height; top += kTile) {
        // Taking the minimum with what is left keeps the last tile row inside the picture: a
        // height of 70 gives rows 0-32, 32-64 and 64-70.
        const std::uint32_t bottom = top + std::min(kTile, height - top);
        std::uint32_t runStart = 0;
        bool inRun = false;
        // The loop takes one step past the right edge, counted as empty, to close a run that
        // reaches it. With a width of 100 that step is at 128, and the run's right side is cut to
        // 100.
        for (std::uint32_t left = 0;; left += kTile) {
            const bool end = left >= width;
            const bool filled = !end && anyPixel(rgba, width, left, left + std::min(kTile, width - left), top, bottom);
            if (filled && !inRun) {
                runStart = left;
                inRun = true;
            }
            if (inRun && !filled) {
                inRun = false;
                const std::uint32_t right = std::min(left, width);
                boxLeft = std::min(boxLeft, runStart);
                boxTop = std::min(boxTop, top);
                boxRight = std::max(boxRight, right);
                boxBottom = std::max(boxBottom, bottom);
                // The same run in the tile row above grows down; another starts a rectangle.
                bool grown = false;
                for (std::size_t i = 0; i < out.count && !overflow; ++i) {
                    VkRect2D& rect = out.rects[i];
                    // Left side and width must both match, and the rectangle must end exactly
                    // where this tile row begins; a gap of one row therefore starts a new
                    // rectangle.
                    if (std::uint32_t(rect.offset.x) == runStart && rect.extent.width == right - runStart
                        && std::uint32_t(rect.offset.y) + rect.extent.height == top) {
                        rect.extent.height = bottom - std::uint32_t(rect.offset.y);
                        grown = true;
                        break;
                    }
                }
                if (!grown && !overflow) {
                    // Once a run finds the list full, the list is no longer changed, but the scan
                    // goes on because the bounding box still has to take in the remaining runs.
                    if (out.count == out.rects.size()) {
                        overflow = true;
                    } else {
                        out.rects[out.count++] = VkRect2D{{std::int32_t(runStart), std::int32_t(top)},
                            {right - runStart, bottom - top}};
                    }
                }
            }
            if (end) {
                break;
            }
        }
    }
    if (overflow) {
        out.rects[0] = VkRect2D{{std::int32_t(boxLeft), std::int32_t(boxTop)}, {boxRight - boxLeft, boxBottom - boxTop}};
        out.count = 1;
    }
}

// Layers 0 to kImageLayer are accepted, the last being the image layer. The device's size limit is
// checked in set() alone, since stage() writes only to images that already exist.
void OverlayLayers::validate(std::uint32_t layer, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height)
{
    if (layer > kImageLayer || rgba == nullptr || width == 0 || height == 0) {
        fail(ResultCode::INVALID_ARGUMENT, "Overlay layer, source or size is invalid.", false);
    }
}

// To be called with the stage mutex held. A slot last drawn by frame 7 is free once mCompleted
// reaches 7; a slot not drawn since its creation has serial 0 and is free at once.
bool OverlayLayers::backFree(const Layer& entry, std::uint32_t width, std::uint32_t height) const
{
    const Slot& back = entry.slots[1 - entry.front];
    return !entry.writing && back.image && back.image->width() == width && back.image->height() == height
        && back.lastUse.load() <= mCompleted.load();
}

// The answer holds for the moment of the call: a stage() may begin once the mutex is dropped, and
// set() then waits for it.
bool OverlayLayers::writableNow(std::uint32_t layer, std::uint32_t width, std::uint32_t height) const
{
    if (layer > kImageLayer) {
        return false;
    }
    std::lock_guard lock(mStageMutex);
    return backFree(mLayers[layer], width, height);
}

// The wait gives up the mutex while sleeping, which stage() needs in order to clear the flag.
void OverlayLayers::waitForWriter(std::unique_lock<std::mutex>& lock, const Layer& entry)
{
    mWritten.wait(lock, [&entry] { return !entry.writing; });
}

// Frees both slots, the drawn one included, so the device must be done with them and no stage()
// may be writing. Sets go before the images they refer to; with a null pool their handles are
// merely dropped. The serials return to 0, so that new images count as unused.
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
    // The scans read only the caller's pixels, so they run before the mutex is taken and do not
    // hold up other threads.
    const bool opaque = layer == kImageLayer && allOpaque(rgba, width, height);
    Rects rects;
    if (layer != kImageLayer) {
        coveredRects(rgba, width, height, rects);
    }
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
            // Preinitialized, unlike undefined, keeps the pixels written by the host through the
            // first transition, which prepare() records.
            image->currentLayout = VK_IMAGE_LAYOUT_PREINITIALIZED;
            // The set names the layout the image will have when sampled, not the one it has now.
            DescriptorUtils::allocateImageDescriptorSet(
                device, binding.pool, binding.setLayout, image->view(), binding.sampler, slot.set, kLayerLayout);
            slot.image = std::move(image);
        }
    }
    // The swap comes after the write, so a failed write does not bring a half-written slot to the
    // front.
    const std::uint32_t back = 1 - entry.front;
    writeLayer(*entry.slots[back].image, rgba, width, height);
    entry.front = back;
    // A staged picture lived in the slot just overwritten, so its tag must no longer be found by
    // showStaged().
    entry.staged = false;
    entry.opaque = opaque;
    entry.rects = rects;
    entry.x = x;
    entry.y = y;
    entry.shown = true;
}

// Scans first, claims the undrawn slot under the mutex, copies the pixels with the mutex released,
// then takes it again to publish the result. The front slot is not touched, so drawing can go on
// meanwhile.
bool OverlayLayers::stage(std::uint32_t layer, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
    std::int32_t x, std::int32_t y, std::uint64_t tag)
{
    validate(layer, rgba, width, height);
    const bool opaque = layer == kImageLayer && allOpaque(rgba, width, height);
    Rects rects;
    if (layer != kImageLayer) {
        coveredRects(rgba, width, height, rects);
    }
    std::unique_lock lock(mStageMutex);
    Layer& entry = mLayers[layer];
    // Also refuses while another thread is writing this layer. An earlier staged picture stays
    // available in that case, as its flag is cleared only below.
    if (!backFree(entry, width, height)) {
        return false;
    }
    // The slot not drawn stays so while writing: set, showStaged and release wait or pass it by.
    entry.staged = false;
    entry.writing = true;
    // The reference stays valid without the mutex, because set() and release() wait for the
    // writing flag before they free the images.
    VulkanImage& back = *entry.slots[1 - entry.front].image;
    lock.unlock();
    try {
        writeLayer(back, rgba, width, height);
    } catch (...) {
        // The flag must be cleared on failure as well, or a waiting set() or release() would sleep
        // forever. The layer is left with nothing staged.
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
    entry.stagedRects = rects;
    return true;
}

// Does not wait for a writer but returns false. A tag can be shown once, as the staged flag is
// cleared by the swap.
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
    // The former front becomes the slot to write next; its last serial keeps stage() away from it
    // until that frame has finished.
    entry.front = 1 - entry.front;
    entry.staged = false;
    entry.x = entry.stagedX;
    entry.y = entry.stagedY;
    entry.opaque = entry.stagedOpaque;
    entry.rects = entry.stagedRects;
    entry.shown = true;
    return true;
}

// Leaves a staged picture in place, so a later showStaged() can bring the layer back. The shown
// flag belongs to the image mutex, hence no lock here.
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
        // Each image needs this transition once; later pictures are written to it in the general
        // layout.
        if (image.currentLayout == kLayerLayout) {
            continue;
        }
        VkImageMemoryBarrier barrier{};
        barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        // No source access is named, since submitting to the queue already makes earlier host
        // writes visible to the device.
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

// Draws the image layer first, then layers 0 upwards, so that a higher index lies on top. Expects
// prepare() to have been recorded for the same shown layers.
void OverlayLayers::draw(VkCommandBuffer commands, const Pipeline& pipeline, VkExtent2D extent,
    const RasterPushConstant& imagePush, std::uint64_t serial)
{
    // The extent is a divisor below, so an empty one ends here.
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
    bool scissored = false;
    for (std::uint32_t index = 0; index < kLayers; ++index) {
        Layer& layer = mLayers[index];
        if (!layer.shown) {
            continue;
        }
        Slot& slot = layer.slots[layer.front];
        // Stamped even if all rectangles turn out to be off screen, which at worst delays the
        // slot's reuse.
        slot.lastUse.store(serial);
        // The quad's corners (-1..1) scaled to the layer's size and moved to its place, in device coordinates.
        const float width = static_cast<float>(slot.image->width());
        const float height = static_cast<float>(slot.image->height());
        RasterPushConstant push{};
        push.transfo[0] = 1.0f;
        push.transfo[5] = 1.0f;
        push.transfo[10] = 1.0f;
        push.transfo[15] = 1.0f;
        // Gives the centre of the quad. For x = 100, a width of 200 and a view of 800 it is 400 /
        // 800 - 1 = -0.5; with the scale of 0.25 the quad spans -0.75 to -0.25, which is pixels
        // 100 to 300.
        push.transfo[12] = (2.0f * static_cast<float>(layer.x) + width) / viewWidth - 1.0f;
        push.transfo[13] = (2.0f * static_cast<float>(layer.y) + height) / viewHeight - 1.0f;
        push.scale[0] = width / viewWidth;
        push.scale[1] = height / viewHeight;
        vkCmdPushConstants(commands, pipeline.layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(push), &push);
        vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout, 0, 1, &slot.set, 0, nullptr);
        // Only the tiles with pixels, each by the scissor over the whole quad.
        for (std::size_t i = 0; i < layer.rects.count; ++i) {
            const VkRect2D& rect = layer.rects.rects[i];
            // Summed in 64 bits so that far-off positions do not overflow, and clamped because a
            // scissor offset may not be negative. With x = -50, a rectangle from 32 to 96 becomes
            // 0 to 46.
            const std::int64_t left = std::max<std::int64_t>(0, std::int64_t(layer.x) + rect.offset.x);
            const std::int64_t top = std::max<std::int64_t>(0, std::int64_t(layer.y) + rect.offset.y);
            const std::int64_t right
                = std::min<std::int64_t>(extent.width, std::int64_t(layer.x) + rect.offset.x + rect.extent.width);
            const std::int64_t bottom
                = std::min<std::int64_t>(extent.height, std::int64_t(layer.y) + rect.offset.y + rect.extent.height);
            if (left >= right || top >= bottom) {
                continue;
            }
            const VkRect2D scissor{{std::int32_t(left), std::int32_t(top)},
                {std::uint32_t(right - left), std::uint32_t(bottom - top)}};
            vkCmdSetScissor(commands, 0, 1, &scissor);
            vkCmdDrawIndexed(commands, 6, 1, 0, 0, 0);
            scissored = true;
        }
    }
    if (scissored) {
        // The scissor is state of the command buffer and would otherwise cut whatever is drawn
        // next to the last rectangle.
        const VkRect2D whole{{0, 0}, extent};
        vkCmdSetScissor(commands, 0, 1, &whole);
    }
}

// Only ever raises the value, so calls may arrive out of order from several threads: after 9, a
// late 7 changes nothing. A failed exchange reloads seen, and the loop compares again.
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
        // The wait may let go of the mutex, but layers already freed have no images, so a stage()
        // arriving then is refused.
        waitForWriter(lock, layer);
        freeSlots(layer, device, pool);
        layer.x = 0;
        layer.y = 0;
        layer.opaque = false;
        layer.stagedTag = 0;
    }
}

} // namespace UlvoVulkanLib::Renderer
