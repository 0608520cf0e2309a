/*
 * Wraps raw Vulkan calls so that a failed creation surfaces as an exception through vkCheck and
 * destroyed handles are cleared. The two searches come in pairs: one overload queries the device
 * and hands the answer to another that works on plain data. uploadToBuffer ties much of the rest
 * together, using createBuffer, a short-lived command pool and one command buffer, and releasing
 * them on both the normal and the failing path. Create functions write over the handle they are
 * given, so an old object has to be destroyed first.
 */
#include "utils/BufferUtils.h"

#include "Config/VkCheck.h"
#include "VulkanSwapchain/VulkanSwapchain.h"

#include <cstring>
#include <string>

namespace UlvoVulkanLib::BufferUtils {

// Stops at the first name without a match, so later missing layers are not logged. An empty
// request answers true.
bool checkValidationLayerSupport(std::span<const char* const> layers)
{
    std::uint32_t count = 0;
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> available(count);
    vkEnumerateInstanceLayerProperties(&count, available.data());
    // The second call may report fewer layers than the first; trimming drops the blank entries at
    // the end.
    available.resize(count);
    for (const char* name : layers) {
        bool found = false;
        for (const VkLayerProperties& layer : available) {
            if (std::strncmp(layer.layerName, name, VK_MAX_EXTENSION_NAME_SIZE) == 0) {
                found = true;
                break;
            }
        }
        if (!found) {
            logLine(LogLevel::Warning, std::string("Couldn't find Validation Layer ") + name);
            return false;
        }
    }
    return true;
}

// Both indices are overwritten as the walk goes on, until each has been found. If family 0 has
// graphics only and family 1 has graphics and present, the result is 1 and 1. If family 0 only
// presents and family 1 only has graphics, the result is graphics 1, present 0.
QueueFamilyIndices findQueueFamilies(
    std::span<const VkQueueFamilyProperties> families, std::span<const VkBool32> presents, bool needPresent)
{
    QueueFamilyIndices indices;
    for (std::uint32_t i = 0; i < families.size(); ++i) {
        if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0) {
            indices.graphicsFamily = i;
        }
        // A presents list shorter than families counts as "cannot present" for the rest instead of
        // being read past its end.
        if (needPresent && i < presents.size() && presents[i] == VK_TRUE) {
            indices.presentFamily = i;
        }
        if (indices.graphicsFamily && (indices.presentFamily || !needPresent)) {
            break;
        }
    }
    // Without a surface the graphics family fills both slots, so callers can read presentFamily
    // without a special case.
    if (!needPresent) {
        indices.presentFamily = indices.graphicsFamily;
    }
    if (!indices.graphicsFamily || !indices.presentFamily) {
        fail(ResultCode::UNKNOWN_ERROR, "No suitable queue families found.", false);
    }
    return indices;
}

// Gathers the two lists for the overload above. With a null surface no support query is made,
// since that call needs a real surface, and the presents list stays all VK_FALSE.
QueueFamilyIndices findQueueFamilies(VkPhysicalDevice device, VkSurfaceKHR surface)
{
    std::uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(device, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(device, &count, families.data());
    families.resize(count);
    std::vector<VkBool32> presents(count, VK_FALSE);
    if (surface != VK_NULL_HANDLE) {
        for (std::uint32_t i = 0; i < count; ++i) {
            vkGetPhysicalDeviceSurfaceSupportKHR(device, i, surface, &presents[i]);
        }
    }
    return findQueueFamilies(families, presents, surface != VK_NULL_HANDLE);
}

// Returns the first type that is allowed by typeBits and has at least the requested flags; extra
// flags are accepted. With typeBits 0b0110, type 1 device-local and type 2 host-visible and
// coherent, a request for host-visible and coherent skips type 0 (bit clear) and type 1 (flags
// missing) and returns 2.
std::uint32_t findMemoryType(
    const VkPhysicalDeviceMemoryProperties& memory, std::uint32_t typeBits, VkMemoryPropertyFlags properties)
{
    // The second bound keeps i below 32, so the array access and the shift of 1u both stay in
    // range.
    for (std::uint32_t i = 0; i < memory.memoryTypeCount && i < VK_MAX_MEMORY_TYPES; ++i) {
        if ((typeBits & (1u << i)) != 0 && (memory.memoryTypes[i].propertyFlags & properties) == properties) {
            return i;
        }
    }
    // An index is always below VK_MAX_MEMORY_TYPES, so this value cannot be mistaken for a real
    // one.
    return kNoMemoryType;
}

std::uint32_t findMemoryType(VkPhysicalDevice device, std::uint32_t typeBits, VkMemoryPropertyFlags properties)
{
    VkPhysicalDeviceMemoryProperties memory{};
    vkGetPhysicalDeviceMemoryProperties(device, &memory);
    return findMemoryType(memory, typeBits, properties);
}

// Builds everything in a local Buffer and assigns it to the caller's only at the end, so a failure
// leaves the caller's handles as they were. Handles already in buffer are overwritten, not
// released. Both pNext chains are optional and must stay valid during the call.
void createBuffer(const VulkanContext& context, Buffer& buffer, VkDeviceSize size, VkBufferUsageFlags usage,
    VkMemoryPropertyFlags properties, VkSharingMode sharing, const void* bufferNext, const void* allocateNext)
{
    const VkDevice device = context.deviceHandle();
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.pNext = bufferNext;
    info.size = size;
    info.usage = usage;
    info.sharingMode = sharing;
    Buffer made;
    try {
        vkCheck(vkCreateBuffer(device, &info, nullptr, &made.buffer));
        // The allowed memory types and the real allocation size are known only once the buffer
        // object exists, so it has to be created before its memory.
        VkMemoryRequirements requirements{};
        vkGetBufferMemoryRequirements(device, made.buffer, &requirements);
        const std::uint32_t type = findMemoryType(context.physicalDevice, requirements.memoryTypeBits, properties);
        if (type == kNoMemoryType) {
            fail(ResultCode::UNKNOWN_ERROR, "No suitable memory type found.", true);
        }
        VkMemoryAllocateInfo allocate{};
        allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        allocate.pNext = allocateNext;
        // The required size can be larger than the requested one because of alignment, so
        // info.size would not do here.
        allocate.allocationSize = requirements.size;
        allocate.memoryTypeIndex = type;
        vkCheck(vkAllocateMemory(device, &allocate, nullptr, &made.memory));
        vkCheck(vkBindBufferMemory(device, made.buffer, made.memory, 0));
    } catch (...) {
        // destroyBuffer skips null handles, so this works whichever step failed: only the buffer,
        // or the buffer and its memory, may exist by now.
        destroyBuffer(device, made);
        throw;
    }
    buffer = made;
}

// Destroys the buffer before freeing the memory bound to it. The GPU must be done with both. A
// second call does nothing, as the handles are null by then.
void destroyBuffer(VkDevice device, Buffer& buffer)
{
    if (buffer.buffer != VK_NULL_HANDLE) {
        vkDestroyBuffer(device, buffer.buffer, nullptr);
        buffer.buffer = VK_NULL_HANDLE;
    }
    if (buffer.memory != VK_NULL_HANDLE) {
        vkFreeMemory(device, buffer.memory, nullptr);
        buffer.memory = VK_NULL_HANDLE;
    }
}

// The destination must have been created with transfer-destination usage and hold at least size
// bytes. The size must not be zero, since Vulkan allows neither empty buffers nor empty copy
// regions. The data lands at offset 0.
void uploadToBuffer(const VulkanContext& context, Buffer& destination, const void* source, VkDeviceSize size)
{
    const VkDevice device = context.deviceHandle();
    Buffer staging;
    VkCommandPool pool = VK_NULL_HANDLE;
    try {
        // Coherent memory makes the memcpy visible to the device without an explicit flush;
        // another memory type would need vkFlushMappedMemoryRanges before the submit.
        createBuffer(context, staging, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, VK_SHARING_MODE_EXCLUSIVE);
        void* mapped = nullptr;
        vkCheck(vkMapMemory(device, staging.memory, 0, size, 0, &mapped));
        std::memcpy(mapped, source, static_cast<std::size_t>(size));
        vkUnmapMemory(device, staging.memory);

        createCommandPools(device, context.graphicsFamily, VK_COMMAND_POOL_CREATE_TRANSIENT_BIT, &pool, 1);
        VkCommandBuffer commands = VK_NULL_HANDLE;
        allocateCommandBuffers(device, &pool, VK_COMMAND_BUFFER_LEVEL_PRIMARY, 1, &commands, 1);
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkCheck(vkBeginCommandBuffer(commands, &begin));
        const VkBufferCopy region{0, 0, size};
        vkCmdCopyBuffer(commands, staging.buffer, destination.buffer, 1, &region);
        vkCheck(vkEndCommandBuffer(commands));
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands;
        // No fence is used; the wait on the next line covers this submit and any other work on the
        // graphics queue. Destroying the pool or staging buffer before it returns would pull them
        // from under a running copy.
        vkCheck(vkQueueSubmit(context.graphicsQueue, 1, &submit, VK_NULL_HANDLE));
        vkCheck(vkQueueWaitIdle(context.graphicsQueue));
    } catch (...) {
        // A failed submit may leave work queued on the staging objects.
        vkQueueWaitIdle(context.graphicsQueue);
        destroyCommandPools(device, &pool, 1);
        destroyBuffer(device, staging);
        throw;
    }
    // Destroying the pool also frees the command buffer allocated from it, so that needs no
    // separate release.
    destroyCommandPools(device, &pool, 1);
    destroyBuffer(device, staging);
}

// If creation fails part-way, the pools made so far stay in the array. Start with null entries, so
// that destroyCommandPools can then be run over the whole array.
void createCommandPools(
    VkDevice device, std::uint32_t queueFamily, VkCommandPoolCreateFlags flags, VkCommandPool* pools, std::uint32_t n)
{
    VkCommandPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    info.flags = flags;
    info.queueFamilyIndex = queueFamily;
    for (std::uint32_t i = 0; i < n; ++i) {
        vkCheck(vkCreateCommandPool(device, &info, nullptr, &pools[i]));
    }
}

void destroyCommandPools(VkDevice device, VkCommandPool* pools, std::uint32_t n)
{
    for (std::uint32_t i = 0; i < n; ++i) {
        if (pools[i] != VK_NULL_HANDLE) {
            vkDestroyCommandPool(device, pools[i], nullptr);
            pools[i] = VK_NULL_HANDLE;
        }
    }
}

// Makes one allocation call per pool. With perPool at 1, as in uploadToBuffer, buffers[i] comes
// from pools[i] and goes away with that pool.
void allocateCommandBuffers(VkDevice device, const VkCommandPool* pools, VkCommandBufferLevel level,
    std::uint32_t perPool, VkCommandBuffer* buffers, std::uint32_t n)
{
    for (std::uint32_t i = 0; i < n; ++i) {
        VkCommandBufferAllocateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        info.commandPool = pools[i];
        info.level = level;
        info.commandBufferCount = perPool;
        vkCheck(vkAllocateCommandBuffers(device, &info, &buffers[i]));
    }
}

void createSampler(VkDevice device, VkSampler& sampler)
{
    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    // Nearest filtering picks a single texel, so neighbouring values are not blended. Clamping to
    // the edge keeps coordinates slightly outside 0 to 1 from wrapping round to the opposite side.
    info.magFilter = VK_FILTER_NEAREST;
    info.minFilter = VK_FILTER_NEAREST;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    info.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.mipLodBias = 0.0f;
    // Turning this on would also need the samplerAnisotropy feature, and
    // DeviceUtils::createLogicalDevice enables no features. While it is off maxAnisotropy has no
    // effect.
    info.anisotropyEnable = VK_FALSE;
    info.maxAnisotropy = 1.0f;
    info.compareEnable = VK_FALSE;
    info.compareOp = VK_COMPARE_OP_ALWAYS;
    info.minLod = 0.0f;
    info.maxLod = 1.0f;
    info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    info.unnormalizedCoordinates = VK_FALSE;
    vkCheck(vkCreateSampler(device, &info, nullptr, &sampler));
}

void destroySampler(VkDevice device, VkSampler& sampler)
{
    if (sampler != VK_NULL_HANDLE) {
        vkDestroySampler(device, sampler, nullptr);
        sampler = VK_NULL_HANDLE;
    }
}

void createFramebuffers(VkDevice device, VkRenderPass renderPass, const VulkanSwapchain& swapchain,
    std::vector<VkFramebuffer>& framebuffers)
{
    createFramebuffers(device, renderPass, swapchain.views(), {swapchain.width(), swapchain.height()}, framebuffers);
}

void createFramebuffers(VkDevice device, VkRenderPass renderPass, std::span<const VkImageView> views,
    VkExtent2D extent, std::vector<VkFramebuffer>& framebuffers)
{
    // New entries start as null, so if a later creation throws, destroyFramebuffers can still be
    // run over the vector: it releases those made and skips the rest.
    framebuffers.resize(views.size(), VK_NULL_HANDLE);
    for (std::size_t i = 0; i < views.size(); ++i) {
        VkFramebufferCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
        info.renderPass = renderPass;
        // The render pass must declare exactly one attachment to match the single view given here.
        info.attachmentCount = 1;
        info.pAttachments = &views[i];
        info.width = extent.width;
        info.height = extent.height;
        info.layers = 1;
        vkCheck(vkCreateFramebuffer(device, &info, nullptr, &framebuffers[i]));
    }
}

// Skips null entries left by a failed creation, then empties the vector, which makes it ready for
// the next createFramebuffers call.
void destroyFramebuffers(VkDevice device, std::vector<VkFramebuffer>& framebuffers)
{
    for (VkFramebuffer& framebuffer : framebuffers) {
        if (framebuffer != VK_NULL_HANDLE) {
            vkDestroyFramebuffer(device, framebuffer, nullptr);
        }
    }
    framebuffers.clear();
}

} // namespace UlvoVulkanLib::BufferUtils
