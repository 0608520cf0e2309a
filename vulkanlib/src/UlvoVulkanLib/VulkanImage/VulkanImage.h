#pragma once

#include "VulkanImage/VulkanImageDeleteExtBase.h"
#include "utils/VulkanContext.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>

namespace UlvoVulkanLib {

// What an imported image adds to its creation: chains for the image and the allocation, and the object that
// keeps the imported memory's owner alive until the image goes. Host-pointer imports allow only the memory types
// in memoryTypeBits and must not be dedicated allocations.
struct VulkanImageImport {
    const void* imageNext = nullptr;
    const void* allocateNext = nullptr;
    std::unique_ptr<VulkanImageDeleteExtBase> release;
    std::uint32_t memoryTypeBits = ~0u;
    bool dedicated = true;
    // The image's memory is the source's own memory (nothing to copy per upload).
    bool sharesSourceMemory = false;
};

// One 2D image with its dedicated memory and its view. Holds a reference to the device, so the device outlives
// it. Complete after construction: a failed construction throws and leaves nothing behind. One owner.
class VulkanImage {
public:
    // allocationSize 0 uses the size the image requires. Host images (deviceLocal false) get host-visible,
    // host-coherent memory. Throws INVALID_ARGUMENT "VulkanImage: null device detected" without a logical device.
    VulkanImage(const VulkanContext& context, std::uint64_t width, std::uint64_t height, VkFormat format,
        std::uint32_t singleChannel, VkImageTiling tiling, VkImageLayout initialLayout, VkImageUsageFlags usage,
        VkDeviceSize allocationSize = 0, VulkanImageImport* import = nullptr, bool deviceLocal = false);
    ~VulkanImage();
    VulkanImage(const VulkanImage&) = delete;

    // The create info the constructor uses, for probing a layout before anything is allocated.
    static VkImageCreateInfo createInfo(std::uint64_t width, std::uint64_t height, VkFormat format,
        VkImageTiling tiling, VkImageLayout initialLayout, VkImageUsageFlags usage, const void* next);
    VulkanImage& operator=(const VulkanImage&) = delete;

    // The row pitch of mip level 0, layer 0; the layout is read once and cached.
    VkDeviceSize rowPitch();
    // A POSIX descriptor for the image memory; throws UNKNOWN_ERROR when the device lacks vkGetMemoryFdKHR.
    int exportMemoryFd();

    VkImage image() const { return mImage; }
    VkImageView view() const { return mView; }
    VkDeviceMemory memory() const { return mMemory; }
    VkDevice device() const { return mDevice ? *mDevice : VK_NULL_HANDLE; }
    std::uint64_t width() const { return mWidth; }
    std::uint64_t height() const { return mHeight; }
    VkDeviceSize memorySize() const { return mMemorySize; }
    VkDeviceSize memoryAlignment() const { return mMemoryAlignment; }
    VkDeviceSize cachedRowPitch() const { return mRowPitch; }
    VkFormat format() const { return mFormat; }
    std::uint32_t singleChannel() const { return mSingleChannel; }
    int exportedFd() const { return mExportedFd; }
    bool sharesSourceMemory() const { return mSharesSourceMemory; }

    // The renderer's record of the layout the image is in.
    VkImageLayout currentLayout;

private:
    void createImage(VkImageTiling tiling, VkImageUsageFlags usage, VulkanImageImport* import);
    void allocateMemory(VkDeviceSize allocationSize, bool deviceLocal, const VulkanImageImport* import);
    void createImageView();
    void destroy();

    VkImage mImage = VK_NULL_HANDLE;
    VkImageView mView = VK_NULL_HANDLE;
    VkDeviceMemory mMemory = VK_NULL_HANDLE;
    VkPhysicalDevice mPhysicalDevice;
    DeviceHolder mDevice;
    std::uint64_t mWidth;
    std::uint64_t mHeight;
    VkDeviceSize mMemorySize = 0;
    VkDeviceSize mMemoryAlignment = 0;
    VkDeviceSize mRowPitch = 0;
    VkFormat mFormat;
    std::uint32_t mSingleChannel;
    int mExportedFd = 0;
    bool mSharesSourceMemory = false;
    VkExternalMemoryHandleTypeFlagBits mHandleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    std::unique_ptr<VulkanImageDeleteExtBase> mRelease;
};

} // namespace UlvoVulkanLib
