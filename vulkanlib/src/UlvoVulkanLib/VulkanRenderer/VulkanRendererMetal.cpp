/*
 * Shows the contents of a Metal buffer through the renderer, drawing from the buffer's own memory
 * where the device can import it as a linear image and from a separate host image where it cannot.
 * The upload holds the device mutex from start to end, has a lost device made again, checks the
 * source and then hands UploadUtils::show a function that makes the image. That function tries the
 * import first; a null result there means "not importable" and leads to the second path, not to an
 * error.
 */
#include "UlvoVulkanLib/VulkanRenderer/VulkanRendererMetal.h"

#include "Config/VkCheck.h"
#include "VulkanImage/VulkanImageDeleteExtMetal.h"
#include "VulkanRenderer/UploadUtils.h"
#include "VulkanRenderer/VulkanRendererInternal.h"

#include <Metal/Buffer.h>

namespace UlvoVulkanLib::Renderer {

namespace {

// The format query, the pointer query, the image and the import must all name this same handle
// type.
constexpr VkExternalMemoryHandleTypeFlagBits kHostMemory = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
// External images start undefined; on linear host memory the first move to GENERAL keeps the bytes in place.
constexpr VkImageLayout kImportedInitialLayout = VK_IMAGE_LAYOUT_UNDEFINED;

// The answer holds only for this combination of format, type, tiling, usage and flags, so the
// query has to describe the image that importBuffer goes on to make.
bool formatTakesHostMemory(VkPhysicalDevice device, VkFormat format)
{
    VkPhysicalDeviceExternalImageFormatInfo external{};
    external.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_IMAGE_FORMAT_INFO;
    external.handleType = kHostMemory;
    VkPhysicalDeviceImageFormatInfo2 info{};
    info.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_IMAGE_FORMAT_INFO_2;
    info.pNext = &external;
    info.format = format;
    info.type = VK_IMAGE_TYPE_2D;
    info.tiling = VK_IMAGE_TILING_LINEAR;
    info.usage = UploadUtils::kFrameImageUsage;
    info.flags = VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
    VkExternalImageFormatProperties externalProperties{};
    externalProperties.sType = VK_STRUCTURE_TYPE_EXTERNAL_IMAGE_FORMAT_PROPERTIES;
    VkImageFormatProperties2 properties{};
    properties.sType = VK_STRUCTURE_TYPE_IMAGE_FORMAT_PROPERTIES_2;
    properties.pNext = &externalProperties;
    // Vulkan reports an unsupported combination as an error code, so a failure here means no
    // import and is not passed to vkCheck.
    if (vkGetPhysicalDeviceImageFormatProperties2(device, &info, &properties) != VK_SUCCESS) {
        return false;
    }
    return (externalProperties.externalMemoryProperties.externalMemoryFeatures
               & VK_EXTERNAL_MEMORY_FEATURE_IMPORTABLE_BIT)
        != 0;
}

// The layout a linear image of this shape would have on imported memory.
struct ProbedLayout {
    VkSubresourceLayout layout{};
    VkMemoryRequirements requirements{};
};

// Makes an image without memory just to ask the driver for its row pitch and memory needs, then
// destroys it. imageNext must be the chain the real image gets, or the answers may differ. The
// layout query is valid because the tiling is linear.
ProbedLayout probeLayout(VkDevice device, const UploadUtils::UploadShape& shape, const void* imageNext)
{
    const VkImageCreateInfo info = VulkanImage::createInfo(shape.width, shape.height, shape.format,
        VK_IMAGE_TILING_LINEAR, kImportedInitialLayout, UploadUtils::kFrameImageUsage, imageNext);
    VkImage probe = VK_NULL_HANDLE;
    vkCheck(vkCreateImage(device, &info, nullptr, &probe));
    ProbedLayout probed;
    const VkImageSubresource subresource{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
    vkGetImageSubresourceLayout(device, probe, &subresource, &probed.layout);
    vkGetImageMemoryRequirements(device, probe, &probed.requirements);
    vkDestroyImage(device, probe, nullptr);
    return probed;
}

// An image on the buffer's GPU-side bytes, or null when the device cannot take them as they are.
std::unique_ptr<VulkanImage> importBuffer(
    VulkanRendererInternal& renderer, MTL::Buffer& buffer, const UploadUtils::UploadShape& shape)
{
    const HostImportSupport& host = renderer.hostImport();
    const VulkanContext& context = renderer.context();
    std::uint8_t* bytes = buffer.gpuContents();
    const std::uint64_t length = buffer.length();
    // Host imports need both address and size on the device's alignment: with an alignment of
    // 16384, a length of 20000 leaves 3616 over and is refused. The available flag is tested first
    // because the alignment is 0 by default, and a remainder by 0 is undefined.
    if (!host.available || reinterpret_cast<std::uintptr_t>(bytes) % host.alignment != 0
        || length % host.alignment != 0) {
        return nullptr;
    }
    if (!formatTakesHostMemory(context.physicalDevice, shape.format)) {
        return nullptr;
    }
    const VkDevice device = context.deviceHandle();
    VkMemoryHostPointerPropertiesEXT pointer{};
    pointer.sType = VK_STRUCTURE_TYPE_MEMORY_HOST_POINTER_PROPERTIES_EXT;
    // The mask has one bit for each memory type that can take this pointer; no bits means no
    // import.
    if (host.getProperties(device, kHostMemory, bytes, &pointer) != VK_SUCCESS || pointer.memoryTypeBits == 0) {
        return nullptr;
    }
    VkExternalMemoryImageCreateInfo external{};
    external.sType = VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO;
    external.handleTypes = kHostMemory;
    const ProbedLayout probed = probeLayout(device, shape, &external);
    // The bytes stay where they are, so the driver's layout has to match the buffer's. If the rows
    // are 4000 bytes apart and the driver wants 4096, each row would start 96 bytes further off
    // than the last, so the import is refused. The image must also fit in the buffer and share a
    // memory type with the pointer.
    if (probed.layout.offset != 0 || probed.layout.rowPitch != shape.rowPitch || probed.requirements.size > length
        || (probed.requirements.memoryTypeBits & pointer.memoryTypeBits) == 0
        || reinterpret_cast<std::uintptr_t>(bytes) % probed.requirements.alignment != 0) {
        return nullptr;
    }
    VkImportMemoryHostPointerInfoEXT import{};
    import.sType = VK_STRUCTURE_TYPE_IMPORT_MEMORY_HOST_POINTER_INFO_EXT;
    import.handleType = kHostMemory;
    import.pHostPointer = bytes;
    // The record only points at the two local structures, so they must stay alive until the image
    // has been constructed.
    VulkanImageImport record;
    record.imageNext = &external;
    record.allocateNext = &import;
    record.release = std::make_unique<VulkanImageDeleteExtMetal>(&buffer);
    record.memoryTypeBits = pointer.memoryTypeBits;
    record.dedicated = false;
    record.sharesSourceMemory = true;
    // The full buffer length goes in, not the probed size: the length was checked against the host
    // alignment, the probed size was not.
    return std::make_unique<VulkanImage>(context, shape.width, shape.height, shape.format, shape.monochrome ? 1u : 0u,
        VK_IMAGE_TILING_LINEAR, kImportedInitialLayout, UploadUtils::kFrameImageUsage, length, &record,
        false);
}

} // namespace

VulkanRendererMetal::VulkanRendererMetal(bool shared)
    : VulkanRendererBase(shared)
{
}

// Returns a null pointer whatever the flag says.
std::shared_ptr<PitchedMemoryProvider> VulkanRendererMetal::memoryProvider(bool)
{
    return {};
}

void VulkanRendererMetal::upload(
    const void* source, std::uint32_t width, std::uint32_t height, std::uint32_t rowPitch, bool monochrome)
{
    VulkanRendererInternal& renderer = implementation();
    std::lock_guard device(renderer.deviceMutex());
    // Comes before the context is read below, since making the device again replaces the objects
    // it refers to.
    renderer.remakeIfLost();
    if (!renderer.isInitialised()) {
        return;
    }
    const UploadUtils::UploadShape shape
        = UploadUtils::checkUpload(renderer.context(), source, width, height, rowPitch, monochrome);
    // The caller hands its buffer over as an untyped source; the cache keeps a reference to it.
    auto* buffer = const_cast<MTL::Buffer*>(static_cast<const MTL::Buffer*>(source));
    // Checked before the cleared flag changes and before any image is made.
    if (buffer->gpuContents() == nullptr || buffer->length() < shape.sourceBytes()) {
        fail(ResultCode::INVALID_ARGUMENT, "Metal buffer is smaller than the image.", false);
    }
    renderer.clearClearedFlag();
    // The function captures locals by reference, so it may be called only while this upload is
    // running.
    UploadUtils::show(renderer, buffer, shape, buffer->gpuContents(), [&] {
        std::unique_ptr<VulkanImage> imported = importBuffer(renderer, *buffer, shape);
        if (imported) {
            return imported;
        }
        // This path gets a release object for the buffer as well, just as the imported image does.
        VulkanImageImport keep;
        keep.release = std::make_unique<VulkanImageDeleteExtMetal>(buffer);
        return UploadUtils::createHostImage(renderer.context(), shape, &keep);
    });
}

} // namespace UlvoVulkanLib::Renderer
