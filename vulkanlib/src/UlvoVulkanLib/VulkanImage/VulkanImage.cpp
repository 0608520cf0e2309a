/*
 * Builds a 2D image in steps that each need the one before: the image, memory that meets its
 * requirements, then the view. An import extends the creation chains, narrows the memory types and
 * hands over the object that keeps the source memory alive. Failures are thrown, and destroy()
 * gives back whatever exists, after a failed construction as well as at the end of the object's
 * life.
 */
#include "VulkanImage/VulkanImage.h"

#include "Config/VkCheck.h"
#include "utils/BufferUtils.h"

#include <limits>

namespace UlvoVulkanLib {

VulkanImage::VulkanImage(const VulkanContext& context, std::uint64_t width, std::uint64_t height, VkFormat format,
    std::uint32_t singleChannel, VkImageTiling tiling, VkImageLayout initialLayout, VkImageUsageFlags usage,
    VkDeviceSize allocationSize, VulkanImageImport* import, bool deviceLocal)
    : currentLayout(initialLayout)
    , mPhysicalDevice(context.physicalDevice)
    , mDevice(context.device)
    , mWidth(width)
    , mHeight(height)
    , mFormat(format)
    , mSingleChannel(singleChannel)
{
    if (!mDevice || *mDevice == VK_NULL_HANDLE) {
        mDevice.reset();
        fail(ResultCode::INVALID_ARGUMENT, "VulkanImage: null device detected", false);
    }
    // The destructor does not run for a constructor that throws, so destroy() must give back the
    // handles made so far.
    try {
        createImage(tiling, usage, import);
        allocateMemory(allocationSize, deviceLocal, import);
        createImageView();
    } catch (...) {
        destroy();
        throw;
    }
}

VulkanImage::~VulkanImage()
{
    destroy();
}

VkImageCreateInfo VulkanImage::createInfo(std::uint64_t width, std::uint64_t height, VkFormat format,
    VkImageTiling tiling, VkImageLayout initialLayout, VkImageUsageFlags usage, const void* next)
{
    // Vulkan extents are 32-bit; a larger request is refused by the implementation's own limits.
    constexpr std::uint64_t kMaxExtent = std::numeric_limits<std::uint32_t>::max();
    // Tested before the casts to 32 bits: a width of 4294967312 would otherwise wrap to 16 and
    // give a small image without an error.
    if (width > kMaxExtent || height > kMaxExtent) {
        fail(ResultCode::INVALID_ARGUMENT, "VulkanImage: size beyond 32 bits", false);
    }
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.pNext = next;
    info.flags = VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = tiling;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = initialLayout;
    return info;
}

void VulkanImage::createImage(VkImageTiling tiling, VkImageUsageFlags usage, VulkanImageImport* import)
{
    // Taken over before vkCreateImage, so destroy() also drops the source's keeper if creation
    // fails. The caller's import no longer owns it from here on.
    mRelease = import != nullptr ? std::move(import->release) : nullptr;
    mSharesSourceMemory = import != nullptr && import->sharesSourceMemory;
    const VkDevice device = *mDevice;
    if (mImage != VK_NULL_HANDLE) {
        vkDestroyImage(device, mImage, nullptr);
        mImage = VK_NULL_HANDLE;
    }
    const VkImageCreateInfo info = createInfo(
        mWidth, mHeight, mFormat, tiling, currentLayout, usage, import != nullptr ? import->imageNext : nullptr);
    vkCheck(vkCreateImage(device, &info, nullptr, &mImage));
}

void VulkanImage::allocateMemory(VkDeviceSize allocationSize, bool deviceLocal, const VulkanImageImport* import)
{
    const VkDevice device = *mDevice;
    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(device, mImage, &requirements);
    const VkMemoryPropertyFlags properties = deviceLocal
        ? VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT
        : VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    // The type must suit both image and import: image bits 0b1110 and import bits 0b0011 leave
    // 0b0010. Without an import the mask is all ones.
    const std::uint32_t typeBits = requirements.memoryTypeBits & (import != nullptr ? import->memoryTypeBits : ~0u);
    const std::uint32_t type = BufferUtils::findMemoryType(mPhysicalDevice, typeBits, properties);
    if (type == kNoMemoryType) {
        fail(ResultCode::UNKNOWN_ERROR, "No suitable memory type found.", true);
    }
    const bool mayDedicate = import == nullptr || import->dedicated;
    VkMemoryDedicatedAllocateInfo dedicated{};
    dedicated.sType = VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO;
    dedicated.pNext = import != nullptr ? import->allocateNext : nullptr;
    dedicated.image = mImage;
    VkMemoryAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    // With requirements.size 8192, an allocationSize of 0 or 8192 gives a dedicated allocation
    // where allowed, while 12288 gives a plain one of 12288 bytes.
    allocate.allocationSize = allocationSize != 0 ? allocationSize : requirements.size;
    // A dedicated allocation must have exactly the image's size; any other size is a plain allocation.
    allocate.pNext = mayDedicate && allocate.allocationSize == requirements.size ? static_cast<const void*>(&dedicated)
                                                                                  : dedicated.pNext;
    allocate.memoryTypeIndex = type;
    vkCheck(vkAllocateMemory(device, &allocate, nullptr, &mMemory));
    vkCheck(vkBindImageMemory(device, mImage, mMemory, 0));
    mMemorySize = requirements.size;
    mMemoryAlignment = requirements.alignment;
}

// Must follow the bind in allocateMemory: Vulkan wants the image bound to memory before a view of
// it is made.
void VulkanImage::createImageView()
{
    VkImageViewCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    info.image = mImage;
    info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    info.format = mFormat;
    info.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
        VK_COMPONENT_SWIZZLE_IDENTITY};
    info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCheck(vkCreateImageView(*mDevice, &info, nullptr, &mView));
}

// Runs in reverse of creation: view, image, memory. mRelease comes after vkFreeMemory because
// imported memory may belong to the source it keeps, and the device reference goes last because
// the calls above need it. Null handles are skipped, so a partly built image can pass through. The
// device must have finished with the image.
void VulkanImage::destroy()
{
    if (mDevice) {
        const VkDevice device = *mDevice;
        if (mView != VK_NULL_HANDLE) {
            vkDestroyImageView(device, mView, nullptr);
            mView = VK_NULL_HANDLE;
        }
        if (mImage != VK_NULL_HANDLE) {
            vkDestroyImage(device, mImage, nullptr);
            mImage = VK_NULL_HANDLE;
        }
        if (mMemory != VK_NULL_HANDLE) {
            vkFreeMemory(device, mMemory, nullptr);
            mMemory = VK_NULL_HANDLE;
        }
    }
    mRelease.reset();
    mDevice.reset();
}

// A cached 0 means not read yet. The query is meant for linear images, so do not ask it of an
// optimally tiled one.
VkDeviceSize VulkanImage::rowPitch()
{
    if (mRowPitch == 0) {
        const VkImageSubresource subresource{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
        VkSubresourceLayout layout{};
        vkGetImageSubresourceLayout(*mDevice, mImage, &subresource, &layout);
        mRowPitch = layout.rowPitch;
    }
    return mRowPitch;
}

// Each successful call yields a new descriptor that the caller owns and must close; destroy() does
// not, and mExportedFd records only the latest.
int VulkanImage::exportMemoryFd()
{
    auto getMemoryFd = reinterpret_cast<PFN_vkGetMemoryFdKHR>(vkGetDeviceProcAddr(*mDevice, "vkGetMemoryFdKHR"));
    if (getMemoryFd == nullptr) {
        fail(ResultCode::UNKNOWN_ERROR, "vkGetMemoryFdKHR not available", true);
    }
    VkMemoryGetFdInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_MEMORY_GET_FD_INFO_KHR;
    info.memory = mMemory;
    info.handleType = mHandleType;
    vkCheck(getMemoryFd(*mDevice, &info, &mExportedFd));
    return mExportedFd;
}

} // namespace UlvoVulkanLib
