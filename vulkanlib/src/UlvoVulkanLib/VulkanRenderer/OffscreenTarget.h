#pragma once

#include "VulkanImage/VulkanImage.h"
#include "VulkanRenderer/RenderTarget.h"
#include "utils/BufferUtils.h"

#include <memory>
#include <vector>

namespace UlvoVulkanLib::Renderer {

// One optimal B8G8R8A8_UNORM attachment of the drawable's size in pixels. Acquire signals the semaphore at
// once; present copies the image into host memory in a submission of its own, whose fence pixels() and
// the next copy wait for.
class OffscreenTarget : public RenderTarget {
public:
    OffscreenTarget() = default;
    ~OffscreenTarget() override;

    VkSurfaceKHR surface() const override { return VK_NULL_HANDLE; }
    void attach(const VulkanContext& context) override;
    VkExtent2D availableExtent(const VulkanContext& context, std::uint32_t width, std::uint32_t height) override;
    void create(const VulkanContext& context, std::uint32_t width, std::uint32_t height) override;
    bool exists() const override { return mImage != nullptr; }
    VkFormat format() const override { return VK_FORMAT_B8G8R8A8_UNORM; }
    VkExtent2D extent() const override { return mExtent; }
    VkImageLayout finalLayout() const override { return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL; }
    std::span<const VkImageView> views() const override { return mViews; }
    VkResult acquire(const VulkanContext& context, VkSemaphore signal, std::uint32_t& index) override;
    VkResult present(const VulkanContext& context, VkSemaphore wait, std::uint32_t index) override;
    void destroyRetired(VkDevice) override {}
    void destroy(VkDevice device) override;

    // The last presented frame, B, G, R, A per pixel, rows packed; empty before the first present.
    std::vector<std::uint8_t> pixels();
    std::uint64_t presentCount() const { return mPresents; }

private:
    void waitForCopy();

    DeviceHolder mDevice;
    std::unique_ptr<VulkanImage> mImage;
    std::vector<VkImageView> mViews;
    VkExtent2D mExtent{0, 0};
    Buffer mHost;
    void* mMapped = nullptr;
    VkCommandPool mPool = VK_NULL_HANDLE;
    VkCommandBuffer mCopy = VK_NULL_HANDLE; // recorded once per extent
    VkFence mCopied = VK_NULL_HANDLE; // signalled when the last copy is done
    bool mHasFrame = false;
    std::uint64_t mPresents = 0;
};

} // namespace UlvoVulkanLib::Renderer
