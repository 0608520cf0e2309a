#pragma once

#include "UlvoVulkanLib/VulkanRenderer/ImageInfo.h"
#include "UlvoVulkanLib/VulkanRenderer/NativeView.h"
#include "UlvoVulkanLib/VulkanRenderer/PitchedMemoryProvider.h"
#include "UlvoVulkanLib/VulkanRenderer/ViewMapping.h"
#include "UlvoVulkanLib/VulkanRenderer/ZebraLevels.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace UlvoVulkanLib::Renderer {

class VulkanRendererInternal;
class RendererProbe;

// Shows one 16-bit image, single- or four-channel, in a native view: fitted, zoomed or panned, cleared to a
// colour, read back. Failures are thrown as UlvoVulkanLib::ErrorValue; a frame whose work the device does
// not finish within its wait fails with VK_TIMEOUT, and the next frame tries again. A frame, upload or clear
// that returns was presented: one the window's swapchain cannot take, even made again, fails with
// VK_ERROR_OUT_OF_DATE_KHR. Facades constructed
// shared use one implementation while one of them lives; destroying any facade releases the implementation's
// device objects, so the others need init again. Operations may come from any thread; the implementation
// serialises them.
class VulkanRendererBase {
public:
    explicit VulkanRendererBase(bool shared);
    virtual ~VulkanRendererBase();
    VulkanRendererBase(const VulkanRendererBase&) = delete;
    VulkanRendererBase& operator=(const VulkanRendererBase&) = delete;

    // Memory the renderer could show without a copy; none from the renderers of this library.
    virtual std::shared_ptr<PitchedMemoryProvider> memoryProvider(bool monochrome) = 0;
    // Shows width x height pixels of 16-bit samples (R, G, B, A, or one channel), rows rowPitch bytes apart,
    // and draws them at the drawable size last given. Ignored while not initialised. Throws INVALID_ARGUMENT
    // for a null source, a zero size, a size beyond the device or a row pitch below one row.
    virtual void upload(const void* source, std::uint32_t width, std::uint32_t height, std::uint32_t rowPitch,
        bool monochrome)
        = 0;

    // Releases the device objects and forgets the failures counted (a device switch starts clean).
    void cleanup();
    // Once per implementation; later calls do nothing. COULD_NOT_CREATE_SURFACE when the view is unusable.
    void createSurface(const NativeView& view, void* unused = nullptr);
    bool isInitialised() const;
    void init();
    // A frame that finds the device lost makes it again. True when that failed, or when the device made
    // again was lost before it drew a frame: drawing cannot go on without the user's help.
    bool deviceUnavailable() const;
    // Sizes are the drawable's logical size; negative values count as 0.
    void render(int width, int height);
    void clear(int width, int height);
    void clear();
    ImageInfo currentImageInfo();
    // Copies a rectangle of the current image into destination (rows packed, 2 or 8 bytes per pixel);
    // width or height -1 means the whole extent. False without an image. INVALID_ARGUMENT when
    // destinationBytes is not the rectangle's byte count (the image may have changed since it was asked).
    // Waits for the device once, at most as long as a frame: VK_TIMEOUT when it does not finish; later
    // read-backs fail at once until it has.
    bool readback(void* destination, std::size_t destinationBytes, std::uint32_t x, std::uint32_t y,
        std::int32_t width, std::int32_t height);
    // The whole current image, its size and its pixels taken under one lock: destination is resized to
    // it (empty, and the info zero, without an image).
    ImageInfo readbackImage(std::vector<std::uint8_t>& destination);
    void setClearColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    float zoomIn();
    float zoomOut();
    float fitToView();
    float zoom() const;
    // x, y in logical view units, negative for the view centre.
    void setZoom(int x, int y, float zoomFactor, float displayScale);
    // dx, dy in drawable pixels.
    void pan(float dx, float dy);
    // Overlay layer 0 to 3 (and kImageOverlayLayer): width x height premultiplied RGBA 8-bit pixels, rows packed, placed with its
    // top-left corner at drawable pixel (x, y) and drawn over the image, higher layers last, from the next draw
    // of an image on (a clear draws none). Ignored while not initialised. INVALID_ARGUMENT for another layer,
    // a null source, a zero size or one beyond the device.
    void setOverlay(std::uint32_t layer, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
        std::int32_t x, std::int32_t y);
    // From any thread, without waiting for a draw in progress: the picture (as setOverlay's) written into the
    // layer's image the frames do not draw, kept under tag; showStagedOverlay then draws it from the next draw
    // on. False, with nothing written, when not initialised, before the layer has had a picture of that size
    // through setOverlay, or while the device may still read that image; INVALID_ARGUMENT as setOverlay.
    bool stageOverlay(std::uint32_t layer, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
        std::int32_t x, std::int32_t y, std::uint64_t tag);
    // False when the layer's last staged picture is not tag's, or setOverlay wrote the layer since.
    bool showStagedOverlay(std::uint32_t layer, std::uint64_t tag);
    void hideOverlay(std::uint32_t layer);
    // Layer 4 is the image layer: drawn first, stretched over the image as the image is drawn (zoom, pan, fit),
    // x and y unused; for a picture in place of the image, such as false colour.
    static constexpr std::uint32_t kImageOverlayLayer = 4;
    // From the next draw on; the default draws no zebras.
    void setZebras(const ZebraLevels& levels);
    // Where the image of the last frame drawn landed; invalid before one and after a clear.
    ViewMapping viewMapping();
    // Called at once with the current zoom when not empty.
    void setZoomCallback(std::function<void(float)> callback);

protected:
    VulkanRendererInternal& implementation() const { return *mImplementation; }

private:
    friend class RendererProbe;
    std::shared_ptr<VulkanRendererInternal> mImplementation;
};

} // namespace UlvoVulkanLib::Renderer
