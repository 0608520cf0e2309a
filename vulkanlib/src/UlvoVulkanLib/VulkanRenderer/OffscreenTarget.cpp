/*
 * Renders into one image and makes each presented frame readable by the CPU. create() builds the
 * image, a host buffer that stays mapped, and a copy command buffer recorded once; each present()
 * submits that same command buffer, and pixels() reads the mapped memory. The fence ties them
 * together: present() waits on it before submitting the copy again, and pixels() waits on it
 * before reading. attach() or create() stores the device holder, which destroy() empties after
 * freeing everything.
 */
#include "VulkanRenderer/OffscreenTarget.h"

#include "Config/VkCheck.h"
#include "utils/SyncUtils.h"

#include <cstring>

namespace UlvoVulkanLib::Renderer {

OffscreenTarget::~OffscreenTarget()
{
    if (mDevice && *mDevice != VK_NULL_HANDLE) {
        destroy(*mDevice);
    }
}

void OffscreenTarget::attach(const VulkanContext& context)
{
    if (mDevice && *mDevice != VK_NULL_HANDLE) {
        destroy(*mDevice);
    }
    mDevice = context.device;
}

VkExtent2D OffscreenTarget::availableExtent(const VulkanContext&, std::uint32_t width, std::uint32_t height)
{
    return {width, height};
}

void OffscreenTarget::create(const VulkanContext& context, std::uint32_t width, std::uint32_t height)
{
    const VkDevice device = context.deviceHandle();
    // destroy() also empties the device holder, so mDevice has to be set again after this call,
    // not before it.
    destroy(device);
    mDevice = context.device;
    mImage = std::make_unique<VulkanImage>(context, width, height, VK_FORMAT_B8G8R8A8_UNORM, 0,
        VK_IMAGE_TILING_OPTIMAL, VK_IMAGE_LAYOUT_UNDEFINED,
        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, 0, nullptr, true);
    mViews = {mImage->view()};
    mExtent = {width, height};
    // Widened before multiplying so that large extents do not wrap at 32 bits; 1920 x 1080 gives
    // 8294400 bytes.
    const VkDeviceSize bytes = VkDeviceSize{width} * height * 4;
    BufferUtils::createBuffer(context, mHost, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, VK_SHARING_MODE_EXCLUSIVE);
    vkCheck(vkMapMemory(device, mHost.memory, 0, VK_WHOLE_SIZE, 0, &mMapped));

    BufferUtils::createCommandPools(device, context.graphicsFamily, 0, &mPool, 1);
    BufferUtils::allocateCommandBuffers(device, &mPool, VK_COMMAND_BUFFER_LEVEL_PRIMARY, 1, &mCopy, 1);
    VkCommandBufferBeginInfo begin{};
    // No one-time flag is given, since the same recording is submitted again for each frame.
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    vkCheck(vkBeginCommandBuffer(mCopy, &begin));
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {width, height, 1};
    // The source layout must match finalLayout(), as nothing here transitions the image. The zero
    // row length in the region packs the rows, which pixels() relies on.
    vkCmdCopyImageToBuffer(mCopy, mImage->image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, mHost.buffer, 1, &region);
    VkBufferMemoryBarrier toHost{};
    toHost.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
    toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    toHost.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toHost.buffer = mHost.buffer;
    toHost.size = VK_WHOLE_SIZE;
    // Makes the copy's writes available to host reads. The fence alone tells that the copy has
    // ended, and coherent memory does not replace this barrier.
    vkCmdPipelineBarrier(
        mCopy, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &toHost, 0, nullptr);
    vkCheck(vkEndCommandBuffer(mCopy));
    SyncUtils::createFences(device, &mCopied, 1);
    mHasFrame = false;
}

void OffscreenTarget::waitForCopy()
{
    if (mCopied != VK_NULL_HANDLE) {
        vkCheck(vkWaitForFences(*mDevice, 1, &mCopied, VK_TRUE, kFrameWaitNs));
    }
}

VkResult OffscreenTarget::acquire(const VulkanContext& context, VkSemaphore signal, std::uint32_t& index)
{
    // There is a single image, free at once, so an empty submission only signals the semaphore the
    // frame will wait for.
    index = 0;
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &signal;
    return vkQueueSubmit(context.graphicsQueue, 1, &submit, VK_NULL_HANDLE);
}

VkResult OffscreenTarget::present(const VulkanContext& context, VkSemaphore wait, std::uint32_t)
{
    const VkPipelineStageFlags stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &wait;
    submit.pWaitDstStageMask = &stage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &mCopy;
    // The command buffer may not be submitted again while pending, and the fence may not be reset
    // while a submission uses it.
    waitForCopy();
    vkCheck(vkResetFences(context.deviceHandle(), 1, &mCopied));
    const VkResult result = vkQueueSubmit(context.graphicsQueue, 1, &submit, mCopied);
    if (result != VK_SUCCESS) {
        // A signalled fence again, as the failed submit left it unsignalled.
        SyncUtils::destroyFences(context.deviceHandle(), &mCopied, 1);
        SyncUtils::createFences(context.deviceHandle(), &mCopied, 1);
    }
    if (result == VK_SUCCESS) {
        mHasFrame = true;
        ++mPresents;
    }
    return result;
}

void OffscreenTarget::destroy(VkDevice device)
{
    // A pending copy still uses the pool, the buffer and the image freed below.
    if (mCopied != VK_NULL_HANDLE) {
        vkWaitForFences(device, 1, &mCopied, VK_TRUE, kFrameWaitNs);
    }
    SyncUtils::destroyFences(device, &mCopied, 1);
    // Destroying the pool frees the command buffer too, so its handle is only cleared.
    BufferUtils::destroyCommandPools(device, &mPool, 1);
    mCopy = VK_NULL_HANDLE;
    if (mMapped != nullptr) {
        vkUnmapMemory(device, mHost.memory);
        mMapped = nullptr;
    }
    BufferUtils::destroyBuffer(device, mHost);
    mViews.clear();
    mImage.reset();
    mExtent = {0, 0};
    mHasFrame = false;
    mDevice.reset();
}

std::vector<std::uint8_t> OffscreenTarget::pixels()
{
    if (!mHasFrame || mMapped == nullptr) {
        return {};
    }
    // Without this wait the memory could hold a half-copied frame.
    waitForCopy();
    const std::size_t bytes = std::size_t{mExtent.width} * mExtent.height * 4;
    std::vector<std::uint8_t> out(bytes);
    std::memcpy(out.data(), mMapped, bytes);
    return out;
}

} // namespace UlvoVulkanLib::Renderer
