#pragma once

#include "VulkanImage/VulkanImage.h"
#include "utils/PipelineUtils.h"
#include "utils/VulkanContext.h"

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <memory>

namespace UlvoVulkanLib::Renderer {

// Images drawn over the frame in drawable pixels, each at its own place, premultiplied RGBA 8-bit, in layer
// order. Each layer keeps a host-visible image and its descriptor set; rows are written in place when the size
// stays. The caller holds the renderer's image mutex and makes sure the device no longer reads the layers
// (every frame is waited for before the next call).
class OverlayLayers {
public:
    static constexpr std::uint32_t kLayers = 4;

    struct Binding {
        VkDescriptorPool pool = VK_NULL_HANDLE;
        VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
        VkSampler sampler = VK_NULL_HANDLE;
    };

    // The layer drawn over the image itself, below the others, stretched over the image as the image is drawn.
    static constexpr std::uint32_t kImageLayer = kLayers;

    // Throws INVALID_ARGUMENT for a layer beyond kImageLayer, a null source, a zero size or one beyond the device.
    void set(const VulkanContext& context, const Binding& binding, std::uint32_t layer, const std::uint8_t* rgba,
        std::uint32_t width, std::uint32_t height, std::int32_t x, std::int32_t y);
    // The layer is drawn no more; its image stays for the next set of the same size.
    void hide(std::uint32_t layer);
    bool anyShown() const;
    // The image layer is shown and every one of its pixels opaque: the image under it need not be drawn.
    bool imageCovered() const;
    // Outside the render pass: the layout changes of images not drawn yet.
    void prepare(VkCommandBuffer commands);
    // Inside the render pass, with the overlay pipeline, quad buffers bound by the caller; imagePush places the
    // image layer where the image is drawn.
    void draw(VkCommandBuffer commands, const Pipeline& pipeline, VkExtent2D extent, const RasterPushConstant& imagePush);
    // Frees every image and set; before the pool and the device go.
    void release(VkDevice device, VkDescriptorPool pool);

private:
    struct Layer {
        std::unique_ptr<VulkanImage> image;
        VkDescriptorSet set = VK_NULL_HANDLE;
        std::int32_t x = 0;
        std::int32_t y = 0;
        bool shown = false;
        bool opaque = false;
    };
    std::array<Layer, kLayers + 1> mLayers; // the image layer last
};

} // namespace UlvoVulkanLib::Renderer
