/*
 * Carries a picture from host memory to the screen. checkUpload turns the caller's numbers into an
 * UploadShape, and the later steps rely on its checks instead of repeating them. show then looks
 * for a cached image under the key, makes and registers one if none fits, fills it with writeRows
 * unless it shares the source's memory, and has the renderer draw it.
 */
#include "VulkanRenderer/UploadUtils.h"

#include "Config/VkCheck.h"

#include <cstring>

namespace UlvoVulkanLib::Renderer::UploadUtils {

UploadShape checkUpload(const VulkanContext& context, const void* source, std::uint32_t width, std::uint32_t height,
    std::uint32_t rowPitch, bool monochrome)
{
    if (source == nullptr) {
        fail(ResultCode::INVALID_ARGUMENT, "Upload source is null.", false);
    }
    if (width == 0 || height == 0) {
        fail(ResultCode::INVALID_ARGUMENT, "Image size must not be zero.", false);
    }
    const std::uint32_t limit = context.properties.limits.maxImageDimension2D;
    if (width > limit || height > limit) {
        fail(ResultCode::INVALID_ARGUMENT, "Image size exceeds the device limit.", false);
    }
    UploadShape shape;
    shape.width = width;
    shape.height = height;
    shape.rowPitch = rowPitch;
    shape.monochrome = monochrome;
    shape.format = monochrome ? VK_FORMAT_R16_UNORM : VK_FORMAT_R16G16B16A16_UNORM;
    // One 16-bit channel takes 2 bytes a pixel and four take 8, so 1920 pixels are 3840 or 15360
    // bytes; the product is 64-bit so that a large width cannot wrap.
    shape.rowBytes = std::uint64_t{width} * (monochrome ? 2 : 8);
    if (rowPitch < shape.rowBytes) {
        fail(ResultCode::INVALID_ARGUMENT, "Row pitch is smaller than one image row.", false);
    }
    return shape;
}

std::unique_ptr<VulkanImage> createHostImage(
    const VulkanContext& context, const UploadShape& shape, VulkanImageImport* import)
{
    // Linear tiling lets writeRows address rows directly, and PREINITIALIZED makes the first
    // layout transition keep what the host wrote, where UNDEFINED could discard it.
    return std::make_unique<VulkanImage>(context, shape.width, shape.height, shape.format,
        shape.monochrome ? 1u : 0u, VK_IMAGE_TILING_LINEAR, VK_IMAGE_LAYOUT_PREINITIALIZED, kFrameImageUsage, 0,
        import, false);
}

void writeRows(VulkanImage& image, const std::uint8_t* source, const UploadShape& shape)
{
    const VkDevice device = image.device();
    const VkImageSubresource subresource{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
    VkSubresourceLayout layout{};
    vkGetImageSubresourceLayout(device, image.image(), &subresource, &layout);
    // Checked before mapping, so a failure leaves nothing mapped. The last row needs rowBytes
    // rather than a full pitch, and height - 1 relies on checkUpload having refused a zero height.
    if (layout.rowPitch < shape.rowBytes
        || layout.offset + layout.rowPitch * (shape.height - 1) + shape.rowBytes > image.memorySize()) {
        fail(ResultCode::UNKNOWN_ERROR, "Image memory is smaller than its layout.", true);
    }
    void* mapped = nullptr;
    vkCheck(vkMapMemory(device, image.memory(), 0, VK_WHOLE_SIZE, 0, &mapped));
    std::uint8_t* destination = static_cast<std::uint8_t*>(mapped) + layout.offset;
    // With equal pitches the padding between rows is copied too, but the copy stops at the last
    // pixel of the last row, since the source may end there.
    if (layout.rowPitch == shape.rowPitch) {
        std::memcpy(destination, source, static_cast<std::size_t>(shape.sourceBytes()));
    } else {
        for (std::uint32_t row = 0; row < shape.height; ++row) {
            std::memcpy(destination + layout.rowPitch * row, source + std::uint64_t{shape.rowPitch} * row,
                static_cast<std::size_t>(shape.rowBytes));
        }
    }
    // The memory is host-coherent: the next submission sees the writes.
    vkUnmapMemory(device, image.memory());
}

bool fits(VulkanImage& image, const UploadShape& shape)
{
    // A copied image takes any source pitch because writeRows repacks the rows; one that shares
    // the source's memory is read in place, so its pitch has to match.
    return image.width() == shape.width && image.height() == shape.height && image.format() == shape.format
        && (!image.sharesSourceMemory() || image.rowPitch() == shape.rowPitch);
}

void show(VulkanRendererInternal& renderer, const void* key, const UploadShape& shape, const std::uint8_t* source,
    const std::function<std::unique_ptr<VulkanImage>()>& makeImage)
{
    CachedImage& entry = renderer.findCachedImage(key);
    // Pointer and set are copied out because addCachedImage may erase this entry; after that call
    // the reference must not be used.
    VulkanImage* image = entry.image.get();
    VkDescriptorSet set = entry.descriptorSet;
    if (image == nullptr || !fits(*image, shape)) {
        std::unique_ptr<VulkanImage> made = makeImage();
        // Taken before addCachedImage, which moves the image into the cache on success and empties
        // made.
        image = made.get();
        if (!renderer.addCachedImage(key, made, set)) {
            return;
        }
    }
    if (!image->sharesSourceMemory()) {
        writeRows(*image, source, shape);
    }
    // The order matters: updateViewSettings reads the size of the current image, and render draws
    // with the fit that results.
    renderer.setCurrentImage(image, set);
    renderer.updateViewSettings();
    renderer.render(renderer.drawableWidth(), renderer.drawableHeight());
}

} // namespace UlvoVulkanLib::Renderer::UploadUtils
