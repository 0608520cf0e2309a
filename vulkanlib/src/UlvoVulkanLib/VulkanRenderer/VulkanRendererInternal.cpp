/*
 * Owns the Vulkan device objects and runs the frame loop: it sizes the target, acquires an image,
 * records the draw, submits, presents and waits for the frame's fence. createSurface or
 * setRenderTarget comes before init, and the target itself is built by the first render or clear.
 * Two mutexes guard the state, the device mutex taken before the image mutex; both are locked
 * again by nested calls on one thread, so they have to be recursive. A lost device is noted by
 * markLost and made again by remakeIfLost at the next resize, draw or upload.
 */
#include "VulkanRenderer/VulkanRendererInternal.h"

#include "Config/VkCheck.h"
#include "Config/VulkanNames.h"
#include "UlvoVulkanLib/Config/VulkanConfig.h"
#include "VulkanRenderer/SwapchainTarget.h"
#include "VulkanSwapchain/VulkanSwapchain.h"
#include "shaders/Shaders.h"
#include "utils/DescriptorUtils.h"
#include "utils/DeviceUtils.h"
#include "utils/InstanceUtils.h"
#include "utils/RenderpassUtils.h"
#include "utils/SyncUtils.h"
#include "utils/Xcb/XcbSurface.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace UlvoVulkanLib::Renderer {

namespace {

// Cached images and overlays take their sets from this one pool, so the cache limit and the
// overlays' needs must fit in it together.
constexpr std::uint32_t kDescriptorSets = 100;
constexpr float kZoomLowerLimit = 0.05f;
constexpr float kZoomUpperLimit = 9.0f;

// Position (x, y) and texture coordinate (u, v) of the quad's corners; two triangles 0-1-2 and 3-0-2.
constexpr float kQuadVertices[4][4] = {
    {1.0f, -1.0f, 1.0f, 0.0f},
    {1.0f, 1.0f, 1.0f, 1.0f},
    {-1.0f, 1.0f, 0.0f, 1.0f},
    {-1.0f, -1.0f, 0.0f, 0.0f},
};
constexpr std::uint32_t kQuadIndices[6] = {0, 1, 2, 3, 0, 2};
// One vertex is four floats, 4 * 4 = 16 bytes, and its texture coordinate follows two floats, at
// byte 8. Both must change along with kQuadVertices.
constexpr std::uint32_t kVertexStride = 16;
constexpr std::uint32_t kUvOffset = 8;

RasterPushConstant identityPushConstants()
{
    RasterPushConstant push{};
    for (int i = 0; i < 4; ++i) {
        // Steps of 5 hit the diagonal of a 4x4 matrix: 0, 5, 10 and 15.
        push.transfo[i * 5] = 1.0f;
    }
    push.scale[0] = 1.0f;
    push.scale[1] = 1.0f;
    return push;
}

// A readback extent is -1 (the whole image) or 1 to the image's extent; at offset 0 only -1 is taken.
void checkExtentGiven(std::uint32_t offset, std::int32_t requested, const char* text)
{
    if ((offset == 0 && requested != -1) || requested == 0 || requested < -1) {
        fail(ResultCode::INVALID_ARGUMENT, text, false);
    }
}

// Resolves -1 to the full extent and checks the end in 64 bits, where the sum cannot wrap. For an
// extent of 100 and offset 20, 80 is accepted and 81 refused; -1 is refused as well, since it
// stands for 100 and not for the remainder.
std::uint64_t checkedExtent(std::uint32_t offset, std::int32_t requested, std::uint64_t imageExtent, const char* text)
{
    const std::uint64_t extent = requested == -1 ? imageExtent : static_cast<std::uint64_t>(requested);
    if (std::uint64_t{offset} + extent > imageExtent) {
        fail(ResultCode::INVALID_ARGUMENT, text, false);
    }
    return extent;
}

} // namespace

// The command pool, buffer and fence of one read-back. Freed only once the device is done with them: when
// the submission never went, its fence has signalled, or the device is idle.
struct ReadbackWork {
    ReadbackWork(VkDevice d, std::atomic<std::uint64_t>& bytesHeld)
        : device(d)
        , held(bytesHeld)
    {
    }
    // A copy would destroy the same handles and subtract the same bytes a second time.
    ReadbackWork(const ReadbackWork&) = delete;
    ReadbackWork& operator=(const ReadbackWork&) = delete;
    ~ReadbackWork()
    {
        if (fence != VK_NULL_HANDLE) {
            vkDestroyFence(device, fence, nullptr);
        }
        BufferUtils::destroyCommandPools(device, &pool, 1);
        BufferUtils::destroyBuffer(device, buffer);
        // bytes stays 0 until the buffer exists and has been counted, so work that failed earlier
        // subtracts nothing.
        held.fetch_sub(bytes);
    }
    VkDevice device;
    std::atomic<std::uint64_t>& held;
    VkCommandPool pool = VK_NULL_HANDLE;
    Buffer buffer;
    std::uint64_t bytes = 0;
    VkFence fence = VK_NULL_HANDLE;
};

VulkanRendererInternal::VulkanRendererInternal()
    : mPushConstants(identityPushConstants())
{
    if (config().validationEnabled) {
        mContext.debugMessenger = InstanceUtils::sharedDebugMessenger();
    }
}

VulkanRendererInternal::~VulkanRendererInternal()
{
    try {
        cleanup();
    } catch (const ErrorValue&) {
        // Logged where it failed; the rest is released below.
    }
    // The target's swapchain was made from the surface and has to go before it.
    mTarget.reset();
    destroySurface(mContext.instance, mSurface, nullptr);
}

void VulkanRendererInternal::createSurface(const NativeView& view, void* unused)
{
    std::lock_guard device(mDeviceMutex);
    if (mSurface != VK_NULL_HANDLE) {
        return;
    }
    createXcbSurface(mContext.instance, mSurface, view, unused);
    // A target given earlier through setRenderTarget is kept.
    if (!mTarget) {
        mTarget = std::make_unique<SwapchainTarget>(mSurface);
    }
}

void VulkanRendererInternal::setRenderTarget(std::unique_ptr<RenderTarget> target)
{
    std::lock_guard device(mDeviceMutex);
    // After init the device was picked and objects were built for the old target, so a change is
    // refused.
    if (mInitialised.load()) {
        fail(ResultCode::INVALID_ARGUMENT, "A render target is set before init.", false);
    }
    mTarget = std::move(target);
    // Forces a new render pass and new pipelines at the next rebuild, because another target may
    // need another final layout even when its format is the same.
    mBuiltFormat = VK_FORMAT_UNDEFINED;
}

// Picks a device and builds what does not depend on the target's size or format: sampler,
// descriptor pool, frame sync, command pools and the quad's buffers. A failure on the way releases
// what was made and passes the error on, so a later call can start over. Calling it while
// initialised does nothing.
void VulkanRendererInternal::init()
{
    std::lock_guard device(mDeviceMutex);
    if (mInitialised.load()) {
        return;
    }
    // The surface takes part in choosing the device and in creating it, so a window has to be
    // attached before init. With no target, or one without a surface, it is null.
    const VkSurfaceKHR surface = mTarget ? mTarget->surface() : VK_NULL_HANDLE;
    try {
        const PhysicalDeviceInfo chosen = DeviceUtils::pickPhysicalDevice(mContext.instance, surface);
        if (chosen.device == VK_NULL_HANDLE) {
            fail(ResultCode::UNSUPORTED_DEVICE, "Unable to find suitable device.", false);
        }
        mContext.physicalDevice = chosen.device;
        mContext.properties = chosen.properties;
        DeviceUtils::createLogicalDevice(mContext, surface);
        if (mTarget) {
            // Needs the logical device, since the target loads its entry points from it.
            mTarget->attach(mContext);
        }
        loadHostImport();

        const VkDevice handle = mContext.deviceHandle();
        BufferUtils::createSampler(handle, mSampler);
        DescriptorUtils::createDescriptorPool(handle, kDescriptorSets, mDescriptorPool);
        DescriptorUtils::createDescriptorSetLayout(handle, mSetLayout);
        createFrameSync();
        // One pool per frame slot, so recordFrame can reset a slot's pool without touching
        // commands another slot may still have on the device.
        BufferUtils::createCommandPools(
            handle, mContext.graphicsFamily, VK_COMMAND_POOL_CREATE_TRANSIENT_BIT, mCommandPools, kFrames);
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            BufferUtils::allocateCommandBuffers(
                handle, &mCommandPools[i], VK_COMMAND_BUFFER_LEVEL_PRIMARY, 1, &mCommandBuffers[i], 1);
        }
        BufferUtils::createBuffer(mContext, mVertexBuffer, sizeof(kQuadVertices),
            VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
            VK_SHARING_MODE_EXCLUSIVE);
        BufferUtils::uploadToBuffer(mContext, mVertexBuffer, kQuadVertices, sizeof(kQuadVertices));
        BufferUtils::createBuffer(mContext, mIndexBuffer, sizeof(kQuadIndices),
            VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
            VK_SHARING_MODE_EXCLUSIVE);
        BufferUtils::uploadToBuffer(mContext, mIndexBuffer, kQuadIndices, sizeof(kQuadIndices));
    } catch (...) {
        // Without a logical device nothing below it was made, and the destroy calls would have no
        // handle to work with.
        if (mContext.deviceHandle() != VK_NULL_HANDLE) {
            destroyDeviceObjects();
        }
        throw;
    }
    mDeviceLost.store(false);
    // Set last, because stageOverlay reads this flag without taking a mutex.
    mInitialised.store(true);
}

void VulkanRendererInternal::loadHostImport()
{
    // Starts from nothing, so a device made again does not keep the previous device's function
    // pointer.
    mHostImport = {};
    const std::vector<const char*> enabled = DeviceUtils::enabledDeviceExtensions(mContext.physicalDevice);
    const bool offered = std::any_of(enabled.begin(), enabled.end(),
        [](const char* name) { return std::strcmp(name, VK_EXT_EXTERNAL_MEMORY_HOST_EXTENSION_NAME) == 0; });
    // The extension has to be enabled on the device, not just supported, before its function may
    // be used.
    if (!offered) {
        return;
    }
    VkPhysicalDeviceExternalMemoryHostPropertiesEXT host{};
    host.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_MEMORY_HOST_PROPERTIES_EXT;
    VkPhysicalDeviceProperties2 properties{};
    properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
    properties.pNext = &host;
    vkGetPhysicalDeviceProperties2(mContext.physicalDevice, &properties);
    mHostImport.getProperties = reinterpret_cast<PFN_vkGetMemoryHostPointerPropertiesEXT>(
        vkGetDeviceProcAddr(mContext.deviceHandle(), "vkGetMemoryHostPointerPropertiesEXT"));
    mHostImport.alignment = host.minImportedHostPointerAlignment;
    // An alignment of 0 would mean the properties query filled in nothing, so it counts as not
    // available.
    mHostImport.available = mHostImport.getProperties != nullptr && mHostImport.alignment != 0;
}

// Makes one fence and two semaphores for each frame slot. drawFrame waits on a slot's fence before
// its first submit, so the fences have to start out signalled.
void VulkanRendererInternal::createFrameSync()
{
    mUnfinished = 0;
    const VkDevice handle = mContext.deviceHandle();
    SyncUtils::createFences(handle, mFences, kFrames);
    SyncUtils::createSemaphores(handle, mImageAvailable, kFrames);
    SyncUtils::createSemaphores(handle, mRenderFinished, kFrames);
}

void VulkanRendererInternal::destroyFrameSync()
{
    const VkDevice handle = mContext.deviceHandle();
    SyncUtils::destroyFences(handle, mFences, kFrames);
    SyncUtils::destroySemaphores(handle, mImageAvailable, kFrames);
    SyncUtils::destroySemaphores(handle, mRenderFinished, kFrames);
}

// Releases what init and recreateSwapchain built. init also calls it after a partial failure, so
// some handles may still be null. Cached images must be gone before it runs, as their descriptor
// sets are freed one by one into the pool destroyed here.
void VulkanRendererInternal::destroyDeviceObjects()
{
    std::lock_guard image(mImageMutex);
    const VkDevice handle = mContext.deviceHandle();
    // The result is ignored on purpose of release: a lost device returns an error here, and its
    // objects still have to be destroyed.
    vkDeviceWaitIdle(handle);
    mPendingReadback.reset();
    // Comes before the pool goes, because the overlays' descriptor sets belong to it.
    mOverlays.release(handle, mDescriptorPool);
    mDrawnMapping = ViewMapping{};
    DescriptorUtils::destroyDescriptorPool(handle, mDescriptorPool);
    DescriptorUtils::destroyDescriptorSetLayout(handle, mSetLayout);
    destroyFrameSync();
    BufferUtils::destroyCommandPools(handle, mCommandPools, kFrames);
    // Destroying a pool frees its command buffers, so these handles are stale from here on.
    std::fill(std::begin(mCommandBuffers), std::end(mCommandBuffers), VK_NULL_HANDLE);
    BufferUtils::destroySampler(handle, mSampler);
    PipelineUtils::destroyPipeline(handle, mRgbaPipeline);
    PipelineUtils::destroyPipeline(handle, mMonoPipeline);
    PipelineUtils::destroyPipeline(handle, mOverlayPipeline);
    mBuiltFormat = VK_FORMAT_UNDEFINED;
    BufferUtils::destroyBuffer(handle, mVertexBuffer);
    BufferUtils::destroyBuffer(handle, mIndexBuffer);
    BufferUtils::destroyFramebuffers(handle, mFramebuffers);
    RenderpassUtils::destroyRenderPass(handle, mRenderPass);
    if (mTarget) {
        // After the framebuffers, which refer to the target's image views.
        mTarget->destroy(handle);
    }
}

void VulkanRendererInternal::cleanup()
{
    std::lock_guard device(mDeviceMutex);
    if (mInitialised.load()) {
        {
            std::lock_guard image(mImageMutex);
            // Teardown: nothing may be in use when it goes, so this wait is the device's own; a lost device
            // answers it at once.
            vkDeviceWaitIdle(mContext.deviceHandle());
            // Not resetImageCache, whose wait throws once the device is marked lost; teardown has
            // to go on in that case.
            releaseImageCache();
        }
        destroyDeviceObjects();
        mInitialised.store(false);
    }
    // Also after a remake that failed, which leaves the renderer not initialised: the device chosen next
    // starts with no failure counted.
    mDeviceLost.store(false);
    mRemade = false;
    mUnavailable.store(false);
}

// Replaces a lost device with a new one, keeping the surface and the target object. The image
// cache is emptied, so pictures have to be uploaded again. If init fails, mDeviceLost stays set
// and the next call tries again, by then with nothing left to release.
void VulkanRendererInternal::remakeIfLost()
{
    std::lock_guard device(mDeviceMutex);
    if (!mDeviceLost.load()) {
        return;
    }
    logLine(LogLevel::Warning, "The device was lost; it is made again");
    if (mInitialised.load()) {
        {
            std::lock_guard image(mImageMutex);
            releaseImageCache();
        }
        destroyDeviceObjects();
        mInitialised.store(false);
    }
    // Until a frame is drawn on it: lost again before then, it counts as one that cannot be made.
    mRemade = true;
    try {
        init();
    } catch (...) {
        mUnavailable.store(true);
        throw;
    }
}

// Records a loss; the new device is made later, by remakeIfLost. The first loss just asks for a
// remake. A second one before a frame has finished on the new device finds mRemade still set and
// reports the device as unavailable, until a finished frame or cleanup takes that back.
void VulkanRendererInternal::markLost()
{
    mDeviceLost.store(true);
    if (mRemade) {
        mUnavailable.store(true);
    }
}

void VulkanRendererInternal::resize(std::uint32_t width, std::uint32_t height)
{
    resizeIfNeeded(width, height);
}

void VulkanRendererInternal::resizeIfNeeded(std::uint32_t width, std::uint32_t height)
{
    std::lock_guard device(mDeviceMutex);
    remakeIfLost();
    // init builds no target, so this is false at first and a rebuild is tried at each call until
    // one exists.
    const bool exists = mTarget && mTarget->exists();
    if (mInitialised.load()
        && (!exists || mRebuildTarget || width != mDrawableWidth || height != mDrawableHeight)) {
        mDrawableWidth = width;
        mDrawableHeight = height;
        // Before the rebuild, so zoom and fit already match the new size when the next frame is
        // recorded.
        updateViewSettings();
        // A rebuild that fails leaves the target as it was: the next call at this size tries again.
        mRebuildTarget = true;
        recreateSwapchain(width, height);
        mRebuildTarget = false;
    }
}

// Makes the target's images and framebuffers for the surface as it is now. The render pass and
// pipelines depend on the format and not on the size, since viewport and scissor are set while
// recording; they survive a plain resize.
void VulkanRendererInternal::recreateSwapchain(std::uint32_t width, std::uint32_t height)
{
    std::lock_guard image(mImageMutex);
    if (!mTarget) {
        return;
    }
    const VkDevice handle = mContext.deviceHandle();
    // The framebuffers and pipelines destroyed below may be used by a submitted frame until its
    // fence signals.
    waitFramesIdle();
    const VkExtent2D available = mTarget->availableExtent(mContext, width, height);
    // A surface without area, such as that of a minimised window, cannot have a swapchain; what
    // exists is left as it is.
    if (available.width == 0 || available.height == 0) {
        return;
    }
    // The frames' fences and semaphores stay: a present may still wait on its semaphore after the frame
    // fences have signalled.
    mTarget->create(mContext, width, height);

    BufferUtils::destroyFramebuffers(handle, mFramebuffers);
    if (mTarget->format() != mBuiltFormat) {
        RenderpassUtils::destroyRenderPass(handle, mRenderPass);
        mRenderPass = RenderpassUtils::createRenderPass(handle, mTarget->format(), mTarget->finalLayout());
        PipelineUtils::destroyPipeline(handle, mRgbaPipeline);
        PipelineUtils::destroyPipeline(handle, mMonoPipeline);
        PipelineUtils::destroyPipeline(handle, mOverlayPipeline);
        const auto vertex = Shaders::QuadVertexShader();
        const auto rgba = Shaders::RgbaFragmentShader();
        const auto mono = Shaders::MonoFragmentShader();
        mRgbaPipeline = PipelineUtils::createGraphicsPipeline(handle, vertex.data(), vertex.size_bytes(), rgba.data(),
            rgba.size_bytes(), kVertexStride, kUvOffset, 1, &mSetLayout, mRenderPass);
        mMonoPipeline = PipelineUtils::createGraphicsPipeline(handle, vertex.data(), vertex.size_bytes(), mono.data(),
            mono.size_bytes(), kVertexStride, kUvOffset, 1, &mSetLayout, mRenderPass);
        const auto overlay = Shaders::OverlayFragmentShader();
        mOverlayPipeline = PipelineUtils::createGraphicsPipeline(handle, vertex.data(), vertex.size_bytes(),
            overlay.data(), overlay.size_bytes(), kVertexStride, kUvOffset, 1, &mSetLayout, mRenderPass, true);
        // Set after the last pipeline is made, so a failure above leaves the formats different and
        // the next attempt at this format builds them again.
        mBuiltFormat = mTarget->format();
    }
    // Made at every rebuild, because the image views and the extent are new even when the format
    // is not.
    BufferUtils::createFramebuffers(handle, mRenderPass, mTarget->views(), mTarget->extent(), mFramebuffers);
}

// Draws the current image, or falls back to clear when there is none, when the target or device is
// not ready, or after a clear. The size is settled before the locks here are taken, and a lost
// device is made again in that step.
void VulkanRendererInternal::render(std::uint32_t width, std::uint32_t height)
{
    resizeIfNeeded(width, height);
    std::lock_guard device(mDeviceMutex);
    std::lock_guard image(mImageMutex);
    if (mCurrentImage == nullptr || !mTarget || !mTarget->exists() || !mInitialised.load() || mCleared.load()) {
        clear(width, height);
        return;
    }
    drawFrame(width, height, true);
}

void VulkanRendererInternal::clear(std::uint32_t width, std::uint32_t height)
{
    // Set before the checks, so that a clear requested before init still counts for later render
    // calls.
    mCleared.store(true);
    resizeIfNeeded(width, height);
    std::lock_guard device(mDeviceMutex);
    if (mTarget && mTarget->exists() && mInitialised.load()) {
        // Waits for the submitted frames and drops the cached images, so the next upload creates
        // its image anew.
        resetImageCache();
        std::lock_guard image(mImageMutex);
        drawFrame(width, height, false);
    }
}

// Takes one frame from acquire to its finished fence; callers hold both mutexes. The steps hand
// over through the slot's sync objects: acquire signals mImageAvailable, the submit waits on it
// and signals mRenderFinished and the fence, and present waits on mRenderFinished. A step that
// fails must leave these usable for the next frame, which is what the error branches are for.
void VulkanRendererInternal::drawFrame(std::uint32_t width, std::uint32_t height, bool drawImage)
{
    failIfLost();
    const VkDevice handle = mContext.deviceHandle();
    const std::uint32_t frame = mFrameIndex;
    // The slot's command pool and semaphores are reused below. After a frame that ran through,
    // this returns at once; after one whose wait timed out, it waits again.
    waitForFence(mFences[frame]);
    frameFinished(frame);

    std::uint32_t imageIndex = 0;
    VkResult acquired = mTarget->acquire(mContext, mImageAvailable[frame], imageIndex);
    if (acquired == VK_ERROR_OUT_OF_DATE_KHR) {
        // Nothing was acquired: the frame goes to a target made for the surface as it is now, or is not shown.
        recreateSwapchain(width, height);
        acquired = mTarget->acquire(mContext, mImageAvailable[frame], imageIndex);
        if (acquired == VK_ERROR_OUT_OF_DATE_KHR) {
            logLine(LogLevel::Warning, "The swapchain is out of date after it was made again; the frame is not shown");
            fail(ResultCode::UNKNOWN_ERROR, vkResultToString(acquired), false);
        }
    }
    // A suboptimal image is acquired and its semaphore pending: draw and present it, then rebuild.
    bool rebuild = acquired == VK_SUBOPTIMAL_KHR;
    if (acquired != VK_SUCCESS && !rebuild) {
        if (acquired == VK_ERROR_DEVICE_LOST) {
            markLost();
        }
        logLine(LogLevel::Error, std::string("Failed to acquire swapchain image: ") + vkResultToString(acquired));
        fail(ResultCode::UNKNOWN_ERROR, vkResultToString(acquired), true);
    }

    const VkCommandBuffer commands = mCommandBuffers[frame];
    try {
        recordFrame(frame, imageIndex, drawImage);
    } catch (...) {
        // The fence has not been reset yet on this path, unlike after a failed submit, hence
        // false.
        releaseAcquired(frame, false);
        throw;
    }

    const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &mImageAvailable[frame];
    submit.pWaitDstStageMask = &waitStage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &mRenderFinished[frame];
    // Reset only right before the submit that signals it; a failed submit leaves a signalled fence behind.
    vkCheck(vkResetFences(handle, 1, &mFences[frame]));
    const VkResult submitted = vkQueueSubmit(mContext.graphicsQueue, 1, &submit, mFences[frame]);
    if (submitted != VK_SUCCESS) {
        if (submitted == VK_ERROR_DEVICE_LOST) {
            markLost();
        }
        releaseAcquired(frame, true);
        vkCheck(submitted);
    }
    // Counts the submits that succeeded. recordFrame gave the overlays mSubmitted + 1, the number
    // this frame receives here.
    ++mSubmitted;
    // One bit for each slot: frame 1 sets 1 << 1 = 2, and frameFinished clears it.
    mUnfinished |= 1u << frame;

    const VkResult presented = mTarget->present(mContext, mRenderFinished[frame], imageIndex);
    if (presented == VK_ERROR_OUT_OF_DATE_KHR || presented == VK_SUBOPTIMAL_KHR) {
        rebuild = true;
    } else if (presented != VK_SUCCESS) {
        // Out of date, suboptimal and a lost surface still wait on the semaphore; any other failure leaves
        // it signalled, and the frame's next submit must not signal it again.
        if (presented == VK_ERROR_DEVICE_LOST) {
            markLost();
        } else if (presented != VK_ERROR_SURFACE_LOST_KHR) {
            // The semaphore may not be destroyed while the submit that signals it is still
            // running.
            waitForFence(mFences[frame]);
            replaceRenderFinished(frame);
        }
        fail(ResultCode::UNKNOWN_ERROR, vkResultToString(presented), true);
    }
    // The frame's own fence: once it signals, the frame's image and its source memory are free again, and
    // so are the retired swapchains, whose last presents were queued before this frame's work.
    waitForFence(mFences[frame]);
    frameFinished(frame);
    mTarget->destroyRetired(handle);
    releaseFinishedReadback();
    // Reached only when the frame went through; after a failure the next frame uses the same slot
    // and first waits on its fence.
    mFrameIndex = (mFrameIndex + 1) % kFrames;
    // A frame has finished on this device, so a later loss counts as a first one again.
    mRemade = false;
    mUnavailable.store(false);
    if (rebuild) {
        recreateSwapchain(width, height);
    }
}

void VulkanRendererInternal::recordFrame(std::uint32_t frame, std::uint32_t imageIndex, bool drawImage)
{
    // Resets the whole pool, which is allowed because drawFrame has waited for the slot's fence.
    vkCheck(vkResetCommandPool(mContext.deviceHandle(), mCommandPools[frame], 0));
    const VkCommandBuffer commands = mCommandBuffers[frame];
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkCheck(vkBeginCommandBuffer(commands, &begin));
    if (drawImage) {
        // Recorded before the render pass begins, because it may change the image's layout and
        // that barrier does not belong inside the pass.
        recordImageDraw(commands);
        mOverlays.prepare(commands);
    } else {
        // A cleared frame shows no image, so viewMapping must not go on describing the previous
        // one.
        mDrawnMapping = ViewMapping{};
    }
    beginRenderPass(commands, imageIndex);
    if (drawImage) {
        // Chosen by format: one 16-bit channel uses the mono shader, anything else the
        // four-channel one.
        const Pipeline& pipeline = mCurrentImage->format() == VK_FORMAT_R16_UNORM ? mMonoPipeline : mRgbaPipeline;
        vkCmdPushConstants(commands, pipeline.layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(RasterPushConstant),
            &mPushConstants);
        const ZebraPushConstant zebra{{mZebras.high, mZebras.bandLow, mZebras.bandHigh, mZebras.period}};
        vkCmdPushConstants(
            commands, pipeline.layout, VK_SHADER_STAGE_FRAGMENT_BIT, kZebraPushOffset, sizeof(zebra), &zebra);
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.pipeline);
        const VkExtent2D extent = mTarget->extent();
        const VkViewport viewport{0.0f, 0.0f, static_cast<float>(extent.width), static_cast<float>(extent.height),
            0.0f, 0.0f};
        // Set for each frame, which lets the pipelines outlive a change of size.
        vkCmdSetViewport(commands, 0, 1, &viewport);
        const VkRect2D scissor{{0, 0}, extent};
        vkCmdSetScissor(commands, 0, 1, &scissor);
        const VkDeviceSize offset = 0;
        vkCmdBindVertexBuffers(commands, 0, 1, &mVertexBuffer.buffer, &offset);
        vkCmdBindIndexBuffer(commands, mIndexBuffer.buffer, 0, VK_INDEX_TYPE_UINT32);
        vkCmdBindDescriptorSets(
            commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout, 0, 1, &mCurrentSet, 0, nullptr);
        // An opaque picture in place of the image hides all of it.
        if (!mOverlays.imageCovered()) {
            vkCmdDrawIndexed(commands, 6, 1, 0, 0, 0);
        }
        if (mOverlays.anyShown()) {
            vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, mOverlayPipeline.pipeline);
            // Push constants stay in effect across draws, so the image's zebra levels are
            // overwritten with zeros before the overlays are drawn.
            const ZebraPushConstant none{};
            vkCmdPushConstants(commands, mOverlayPipeline.layout, VK_SHADER_STAGE_FRAGMENT_BIT, kZebraPushOffset,
                sizeof(none), &none);
            mOverlays.draw(commands, mOverlayPipeline, extent, mPushConstants, mSubmitted + 1);
        }
    }
    vkCmdEndRenderPass(commands);
    vkCheck(vkEndCommandBuffer(commands));
}

void VulkanRendererInternal::releaseAcquired(std::uint32_t frame, bool fenceReset)
{
    // The acquired image's semaphore is signalled: a submit that only waits on it leaves it unsignalled for
    // the next acquire, and the frame's fence tells the next frame when it has. Best effort on a path that
    // already fails.
    const VkDevice handle = mContext.deviceHandle();
    // fenceReset tells whether drawFrame had already reset the fence. If the reset fails here the
    // fence is still signalled, so the next wait on it cannot hang.
    if (!fenceReset && vkResetFences(handle, 1, &mFences[frame]) != VK_SUCCESS) {
        return;
    }
    const VkPipelineStageFlags stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &mImageAvailable[frame];
    submit.pWaitDstStageMask = &stage;
    if (vkQueueSubmit(mContext.graphicsQueue, 1, &submit, mFences[frame]) != VK_SUCCESS) {
        // The fence is unsignalled and no submit is left to signal it, so waiting on it would run
        // into the timeout.
        replaceFence(frame);
        return;
    }
    // Bounded, and its outcome left to the next frame's wait: the failure in hand is the one reported.
    const std::uint64_t waitNs = mFrameWaitNs.load();
    if (mFenceWait) {
        (void)mFenceWait(handle, 1, &mFences[frame], waitNs);
    } else {
        (void)vkWaitForFences(handle, 1, &mFences[frame], VK_TRUE, waitNs);
    }
}

// Looks without waiting. A null fence counts as not signalled, so the answer is false when the
// fences do not exist.
bool VulkanRendererInternal::frameFencesSignalled()
{
    std::lock_guard device(mDeviceMutex);
    return std::all_of(std::begin(mFences), std::end(mFences), [this](VkFence fence) {
        return fence != VK_NULL_HANDLE && vkGetFenceStatus(mContext.deviceHandle(), fence) == VK_SUCCESS;
    });
}

// Swaps a fence that nothing will signal for a new one created signalled, so the slot's next wait
// returns at once. The old fence is destroyed only after the new one exists.
void VulkanRendererInternal::replaceFence(std::uint32_t frame)
{
    const VkDevice handle = mContext.deviceHandle();
    VkFenceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    info.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    VkFence fresh = VK_NULL_HANDLE;
    const VkResult created = vkCreateFence(handle, &info, nullptr, &fresh);
    if (created != VK_SUCCESS) {
        // The unsignalled fence stays: the next frame's bounded wait on it reports the device lost.
        logLine(LogLevel::Error, std::string("Failed to replace a frame fence: ") + vkResultToString(created));
        return;
    }
    vkDestroyFence(handle, mFences[frame], nullptr);
    mFences[frame] = fresh;
}

// Gives the slot a fresh unsignalled semaphore in place of one that no present will wait on. The
// caller waits for the frame's fence first.
void VulkanRendererInternal::replaceRenderFinished(std::uint32_t frame)
{
    const VkDevice handle = mContext.deviceHandle();
    VkSemaphore fresh = VK_NULL_HANDLE;
    SyncUtils::createSemaphores(handle, &fresh, 1);
    SyncUtils::destroySemaphores(handle, &mRenderFinished[frame], 1);
    mRenderFinished[frame] = fresh;
}

// Stops before the device is used once it is marked lost; the mark goes when init succeeds on a
// new device or cleanup runs.
void VulkanRendererInternal::failIfLost()
{
    if (mDeviceLost.load()) {
        fail(ResultCode::UNKNOWN_ERROR, vkResultToString(VK_ERROR_DEVICE_LOST), false);
    }
}

void VulkanRendererInternal::waitForFence(VkFence fence)
{
    // A null fence becomes a count of 0, which waitForFences treats as nothing to wait for.
    waitForFences(&fence, fence != VK_NULL_HANDLE ? 1 : 0);
}

// Waits for the frame slots, not for the whole device, so a read-back still running is not
// covered. If the wait throws, the lines after it do not run and the overlays keep treating their
// images as in use.
void VulkanRendererInternal::waitFramesIdle()
{
    failIfLost();
    VkFence pending[kFrames]{};
    std::uint32_t count = 0;
    for (VkFence fence : mFences) {
        if (fence != VK_NULL_HANDLE) {
            pending[count++] = fence;
        }
    }
    waitForFences(pending, count);
    mUnfinished = 0;
    mOverlays.completedThrough(mSubmitted);
}

// Notes that a slot's fence has signalled. Submits are known to be complete up to mSubmitted only
// when no slot is open: with bits 0 and 1 set, finishing frame 0 leaves 2 and reports nothing, and
// finishing frame 1 leaves 0 and reports.
void VulkanRendererInternal::frameFinished(std::uint32_t frame)
{
    mUnfinished &= ~(1u << frame);
    if (mUnfinished == 0) {
        mOverlays.completedThrough(mSubmitted);
    }
}

void VulkanRendererInternal::waitForFences(const VkFence* fences, std::uint32_t count)
{
    if (count == 0) {
        return;
    }
    const std::uint64_t waitNs = mFrameWaitNs.load();
    // mFenceWait takes the place of the Vulkan call when it is set, with the same arguments;
    // VK_TRUE asks for all the fences, not just one.
    const VkResult result = mFenceWait ? mFenceWait(mContext.deviceHandle(), count, fences, waitNs)
                                       : vkWaitForFences(mContext.deviceHandle(), count, fences, VK_TRUE, waitNs);
    if (result == VK_TIMEOUT) {
        // Slow, not lost (a process held up, a loaded machine): this call fails, the next one waits again.
        logLine(LogLevel::Error,
            "The device did not finish its work within " + std::to_string(waitNs / 1'000'000) + " ms");
    } else if (result == VK_ERROR_DEVICE_LOST) {
        markLost();
    }
    vkCheck(result);
}

// Prepares what recordFrame pushes and draws: the image's layout, the view's matrix and scale, and
// the mapping from image to view pixels that viewMapping returns.
void VulkanRendererInternal::recordImageDraw(VkCommandBuffer commands)
{
    // An image drawn before is already in this layout, so the barrier is recorded for new images
    // and skipped for reused ones.
    if (mCurrentImage->currentLayout != kFrameImageLayout) {
        transitionImageLayout(commands, mCurrentImage->currentLayout, kFrameImageLayout);
        mCurrentImage->currentLayout = kFrameImageLayout;
    }
    if (mViewTransform.state().fitted) {
        fitToView();
    }
    const std::array<float, 16> matrix = mViewTransform.matrix();
    const std::pair<float, float> aspect = mViewTransform.aspect();
    std::copy(matrix.begin(), matrix.end(), mPushConstants.transfo);
    mPushConstants.scale[0] = aspect.first;
    mPushConstants.scale[1] = aspect.second;

    // The quad's x in -1..1 covers the image's width: device x = r * (aspect * quad + pan), r = matrix[0].
    const VkExtent2D extent = mTarget->extent();
    ViewMapping mapping;
    mapping.valid = mCurrentImage->width() > 0 && mCurrentImage->height() > 0 && extent.width > 0 && extent.height > 0;
    if (mapping.valid) {
        mapping.imageWidth = static_cast<std::uint32_t>(mCurrentImage->width());
        mapping.imageHeight = static_cast<std::uint32_t>(mCurrentImage->height());
        mapping.viewWidth = extent.width;
        mapping.viewHeight = extent.height;
        const float halfWidth = static_cast<float>(extent.width) / 2.0f;
        const float halfHeight = static_cast<float>(extent.height) / 2.0f;
        const float r = matrix[0];
        // Position in the view = scale * image pixel + offset. A 1600x900 image fitted in 800x600
        // has r = 1 and aspect (1, 0.75): scaleX = 400 * 2 / 1600 = 0.5, scaleY = 300 * 0.75 * 2 /
        // 900 = 0.5, offsetX = 0 and offsetY = 300 * 0.25 = 75, the bar above the image.
        mapping.scaleX = halfWidth * r * aspect.first * 2.0f / static_cast<float>(mapping.imageWidth);
        mapping.scaleY = halfHeight * r * aspect.second * 2.0f / static_cast<float>(mapping.imageHeight);
        mapping.offsetX = halfWidth * (1.0f + matrix[12] - r * aspect.first);
        mapping.offsetY = halfHeight * (1.0f + matrix[13] - r * aspect.second);
    }
    mDrawnMapping = mapping;
}

void VulkanRendererInternal::setOverlay(std::uint32_t layer, const std::uint8_t* rgba, std::uint32_t width,
    std::uint32_t height, std::int32_t x, std::int32_t y)
{
    std::lock_guard device(mDeviceMutex);
    std::lock_guard image(mImageMutex);
    if (!mInitialised.load()) {
        return;
    }
    // The picture goes into the layer's image the frames drawn last did not use; only a frame still on the
    // device (one whose wait gave up) or a new size waits for the device.
    if (!mOverlays.writableNow(layer, width, height)) {
        waitFramesIdle();
    }
    mOverlays.set(mContext, {mDescriptorPool, mSetLayout, mSampler}, layer, rgba, width, height, x, y);
}

bool VulkanRendererInternal::stageOverlay(std::uint32_t layer, const std::uint8_t* rgba, std::uint32_t width,
    std::uint32_t height, std::int32_t x, std::int32_t y, std::uint64_t tag)
{
    // Takes neither mutex, so a caller is not held up by a frame being drawn; mOverlays.stage
    // therefore has to cope with running beside the other calls.
    if (!mInitialised.load()) {
        return false;
    }
    return mOverlays.stage(layer, rgba, width, height, x, y, tag);
}

bool VulkanRendererInternal::showStagedOverlay(std::uint32_t layer, std::uint64_t tag)
{
    std::lock_guard image(mImageMutex);
    // Changes what the next frame draws and draws nothing itself. False when the renderer is not
    // initialised or showStaged refuses the tag.
    return mInitialised.load() && mOverlays.showStaged(layer, tag);
}

void VulkanRendererInternal::hideOverlay(std::uint32_t layer)
{
    std::lock_guard image(mImageMutex);
    mOverlays.hide(layer);
}

void VulkanRendererInternal::setZebras(const ZebraLevels& levels)
{
    std::lock_guard image(mImageMutex);
    mZebras = levels;
}

ViewMapping VulkanRendererInternal::viewMapping()
{
    // drawFrame's callers hold this mutex for the whole frame, so the mapping is not read while a
    // frame is being recorded.
    std::lock_guard image(mImageMutex);
    return mDrawnMapping;
}

void VulkanRendererInternal::beginRenderPass(VkCommandBuffer commands, std::uint32_t imageIndex)
{
    VkClearValue clearValue{};
    std::copy(std::begin(mClearColor), std::end(mClearColor), clearValue.color.float32);
    VkRenderPassBeginInfo pass{};
    pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    pass.renderPass = mRenderPass;
    // at throws for an index beyond the framebuffers instead of reading past them.
    pass.framebuffer = mFramebuffers.at(imageIndex);
    pass.renderArea = {{0, 0}, mTarget->extent()};
    pass.clearValueCount = 1;
    pass.pClearValues = &clearValue;
    vkCmdBeginRenderPass(commands, &pass, VK_SUBPASS_CONTENTS_INLINE);
}

// Works on the current image whatever the caller has in mind, so mCurrentImage must not be null.
// It records the barrier only; callers update currentLayout themselves.
void VulkanRendererInternal::transitionImageLayout(VkCommandBuffer commands, VkImageLayout from, VkImageLayout to)
{
    std::lock_guard image(mImageMutex);
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    // Host writes before the submission need no source access: a submission makes them visible.
    barrier.srcAccessMask = 0;
    barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_TRANSFER_READ_BIT;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = mCurrentImage->image();
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
        VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1,
        &barrier);
}

void VulkanRendererInternal::resetImageCache()
{
    std::lock_guard image(mImageMutex);
    // The submitted frames may still read the images and their sets, so they have to finish before
    // anything is freed.
    waitFramesIdle();
    releaseImageCache();
}

// Empties the cache without waiting, so the caller makes sure that the device is done with the
// images. The current image is forgotten first, since it points into the cache.
void VulkanRendererInternal::releaseImageCache()
{
    std::lock_guard image(mImageMutex);
    mCurrentImage = nullptr;
    mCurrentSet = VK_NULL_HANDLE;
    std::map<const void*, CachedImage> moved;
    {
        std::lock_guard cache(mCacheMutex);
        // Swapped out under the cache mutex, so the images are destroyed when moved goes out of
        // scope, with that mutex already released and their sets freed.
        moved.swap(mCache);
    }
    for (auto& [key, entry] : moved) {
        if (entry.descriptorSet != VK_NULL_HANDLE) {
            DescriptorUtils::freeDescriptorSets(mContext.deviceHandle(), mDescriptorPool, 1, &entry.descriptorSet);
            entry.descriptorSet = VK_NULL_HANDLE;
        }
    }
}

CachedImage& VulkanRendererInternal::findCachedImage(const void* key)
{
    // The answer to a miss, shared by all callers, so it must not be written to. A hit refers into
    // the map and holds until that entry is removed.
    static CachedImage empty;
    std::lock_guard cache(mCacheMutex);
    const auto found = mCache.find(key);
    return found != mCache.end() ? found->second : empty;
}

// Registers an image with a descriptor set of its own and takes ownership of it. When it returns
// false, image still belongs to the caller and set is unchanged.
bool VulkanRendererInternal::addCachedImage(const void* key, std::unique_ptr<VulkanImage>& image, VkDescriptorSet& set)
{
    std::lock_guard device(mDeviceMutex);
    // An image made on a device that has since been replaced does not match the current handle and
    // is refused.
    if (!mInitialised.load() || !image || image->device() != mContext.deviceHandle()) {
        return false;
    }
    // Allocated before old entries are dropped, so the pool needs room for one set more than the
    // cache holds.
    DescriptorUtils::allocateImageDescriptorSet(
        mContext.deviceHandle(), mDescriptorPool, mSetLayout, image->view(), mSampler, set, kFrameImageLayout);
    std::size_t entries = 0;
    {
        std::lock_guard cache(mCacheMutex);
        entries = mCache.size();
    }
    const bool monochrome = image->singleChannel() != 0;
    // The cache holds images of one size and channel kind at a time: going from 1920x1080 in
    // colour to the same size in monochrome empties it. Reaching kCacheLimit empties it too,
    // rather than removing one entry.
    if (image->width() != mCacheKey.width || image->height() != mCacheKey.height
        || monochrome != mCacheKey.monochrome || entries >= kCacheLimit) {
        mCacheKey = {image->width(), image->height(), monochrome};
        resetImageCache();
    }
    std::lock_guard imageLock(mImageMutex);
    std::lock_guard cache(mCacheMutex);
    // After a reset there is nothing to find here. With size and channel kind unchanged, what
    // remains is a source whose row pitch differs from that of an image sharing its memory.
    const auto stale = mCache.find(key);
    if (stale != mCache.end()) {
        // The same source in a shape its image cannot show: the old image goes once the device is done with it.
        waitFramesIdle();
        if (mCurrentImage == stale->second.image.get()) {
            mCurrentImage = nullptr;
            mCurrentSet = VK_NULL_HANDLE;
        }
        DescriptorUtils::freeDescriptorSets(mContext.deviceHandle(), mDescriptorPool, 1, &stale->second.descriptorSet);
        mCache.erase(stale);
    }
    mCache.emplace(key, CachedImage{std::move(image), set});
    mImagesCached.fetch_add(1);
    return true;
}

void VulkanRendererInternal::setCurrentImage(VulkanImage* image, VkDescriptorSet set)
{
    std::lock_guard lock(mImageMutex);
    // A plain pointer; the cache owns the image and clears this pointer before it lets the image
    // go.
    mCurrentImage = image;
    mCurrentSet = set;
}

VulkanImage* VulkanRendererInternal::currentImage()
{
    std::lock_guard lock(mImageMutex);
    return mCurrentImage;
}

std::size_t VulkanRendererInternal::cachedImageCount()
{
    std::lock_guard cache(mCacheMutex);
    return mCache.size();
}

ImageInfo VulkanRendererInternal::currentImageInfo()
{
    std::lock_guard lock(mImageMutex);
    ImageInfo info;
    if (mCurrentImage == nullptr) {
        // Without an image the caller gets an ImageInfo with its default values.
        return info;
    }
    info.height = mCurrentImage->height();
    info.width = mCurrentImage->width();
    info.rowPitch = mCurrentImage->rowPitch();
    info.byteSize = mCurrentImage->memorySize();
    info.fourChannel = mCurrentImage->format() != VK_FORMAT_R16_UNORM;
    return info;
}

ImageInfo VulkanRendererInternal::readbackImage(std::vector<std::uint8_t>& destination)
{
    if (!config().initialized) {
        fail(ResultCode::NOT_INITILIZED, "UlvoVulkanLib has to be initialized.", false);
    }
    // Both mutexes stay held through readback, so the size computed here and the image copied
    // there belong together.
    std::lock_guard device(mDeviceMutex);
    std::lock_guard image(mImageMutex);
    const ImageInfo info = currentImageInfo();
    if (mCurrentImage == nullptr) {
        destination.clear();
        return info;
    }
    // Sides are bounded by the device's image limit, so the product stays far inside 64 bits.
    const std::uint64_t bytes = info.width * info.height * (info.fourChannel ? 8 : 2);
    if (bytes > std::numeric_limits<std::size_t>::max()) {
        fail(ResultCode::INVALID_ARGUMENT, "The image does not fit the host's memory.", false);
    }
    destination.resize(static_cast<std::size_t>(bytes));
    readback(destination.data(), destination.size(), 0, 0, -1, -1);
    return info;
}

// Copies a rectangle of the current image into host memory through a temporary buffer, waiting for
// the device once. Arguments are checked before device work begins, so a refused call leaves
// nothing behind. The rows arrive without padding, and false means there is no current image.
bool VulkanRendererInternal::readback(void* destination, std::size_t destinationBytes, std::uint32_t x,
    std::uint32_t y, std::int32_t width, std::int32_t height)
{
    if (!config().initialized) {
        fail(ResultCode::NOT_INITILIZED, "UlvoVulkanLib has to be initialized.", false);
    }
    std::lock_guard device(mDeviceMutex);
    std::lock_guard image(mImageMutex);
    if (mCurrentImage == nullptr) {
        return false;
    }
    checkExtentGiven(x, width, "Width has to be define if a x value is given.");
    checkExtentGiven(y, height, "Height has to be define if a y value is given.");
    const std::uint64_t columns
        = checkedExtent(x, width, mCurrentImage->width(), "X + width is larger than image width.");
    const std::uint64_t rows
        = checkedExtent(y, height, mCurrentImage->height(), "Y + height is larger than image height.");
    if (destination == nullptr) {
        fail(ResultCode::INVALID_ARGUMENT, "Readback destination is null.", false);
    }
    const std::uint64_t pixelBytes = mCurrentImage->format() == VK_FORMAT_R16_UNORM ? 2 : 8;
    // Both extents are at most 2^32 - 1; the product fits 64 bits only below 2^61 pixels, which they are.
    const std::uint64_t byteCount = columns * rows * pixelBytes;
    // The size has to match exactly, not just be large enough: a 4 x 3 rectangle in four channels
    // needs 4 * 3 * 8 = 96 bytes.
    if (byteCount != destinationBytes) {
        fail(ResultCode::INVALID_ARGUMENT,
            "Readback destination holds " + std::to_string(destinationBytes) + " bytes, the rectangle "
                + std::to_string(byteCount) + ".",
            false);
    }
    failIfLost();

    // A read-back the device has not finished holds its buffer: it is freed once its fence signals, and
    // until then a new one is refused rather than waited for or given a buffer of its own.
    releaseFinishedReadback();
    if (mPendingReadback) {
        fail(ResultCode::UNKNOWN_ERROR, "The device has not finished the last read-back.", true);
    }

    const VkDevice handle = mContext.deviceHandle();
    auto work = std::make_unique<ReadbackWork>(handle, mReadbackBytesHeld);
    BufferUtils::createCommandPools(handle, mContext.graphicsFamily, VK_COMMAND_POOL_CREATE_TRANSIENT_BIT, &work->pool, 1);
    VkCommandBuffer commands = VK_NULL_HANDLE;
    BufferUtils::allocateCommandBuffers(handle, &work->pool, VK_COMMAND_BUFFER_LEVEL_PRIMARY, 1, &commands, 1);
    BufferUtils::createBuffer(mContext, work->buffer, byteCount, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, VK_SHARING_MODE_EXCLUSIVE);
    // Recorded once the buffer exists, together with the shared counter; the destructor subtracts
    // the same amount.
    work->bytes = byteCount;
    mReadbackBytesHeld.fetch_add(byteCount);

    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkCheck(vkBeginCommandBuffer(commands, &begin));
    if (mCurrentImage->currentLayout != kFrameImageLayout) {
        transitionImageLayout(commands, mCurrentImage->currentLayout, kFrameImageLayout);
        mCurrentImage->currentLayout = kFrameImageLayout;
    }
    // Row length and image height of the buffer stay 0, which tells Vulkan that the rows are
    // tightly packed.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), 0};
    region.imageExtent = {static_cast<std::uint32_t>(columns), static_cast<std::uint32_t>(rows), 1};
    vkCmdCopyImageToBuffer(commands, mCurrentImage->image(), kFrameImageLayout, work->buffer.buffer, 1, &region);
    // A signalled fence alone does not make the transfer's writes visible to the host; this
    // barrier does.
    VkBufferMemoryBarrier toHost{};
    toHost.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
    toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    toHost.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toHost.buffer = work->buffer.buffer;
    toHost.size = VK_WHOLE_SIZE;
    vkCmdPipelineBarrier(
        commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &toHost, 0, nullptr);
    vkCheck(vkEndCommandBuffer(commands));
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    VkFenceCreateInfo fenceInfo{};
    fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    // A fence apart from the frames' own, so a slow read-back does not disturb their bookkeeping.
    vkCheck(vkCreateFence(handle, &fenceInfo, nullptr, &work->fence));
    vkCheck(vkQueueSubmit(mContext.graphicsQueue, 1, &submit, work->fence));
    try {
        waitForFence(work->fence);
    } catch (...) {
        // The one wait is over; the work stays until its fence signals.
        mPendingReadback = std::move(work);
        throw;
    }
    void* mapped = nullptr;
    // The memory is host-coherent, so no invalidate is needed before reading.
    vkCheck(vkMapMemory(handle, work->buffer.memory, 0, byteCount, 0, &mapped));
    std::memcpy(destination, mapped, static_cast<std::size_t>(byteCount));
    vkUnmapMemory(handle, work->buffer.memory);
    return true;
}

// Frees a read-back whose wait gave up, once the device has finished it. drawFrame and readback
// call it, so the buffer goes without a thread having to wait for it.
void VulkanRendererInternal::releaseFinishedReadback()
{
    if (!mPendingReadback) {
        return;
    }
    const VkDevice handle = mContext.deviceHandle();
    const VkFence fence = mPendingReadback->fence;
    // A timeout of 0 makes the replacement wait a mere look at the fence, like vkGetFenceStatus.
    const VkResult status = mFenceWait ? mFenceWait(handle, 1, &fence, 0) : vkGetFenceStatus(handle, fence);
    // A lost device keeps it until the device's objects go.
    if (status == VK_SUCCESS) {
        mPendingReadback.reset();
    }
}

void VulkanRendererInternal::setClearColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    std::lock_guard device(mDeviceMutex);
    // Maps 0..255 to 0..1, so 255 gives 1.0 and 51 gives 0.2. The colour is used from the next
    // frame on.
    mClearColor[0] = static_cast<float>(red) / 255.0f;
    mClearColor[1] = static_cast<float>(green) / 255.0f;
    mClearColor[2] = static_cast<float>(blue) / 255.0f;
    mClearColor[3] = 1.0f;
}

// Brings the view transform up to date with the current image, the drawable size and the display
// scale; it has to run after a change to one of them. Without an image the sides stay 0, and the
// transform then uses a fit scale and aspect of 1.
void VulkanRendererInternal::updateViewSettings()
{
    std::lock_guard device(mDeviceMutex);
    std::lock_guard image(mImageMutex);
    ViewSettings settings;
    if (mCurrentImage != nullptr) {
        settings.imageWidth = static_cast<std::uint32_t>(mCurrentImage->width());
        settings.imageHeight = static_cast<std::uint32_t>(mCurrentImage->height());
    }
    settings.viewWidth = mDrawableWidth;
    settings.viewHeight = mDrawableHeight;
    settings.zoomLowerLimit = kZoomLowerLimit;
    settings.zoomUpperLimit = kZoomUpperLimit;
    settings.displayScale = mDisplayScale;
    settings.aspectCorrection = true;
    mViewTransform.update(settings);
}

void VulkanRendererInternal::setZoom(int x, int y, float zoomFactor, float displayScale)
{
    {
        // Released before updateViewSettings, which takes the device mutex first; holding this one
        // across the call would reverse the lock order.
        std::lock_guard image(mImageMutex);
        mDisplayScale = displayScale;
    }
    updateViewSettings();
    // After the update, because zoomAt multiplies the factor by the display scale stored there. A
    // negative x or y zooms about the centre.
    mViewTransform.zoomAt(true, zoomFactor, static_cast<float>(x), static_cast<float>(y));
}

void VulkanRendererInternal::pan(float dx, float dy)
{
    // Changes the transform, which has its own lock, and draws nothing; the move shows with the
    // next frame.
    mViewTransform.pan(dx, dy);
}

float VulkanRendererInternal::zoomIn()
{
    // Negative coordinates select the view's centre as the fixed point.
    return mViewTransform.zoomIn(-1.0f, -1.0f);
}

float VulkanRendererInternal::zoomOut()
{
    return mViewTransform.zoomOut(-1.0f, -1.0f);
}

float VulkanRendererInternal::fitToView()
{
    mViewTransform.fit();
    // Read back rather than taken from the fit scale, because the zoom limits may have changed it.
    return mViewTransform.state().zoom;
}

float VulkanRendererInternal::zoom() const
{
    return mViewTransform.state().zoom;
}

void VulkanRendererInternal::setZoomCallback(std::function<void(float)> callback)
{
    {
        std::lock_guard device(mDeviceMutex);
        mZoomCallback = callback;
    }
    // Called outside the lock, so a callback that waits for another thread using the renderer does
    // not block it. It receives the current zoom at once; an empty callback just replaces the old
    // one.
    if (callback) {
        callback(zoom());
    }
}

} // namespace UlvoVulkanLib::Renderer
