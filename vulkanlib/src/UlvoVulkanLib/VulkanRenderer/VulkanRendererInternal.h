#pragma once

#include "UlvoVulkanLib/VulkanRenderer/ImageInfo.h"
#include "UlvoVulkanLib/VulkanRenderer/NativeView.h"
#include "UlvoVulkanLib/VulkanRenderer/ViewMapping.h"
#include "UlvoVulkanLib/VulkanRenderer/ZebraLevels.h"
#include "VulkanImage/VulkanImage.h"
#include "VulkanRenderer/OverlayLayers.h"
#include "VulkanRenderer/RenderTarget.h"
#include "VulkanRenderer/ViewTransform.h"
#include "utils/BufferUtils.h"
#include "utils/PipelineUtils.h"
#include "utils/VulkanContext.h"

#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace UlvoVulkanLib::Renderer {

struct ReadbackWork;

// An uploaded image and the descriptor set that samples it.
struct CachedImage {
    std::unique_ptr<VulkanImage> image;
    VkDescriptorSet descriptorSet = VK_NULL_HANDLE;
};

// Size and channel count of every image in the cache.
struct CacheKey {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    bool monochrome = false;
};

// What the device offers for showing host memory without a copy.
struct HostImportSupport {
    bool available = false;
    VkDeviceSize alignment = 0; // of the pointer and the size
    PFN_vkGetMemoryHostPointerPropertiesEXT getProperties = nullptr;
};

// The renderer behind the facades: its render target, device objects, a cache of up to ten uploaded images of
// one size and channel count, and the view transform. Frame images are sampled and read back in the GENERAL
// layout. Lock order: device mutex, image mutex, cache mutex; all recursive (render calls clear, both call
// resize and the cache reset). Every submission carries a fence, and every wait for one is bounded: work
// that does not finish within the frame wait fails that call (VK_TIMEOUT) and the next call waits again.
// A lost device (VK_ERROR_DEVICE_LOST) fails its call; the next frame, clear or resize makes the device
// and its objects again (the target, view transform and clear colour stay), and read-backs fail until then.
// A read-back whose wait gives up keeps its buffer until its fence signals; read-backs fail until then.
// cleanup forgets every failure counted. A retired swapchain goes once a later frame has finished.
class VulkanRendererInternal {
public:
    static constexpr std::uint32_t kFrames = 5;
    static constexpr std::size_t kCacheLimit = 10;
    static constexpr VkImageLayout kFrameImageLayout = VK_IMAGE_LAYOUT_GENERAL;

    VulkanRendererInternal();
    ~VulkanRendererInternal();
    VulkanRendererInternal(const VulkanRendererInternal&) = delete;
    VulkanRendererInternal& operator=(const VulkanRendererInternal&) = delete;

    void createSurface(const NativeView& view, void* unused);
    // Draws into target from the next init on (in place of a window's swapchain); the renderer must not be
    // initialised.
    void setRenderTarget(std::unique_ptr<RenderTarget> target);
    void init();
    void cleanup();
    bool isInitialised() const { return mInitialised.load(); }
    void resize(std::uint32_t width, std::uint32_t height);
    void render(std::uint32_t width, std::uint32_t height);
    void clear(std::uint32_t width, std::uint32_t height);
    ImageInfo currentImageInfo();
    // destinationBytes must equal the rectangle's packed byte count.
    bool readback(void* destination, std::size_t destinationBytes, std::uint32_t x, std::uint32_t y,
        std::int32_t width, std::int32_t height);
    // The whole current image into destination, sized to it; sizing and copy under one lock.
    ImageInfo readbackImage(std::vector<std::uint8_t>& destination);
    void setClearColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    void setZoom(int x, int y, float zoomFactor, float displayScale);
    void pan(float dx, float dy);
    float zoomIn();
    float zoomOut();
    float fitToView();
    float zoom() const;
    void setZoomCallback(std::function<void(float)> callback);
    void updateViewSettings();
    // Overlay layers and zebras, drawn from the next frame on (nothing is drawn here). setOverlay throws
    // INVALID_ARGUMENT for a bad layer, source or size; it does nothing while not initialised.
    void setOverlay(std::uint32_t layer, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
        std::int32_t x, std::int32_t y);
    // Any thread, without waiting for a draw: the picture written into the layer's image not drawn, kept under
    // tag; false when it cannot be (not initialised, no image of that size yet, the image still in use).
    bool stageOverlay(std::uint32_t layer, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
        std::int32_t x, std::int32_t y, std::uint64_t tag);
    // The picture staged under tag drawn from the next frame on; false when it is not the one staged last.
    bool showStagedOverlay(std::uint32_t layer, std::uint64_t tag);
    void hideOverlay(std::uint32_t layer);
    void setZebras(const ZebraLevels& levels);
    // Of the last frame drawn with an image.
    ViewMapping viewMapping();

    // For the uploads.
    std::recursive_mutex& deviceMutex() { return mDeviceMutex; }
    void clearClearedFlag() { mCleared.store(false); }
    // The entry stored for exactly that key, or an empty entry.
    CachedImage& findCachedImage(const void* key);
    // Takes the image into the cache under key and gives its descriptor set; a new size or channel count, or
    // a full cache, empties the cache first. False, with the image left to the caller, when not initialised or
    // the image belongs to another device.
    bool addCachedImage(const void* key, std::unique_ptr<VulkanImage>& image, VkDescriptorSet& set);
    void setCurrentImage(VulkanImage* image, VkDescriptorSet set);
    const VulkanContext& context() const { return mContext; }
    const HostImportSupport& hostImport() const { return mHostImport; }
    std::uint32_t drawableWidth() const { return mDrawableWidth; }
    std::uint32_t drawableHeight() const { return mDrawableHeight; }

    // For tests and benchmarks.
    RenderTarget* renderTarget() { return mTarget.get(); }
    VkSurfaceKHR surface() const { return mSurface; }
    std::size_t cachedImageCount();
    std::uint64_t imagesCached() const { return mImagesCached.load(); }
    VulkanImage* currentImage();
    ViewState viewState() const { return mViewTransform.state(); }
    // Whether every frame's fence is signalled, as it is between frames.
    bool frameFencesSignalled();
    // The longest wait for the device's work, kFrameWaitNs unless a test shortens it.
    void setFrameWait(std::uint64_t nanoseconds) { mFrameWaitNs.store(nanoseconds); }
    bool deviceLost() const { return mDeviceLost.load(); }
    // The device was lost and could not be made again, or the one made again was lost before it drew a
    // frame; false again once a frame is drawn, and after cleanup.
    bool deviceUnavailable() const { return mUnavailable.load(); }
    // Under the device mutex, before anything uses the device: makes a lost device again; throws when it
    // cannot be made.
    void remakeIfLost();
    using FenceWait = std::function<VkResult(VkDevice, std::uint32_t, const VkFence*, std::uint64_t)>;
    // Before any frame: the renderer's fence waits go through wait (a wait of 0 ns asks whether they are
    // signalled).
    void setFenceWait(FenceWait wait) { mFenceWait = std::move(wait); }
    // Bytes of read-back buffers the renderer holds now.
    std::uint64_t readbackBytesHeld() const { return mReadbackBytesHeld.load(); }

private:
    void recreateSwapchain(std::uint32_t width, std::uint32_t height);
    void resizeIfNeeded(std::uint32_t width, std::uint32_t height);
    // One frame: acquire, record (the current image when drawImage), submit, present, wait.
    void drawFrame(std::uint32_t width, std::uint32_t height, bool drawImage);
    void recordFrame(std::uint32_t frame, std::uint32_t imageIndex, bool drawImage);
    // After an acquire whose frame is not submitted: consumes the image's semaphore in a submission that
    // signals the frame's fence (reset already when fenceReset).
    void releaseAcquired(std::uint32_t frame, bool fenceReset);
    // A new signalled fence in place of one that a failed submit left unsignalled; the old one stays when
    // no new one can be made.
    void replaceFence(std::uint32_t frame);
    // A new render-finished semaphore for a frame whose present failed without waiting on it.
    void replaceRenderFinished(std::uint32_t frame);
    // Waits for the fence within the frame wait; throws on a timeout, and on a lost device, which it marks.
    void waitForFence(VkFence fence);
    // Waits for every frame's work (all the renderer submits carries a frame fence or is waited for at once).
    void waitFramesIdle();
    void waitForFences(const VkFence* fences, std::uint32_t count);
    // The frame's fence was waited for: once no frame is left on the device, the overlays learn it.
    void frameFinished(std::uint32_t frame);
    // Throws VK_ERROR_DEVICE_LOST while the device is lost.
    void failIfLost();
    void markLost();
    void recordImageDraw(VkCommandBuffer commands);
    void beginRenderPass(VkCommandBuffer commands, std::uint32_t imageIndex);
    // Waits for the frames, then releases the cached images.
    void resetImageCache();
    void releaseImageCache();
    void transitionImageLayout(VkCommandBuffer commands, VkImageLayout from, VkImageLayout to);
    // Frees the read-back left to the device once its fence has signalled; asks, never waits.
    void releaseFinishedReadback();
    void loadHostImport();
    void createFrameSync();
    void destroyFrameSync();
    void destroyDeviceObjects();

    float mDisplayScale = 1.0f;
    std::function<void(float)> mZoomCallback;
    VulkanContext mContext;
    VkSurfaceKHR mSurface = VK_NULL_HANDLE;
    std::unique_ptr<RenderTarget> mTarget;
    VkRenderPass mRenderPass = VK_NULL_HANDLE;
    VkFormat mBuiltFormat = VK_FORMAT_UNDEFINED;
    std::vector<VkFramebuffer> mFramebuffers;
    Buffer mVertexBuffer;
    Buffer mIndexBuffer;
    VkFence mFences[kFrames]{};
    VkSemaphore mImageAvailable[kFrames]{};
    VkSemaphore mRenderFinished[kFrames]{};
    VkCommandPool mCommandPools[kFrames]{};
    VkCommandBuffer mCommandBuffers[kFrames]{};
    std::uint32_t mDrawableWidth = 0;
    bool mRebuildTarget = false; // the last rebuild for the drawable size failed
    std::uint32_t mDrawableHeight = 0;
    VulkanImage* mCurrentImage = nullptr; // owned by the cache
    Pipeline mRgbaPipeline;
    Pipeline mMonoPipeline;
    Pipeline mOverlayPipeline;
    OverlayLayers mOverlays; // under the image mutex
    ZebraLevels mZebras; // under the image mutex
    ViewMapping mDrawnMapping; // under the image mutex
    VkDescriptorSet mCurrentSet = VK_NULL_HANDLE;
    VkDescriptorPool mDescriptorPool = VK_NULL_HANDLE;
    VkDescriptorSetLayout mSetLayout = VK_NULL_HANDLE;
    VkSampler mSampler = VK_NULL_HANDLE;
    CacheKey mCacheKey;
    std::map<const void*, CachedImage> mCache; // keys are addresses, never dereferenced
    std::recursive_mutex mCacheMutex; // guards mCache
    std::recursive_mutex mImageMutex; // guards the current image and set, image layouts, command recording
    std::recursive_mutex mDeviceMutex; // guards initialisation, the surface, the target, the drawable size
    std::atomic<bool> mInitialised{false};
    std::atomic<bool> mCleared{false};
    std::uint32_t mFrameIndex = 0;
    std::uint64_t mSubmitted = 0; // under the device mutex: frames submitted
    std::uint32_t mUnfinished = 0; // under the device mutex: a bit for each frame not known finished
    RasterPushConstant mPushConstants;
    float mClearColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    ViewTransform mViewTransform;
    HostImportSupport mHostImport;
    std::atomic<std::uint64_t> mImagesCached{0};
    std::atomic<std::uint64_t> mFrameWaitNs{kFrameWaitNs};
    std::atomic<bool> mDeviceLost{false};
    bool mRemade = false; // under the device mutex: made again since the last frame drawn
    std::atomic<bool> mUnavailable{false};
    FenceWait mFenceWait; // empty: vkWaitForFences
    std::atomic<std::uint64_t> mReadbackBytesHeld{0};
    std::unique_ptr<ReadbackWork> mPendingReadback; // under the image mutex: a read-back whose wait gave up
};

} // namespace UlvoVulkanLib::Renderer
