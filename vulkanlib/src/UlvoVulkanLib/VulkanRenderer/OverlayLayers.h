#pragma once

#include "VulkanImage/VulkanImage.h"
#include "utils/PipelineUtils.h"
#include "utils/VulkanContext.h"

#include <vulkan/vulkan.h>

#include <array>
#include <cstddef>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace UlvoVulkanLib::Renderer {

// Images drawn over the frame in drawable pixels, each at its own place, premultiplied RGBA 8-bit, in layer
// order. Each layer keeps two host-visible images of one size with their descriptor sets: the one drawn, and
// the one written next, swapped when a new picture is shown, so a picture is written while the other is drawn.
// Frames count their use by serial (draw with the serial to be submitted, completedThrough once every frame
// up to one is known finished); the image not drawn is written only once the device is done with it. Every
// call but stage and completedThrough comes with the renderer's image mutex held; stage may come from any
// thread and writes without holding up a draw. A layer placed in drawable pixels is drawn only over the tiles
// where it has a pixel that is not fully transparent (a transparent pixel blends to nothing), so thin lines over
// a window-sized layer cost the rasteriser their tiles, not the window.
class OverlayLayers {
public:
    static constexpr std::uint32_t kLayers = 4;
    // The side of the tiles a layer is drawn by, and the most rectangles of them a layer keeps; beyond it the
    // rectangle around them all is drawn.
    static constexpr std::uint32_t kTile = 32;
    static constexpr std::size_t kMostRects = 32;

    // Rectangles in the layer's pixels covering every pixel of rgba (width x height, rows packed) with a
    // non-zero byte; none for a picture that is transparent everywhere.
    struct Rects {
        std::array<VkRect2D, kMostRects> rects{};
        std::size_t count = 0;
    };
    static void coveredRects(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, Rects& out);

    struct Binding {
        VkDescriptorPool pool = VK_NULL_HANDLE;
        VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
        VkSampler sampler = VK_NULL_HANDLE;
    };

    // The layer drawn over the image itself, below the others, stretched over the image as the image is drawn.
    static constexpr std::uint32_t kImageLayer = kLayers;

    // Whether set of this size can write without waiting for the device: the layer has its images of that size
    // and the one not drawn is no longer in the device's use.
    bool writableNow(std::uint32_t layer, std::uint32_t width, std::uint32_t height) const;
    // Writes the picture into the image not drawn and draws it from the next frame on; the caller has waited
    // for the device unless writableNow said so. Throws INVALID_ARGUMENT for a layer beyond kImageLayer, a null
    // source, a zero size or one beyond the device.
    void set(const VulkanContext& context, const Binding& binding, std::uint32_t layer, const std::uint8_t* rgba,
        std::uint32_t width, std::uint32_t height, std::int32_t x, std::int32_t y);
    // Any thread: writes the picture into the image not drawn and keeps it under tag for show; nothing is drawn
    // differently until then. False, with nothing written, when the layer has no images of that size yet or the
    // one not drawn is still in the device's use. INVALID_ARGUMENT as set.
    bool stage(std::uint32_t layer, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
        std::int32_t x, std::int32_t y, std::uint64_t tag);
    // The picture staged under tag is drawn from the next frame on; false when the layer's last staged picture
    // is not tag's (or was written over since).
    bool showStaged(std::uint32_t layer, std::uint64_t tag);
    // The layer is drawn no more; its images stay for the next set of the same size.
    void hide(std::uint32_t layer);
    bool anyShown() const;
    // The image layer is shown and every one of its pixels opaque: the image under it need not be drawn.
    bool imageCovered() const;
    // Outside the render pass: the layout changes of images not drawn yet.
    void prepare(VkCommandBuffer commands);
    // Inside the render pass, with the overlay pipeline, quad buffers bound by the caller; imagePush places the
    // image layer where the image is drawn; serial is the frame's, to be submitted.
    void draw(VkCommandBuffer commands, const Pipeline& pipeline, VkExtent2D extent, const RasterPushConstant& imagePush,
        std::uint64_t serial);
    // Every frame up to serial has finished on the device.
    void completedThrough(std::uint64_t serial);
    // Frees every image and set; before the pool and the device go.
    void release(VkDevice device, VkDescriptorPool pool);

private:
    struct Slot {
        std::unique_ptr<VulkanImage> image;
        VkDescriptorSet set = VK_NULL_HANDLE;
        std::atomic<std::uint64_t> lastUse{0}; // serial of the last frame that drew it
    };
    struct Layer {
        std::array<Slot, 2> slots;
        std::uint32_t front = 0; // the slot drawn
        std::int32_t x = 0;
        std::int32_t y = 0;
        bool shown = false;
        bool opaque = false;
        Rects rects; // what is drawn of a layer in drawable pixels
        // A picture written into the slot not drawn, waiting for showStaged.
        bool staged = false;
        std::uint64_t stagedTag = 0;
        std::int32_t stagedX = 0;
        std::int32_t stagedY = 0;
        bool stagedOpaque = false;
        Rects stagedRects;
        bool writing = false; // stage is writing the slot not drawn
    };
    static void validate(std::uint32_t layer, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height);
    bool backFree(const Layer& entry, std::uint32_t width, std::uint32_t height) const;
    void freeSlots(Layer& entry, VkDevice device, VkDescriptorPool pool);
    // With the stage mutex held: until no stage writes the layer.
    void waitForWriter(std::unique_lock<std::mutex>& lock, const Layer& entry);

    std::array<Layer, kLayers + 1> mLayers; // the image layer last
    std::atomic<std::uint64_t> mCompleted{0};
    // Guards the staged pictures and the writing flags; the slots' images and the fronts change under it and
    // the image mutex both, so the draw, under the image mutex, needs only that one.
    mutable std::mutex mStageMutex;
    std::condition_variable mWritten;
};

} // namespace UlvoVulkanLib::Renderer
