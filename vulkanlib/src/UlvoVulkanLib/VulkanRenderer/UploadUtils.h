#pragma once

#include "VulkanImage/VulkanImage.h"
#include "VulkanRenderer/VulkanRendererInternal.h"

#include <cstdint>
#include <functional>
#include <memory>

// The steps the host and Metal uploads share. Called under the renderer's device mutex.
namespace UlvoVulkanLib::Renderer::UploadUtils {

struct UploadShape {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t rowPitch = 0; // of the source
    bool monochrome = false;
    VkFormat format = VK_FORMAT_UNDEFINED;
    std::uint64_t rowBytes = 0; // of one row of pixels
    // Bytes of the source that are read: every row but the last at rowPitch, then one row.
    std::uint64_t sourceBytes() const { return std::uint64_t{rowPitch} * (height - 1) + rowBytes; }
};

inline constexpr VkImageUsageFlags kFrameImageUsage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;

// Throws INVALID_ARGUMENT for a null source, a zero size, a side beyond the device's 2D limit or a row pitch
// below one row.
UploadShape checkUpload(const VulkanContext& context, const void* source, std::uint32_t width, std::uint32_t height,
    std::uint32_t rowPitch, bool monochrome);

// A linear, host-written image (PREINITIALIZED, host-visible coherent memory).
std::unique_ptr<VulkanImage> createHostImage(
    const VulkanContext& context, const UploadShape& shape, VulkanImageImport* import = nullptr);

// Copies the source's rows into the image at its subresource offset and row pitch, in one piece when the
// pitches agree.
void writeRows(VulkanImage& image, const std::uint8_t* source, const UploadShape& shape);

// Whether a cached image can show a source of this shape.
bool fits(VulkanImage& image, const UploadShape& shape);

// The rest of an upload: the cached image for key or a new one from makeImage, filled from source unless it
// shares the source's memory, made current and drawn at the drawable size. A refused new image is destroyed
// and nothing is drawn.
void show(VulkanRendererInternal& renderer, const void* key, const UploadShape& shape, const std::uint8_t* source,
    const std::function<std::unique_ptr<VulkanImage>()>& makeImage);

} // namespace UlvoVulkanLib::Renderer::UploadUtils
