/*
 * Runs the image and buffer helpers against a real device and checks sizes, contents, ownership
 * and cleanup. Contexts and images share the device through a shared pointer, so it goes away when
 * the last holder lets go. Several tests depend on that moment: validation reports objects still
 * alive when the device is destroyed, so resetting the context at the end is itself a check.
 * Messages are collected in the fixture's log and fetched with takeLog.
 */
#include "UlvoVulkanLib/Config/ErrorValue.h"
#include "VulkanImage/VulkanImage.h"
#include "support/LavapipeTest.h"
#include "utils/BufferUtils.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

using namespace UlvoVulkanLib;
using UlvoVulkanLibTest::LavapipeTest;
using UlvoVulkanLibTest::LogEntry;

namespace {

class ImageBufferTest : public LavapipeTest { };

// Makes a linear image of one 16-bit channel, two bytes per texel. Linear tiling gives it a row
// layout that can be queried, and the preinitialized layout lets the host write texels before the
// first use. With an allocationSize of zero, no size is imposed on the allocation.
std::unique_ptr<VulkanImage> hostImage(
    const VulkanContext& context, std::uint64_t width, std::uint64_t height, VkDeviceSize allocationSize = 0)
{
    return std::make_unique<VulkanImage>(context, width, height, VK_FORMAT_R16_UNORM, 1, VK_IMAGE_TILING_LINEAR,
        VK_IMAGE_LAYOUT_PREINITIALIZED, VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, allocationSize);
}

TEST_F(ImageBufferTest, ImageWithoutDeviceIsRefused)
{
    // A default context holds no device. The constructor must notice this before any Vulkan call,
    // and it does so without logging.
    VulkanContext context;
    try {
        hostImage(context, 16, 16);
        FAIL() << "no throw";
    } catch (const ErrorValue& error) {
        EXPECT_EQ(error.code(), ResultCode::INVALID_ARGUMENT);
        EXPECT_EQ(error.message(), "VulkanImage: null device detected");
    }
    EXPECT_TRUE(takeLog().empty());
}

TEST_F(ImageBufferTest, RowPitchIsReadOnceAndHostMemoryIsMapped)
{
    auto context = makeDeviceContext();
    auto image = hostImage(*context, 33, 7);
    EXPECT_EQ(image->currentLayout, VK_IMAGE_LAYOUT_PREINITIALIZED);
    // Zero means not read yet. The first rowPitch() call queries the driver and fills the cache;
    // cachedRowPitch() itself never triggers the query.
    EXPECT_EQ(image->cachedRowPitch(), 0u);
    const VkImageSubresource subresource{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
    VkSubresourceLayout layout{};
    vkGetImageSubresourceLayout(context->deviceHandle(), image->image(), &subresource, &layout);
    EXPECT_EQ(image->rowPitch(), layout.rowPitch);
    EXPECT_EQ(image->cachedRowPitch(), layout.rowPitch);
    EXPECT_EQ(image->rowPitch(), layout.rowPitch);
    // 33 texels of two bytes need 66 bytes; the driver may pad each row beyond that, so only the
    // lower bound is fixed.
    EXPECT_GE(layout.rowPitch, 66u);
    EXPECT_GE(image->memorySize(), layout.rowPitch * 7);
    EXPECT_NE(image->view(), VK_NULL_HANDLE);

    void* mapped = nullptr;
    ASSERT_EQ(vkMapMemory(context->deviceHandle(), image->memory(), 0, VK_WHOLE_SIZE, 0, &mapped), VK_SUCCESS);
    // Writing the full reported size shows that the memory is host-visible and at least that
    // large, not merely mappable at its start.
    std::memset(mapped, 0x5A, static_cast<std::size_t>(image->memorySize()));
    vkUnmapMemory(context->deviceHandle(), image->memory());
}

TEST_F(ImageBufferTest, AGivenAllocationSizeIsUsed)
{
    auto context = makeDeviceContext();
    auto image = hostImage(*context, 8, 8, 1 << 20);
    void* mapped = nullptr;
    // The whole megabyte is mappable, beyond the image's own requirement; a dedicated allocation must have
    // exactly the required size, so this one is not dedicated (validation would report it).
    ASSERT_EQ(vkMapMemory(context->deviceHandle(), image->memory(), (1 << 20) - 16, 16, 0, &mapped), VK_SUCCESS);
    vkUnmapMemory(context->deviceHandle(), image->memory());
    // memorySize() stays below the given allocation size, so it must not be used as the size of
    // the allocation.
    EXPECT_LT(image->memorySize(), VkDeviceSize(1 << 20));
}

TEST_F(ImageBufferTest, AFailedConstructionLeavesNothingBehind)
{
    auto context = makeDeviceContext();
    // A weak pointer observes the shared device without keeping it alive, so the counts below
    // reflect the real owners.
    const std::weak_ptr<VkDevice> device = context->device;
    try {
        // The cast comes first because shifting a plain int by 50 bits is undefined; the result is
        // 1 PiB.
        hostImage(*context, 8, 8, VkDeviceSize(1) << 50); // far beyond any heap
        FAIL() << "no throw";
    } catch (const ErrorValue& error) {
        EXPECT_EQ(error.code(), ResultCode::UNKNOWN_ERROR);
        EXPECT_EQ(error.message(), "VK_ERROR_OUT_OF_DEVICE_MEMORY");
    }
    takeLog(); // the refusal, and validation's note on the size
    // One owner is left, the context. The failed constructor must have given up its own share of
    // the device, or the reset below could not destroy it.
    EXPECT_EQ(device.use_count(), 1);
    // The image made before the failed allocation is gone: validation reports leftovers when the device goes.
    context.reset();
    EXPECT_TRUE(device.expired());
}

TEST_F(ImageBufferTest, TheDeviceOutlivesItsImages)
{
    auto context = makeDeviceContext();
    auto image = hostImage(*context, 4, 4);
    const std::weak_ptr<VkDevice> device = context->device;
    // The image holds its own share of the device, so it stays usable after its context is gone.
    // The device expires when the image releases that share.
    context.reset();
    EXPECT_FALSE(device.expired());
    EXPECT_NE(image->device(), VK_NULL_HANDLE);
    image.reset();
    EXPECT_TRUE(device.expired());
}

TEST_F(ImageBufferTest, ExportWithoutTheFunctionThrows)
{
    VulkanContext context;
    auto made = makeDeviceContext();
    context.physicalDevice = made->physicalDevice;
    // A device with no extensions: vkGetMemoryFdKHR is not there.
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue{};
    queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue.queueFamilyIndex = made->graphicsFamily;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    VkDeviceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue;
    // The holder comes first because vkCreateDevice writes the new handle into it. Images made
    // from this context then share that holder.
    context.device = makeDeviceHolder();
    ASSERT_EQ(vkCreateDevice(context.physicalDevice, &info, nullptr, context.device.get()), VK_SUCCESS);
    auto image = hostImage(context, 4, 4);
    try {
        image->exportMemoryFd();
        FAIL() << "no throw";
    } catch (const ErrorValue& error) {
        EXPECT_EQ(error.code(), ResultCode::UNKNOWN_ERROR);
    }
    // Zero stands for no exported descriptor, and the failed call must leave it that way.
    EXPECT_EQ(image->exportedFd(), 0);
    takeLog();
}

TEST_F(ImageBufferTest, NoFittingMemoryTypeThrowsBeforeAllocating)
{
    auto context = makeDeviceContext();
    Buffer buffer;
    try {
        // Lazily allocated memory is never host-visible.
        BufferUtils::createBuffer(*context, buffer, 256, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT, VK_SHARING_MODE_EXCLUSIVE);
        FAIL() << "no throw";
    } catch (const ErrorValue& error) {
        EXPECT_EQ(error.code(), ResultCode::UNKNOWN_ERROR);
        EXPECT_EQ(error.message(), "No suitable memory type found.");
    }
    EXPECT_EQ(buffer.buffer, VK_NULL_HANDLE);
    std::vector<std::string> errors;
    for (const LogEntry& entry : takeLog()) {
        // Other levels are skipped, because the test fixes the errors alone and not what else may
        // be logged.
        if (entry.level == LogLevel::Error) {
            errors.push_back(entry.message);
        }
    }
    EXPECT_EQ(errors, std::vector<std::string>{"[UlvoVulkanLib] No suitable memory type found."});
    // The buffer made before the refusal is gone: the device's destruction below reports no leftover.
    context.reset();
}

TEST_F(ImageBufferTest, UploadCopiesAndLeavesNoStagingObjects)
{
    auto context = makeDeviceContext();
    Buffer target;
    // The buffer needs both transfer usages: destination for the upload and source for the read
    // back. Its memory is device-local and need not be mappable, which is why the data is later
    // copied to a second buffer.
    BufferUtils::createBuffer(*context, target, 64, VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
        VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, VK_SHARING_MODE_EXCLUSIVE);
    std::array<std::uint8_t, 64> bytes{};
    // The bytes run from 1 to 64, so none is zero and a buffer that was never written cannot pass
    // as a correct copy if its memory happens to be cleared.
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
    BufferUtils::uploadToBuffer(*context, target, bytes.data(), bytes.size());

    // Read back through a host-visible buffer.
    const VkDevice device = context->deviceHandle();
    Buffer readback;
    // Coherent memory makes a call to vkInvalidateMappedMemoryRanges unnecessary before the host
    // reads the copy.
    BufferUtils::createBuffer(*context, readback, 64, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, VK_SHARING_MODE_EXCLUSIVE);
    VkCommandPool pool = VK_NULL_HANDLE;
    BufferUtils::createCommandPools(device, context->graphicsFamily, 0, &pool, 1);
    VkCommandBuffer commands = VK_NULL_HANDLE;
    BufferUtils::allocateCommandBuffers(device, &pool, VK_COMMAND_BUFFER_LEVEL_PRIMARY, 1, &commands, 1);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    ASSERT_EQ(vkBeginCommandBuffer(commands, &begin), VK_SUCCESS);
    const VkBufferCopy region{0, 0, 64};
    vkCmdCopyBuffer(commands, target.buffer, readback.buffer, 1, &region);
    ASSERT_EQ(vkEndCommandBuffer(commands), VK_SUCCESS);
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    ASSERT_EQ(vkQueueSubmit(context->graphicsQueue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
    // The submission has no fence, so waiting for the queue is what ensures that the copy has
    // finished before the memory is read and the pool destroyed.
    ASSERT_EQ(vkQueueWaitIdle(context->graphicsQueue), VK_SUCCESS);
    void* mapped = nullptr;
    ASSERT_EQ(vkMapMemory(device, readback.memory, 0, 64, 0, &mapped), VK_SUCCESS);
    EXPECT_EQ(std::memcmp(mapped, bytes.data(), 64), 0);
    vkUnmapMemory(device, readback.memory);

    // Destroying the pool also frees the command buffer allocated from it, so there is no separate
    // call for that.
    BufferUtils::destroyCommandPools(device, &pool, 1);
    EXPECT_EQ(pool, VK_NULL_HANDLE);
    BufferUtils::destroyBuffer(device, readback);
    BufferUtils::destroyBuffer(device, target);
    // The first call sets the handles to null, and Vulkan's destroy and free functions ignore null
    // handles.
    BufferUtils::destroyBuffer(device, target); // twice is harmless
    EXPECT_EQ(target.memory, VK_NULL_HANDLE);
    // Validation reports any object still alive when the device goes.
    context.reset();
}

TEST_F(ImageBufferTest, SamplerIsMadeAndNulled)
{
    auto context = makeDeviceContext();
    VkSampler sampler = VK_NULL_HANDLE;
    BufferUtils::createSampler(context->deviceHandle(), sampler);
    EXPECT_NE(sampler, VK_NULL_HANDLE);
    BufferUtils::destroySampler(context->deviceHandle(), sampler);
    // The function takes the handle by reference and clears it, so the caller is not left with a
    // stale sampler.
    EXPECT_EQ(sampler, VK_NULL_HANDLE);
}

} // namespace
