#pragma once

#include "Presentation/Overlays/FalseColourWorker.h"
#include "Presentation/Overlays/OverlayCompositor.h"
#include "Presentation/Overlays/ProbeReading.h"
#include "Presentation/Overlays/ProbeWorker.h"
#include "Presentation/Viewer/IRenderWrapperAdapter.h"
#include "UlvoVulkanLib/VulkanRenderer/NativeView.h"
#include "UlvoVulkanLib/VulkanRenderer/VulkanRendererCpu.h"
#include "UlvoVulkanLib/VulkanRenderer/VulkanRendererMetal.h"
#include "Utils/GpuEnums.h"

#include <QObject>
#include <QPoint>
#include <QSize>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Draws the viewer's frames through the Vulkan renderer library. The CPU and the Metal facade share one
// renderer (one device, one surface, one swapchain); the selected device's platform picks the facade.
// render may come from any thread (the viewer sink calls it on the render chain's output thread, so the
// upload, draw and present keep off the GUI thread); the other operations come from the GUI thread, except
// setActive. render and setGpuDevice draw under one mutex; setTransform, resize, clearTo and pan record their
// change and draw it themselves when no draw is in progress, otherwise the thread drawing draws it once its
// own draw is done (it looks again after letting the mutex go), so the GUI thread never waits for a frame
// being drawn and no change waits for a later frame.
// currentRenderer and every call that uses it throw std::runtime_error "error" while neither CPU nor METAL
// is selected; library failures pass through.
class VulkanRendererWrapper : public QObject, public IRenderWrapperAdapter {
    Q_OBJECT

public:
    explicit VulkanRendererWrapper(QObject* parent = nullptr);
    ~VulkanRendererWrapper() override;

    // Uploads the frame and draws it; returns when it is presented and the queue is idle. False, with
    // nothing drawn, while inactive, for a block of another platform than the selected device's, and for
    // a frame whose size or row pitch its block cannot hold.
    bool render(std::shared_ptr<DalvLib::IMemBlock>& image, const DalvLib::DynamicMetadata& dm,
        const DalvLib::StaticMetadata& sm) override;
    void setGpuDevice(const GpuDevice& device) override;
    // While active: an inactive wrapper draws nothing, and its frames keep the GUI thread's road.
    bool rendersOnAnyThread() const override { return isActive(); }
    bool drawingUnavailable() const override;

    // The window the renderer presents into; the library makes its surface once. The frames go to the X server
    // on a connection of the renderer's own, opened to the window's display: render presents on the chain's
    // output thread, and on Qt's connection a frame on its way to the server would hold up every request of
    // the GUI thread. Qt's connection serves when no other reaches the window.
    void setWindow(xcb_connection_t* qtConnection, std::uint32_t window);
    // Applied at once when imageSize is the last frame's size, otherwise with the first frame of that size.
    void setTransform(QSize imageSize, QPoint anchor, float zoom, float devicePixelRatio);
    // Draws the current image at this drawable size (logical pixels).
    void resize(int width, int height);
    // Sets the clear colour and clears the view until the next frame; a frame being drawn on another
    // thread is cleared after it, so it cannot land on the cleared view.
    void clearTo(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    // Moves the view by (dx, dy) view pixels, in order with a zoom still to be drawn; draws nothing.
    void pan(float dx, float dy);
    UlvoVulkanLib::Renderer::VulkanRendererBase& currentRenderer() override;
    // The frame whose picture a readback holds.
    struct ShownFrame {
        std::optional<DalvLib::Timecode> timecode;
        std::optional<std::uint64_t> frameNumber;
    };
    // Reads the current image back (as VulkanRendererBase::readbackImage) with the frame it is of: read again
    // when a frame was uploaded meanwhile (a few times at most; the last frame known then).
    ShownFrame readbackShown(std::vector<std::uint8_t>& destination);

    // What is drawn over the picture from now on; redraws when it changed, unless told not to.
    void setOverlayScene(const OverlayScene& scene, bool redraw = true);
    const OverlayCompositor& overlays() const { return mOverlays; }
    // Where the image of the last frame landed; any thread.
    UlvoVulkanLib::Renderer::ViewMapping viewMapping();
    // Reads the probe's pixels on a thread of its own and emits probeRead on the GUI thread; a pinned request
    // is read again after every frame drawn, until clearProbe.
    void probe(const ProbeRequest& request);
    void clearProbe();
    // While on, the probe keeps the log signal of each frame shown and reads it out beside the shown values;
    // GUI thread.
    void setProbeListening(bool on);
    // False colour in place of the picture, from the log signal of this tap; GUI thread.
    void setLogSignalTap(std::shared_ptr<DalvLib::Sdk::LogSignalTap> tap);
    void setFalseColourEnabled(bool enabled);
    // A display-referred clip: false colour of the frames' display code in IRE-style bands; GUI thread.
    void setFalseColourDisplayReferred(bool displayReferred);
    bool falseColourShown() const;
    // False-colour pictures drawn with a frame or over the frame on screen so far; any thread.
    std::uint64_t falseColourPictures() const;
    // The step (image pixels a picture pixel either way) of the false colour drawn last; any thread.
    std::uint32_t falseColourStep() const;
    // The step of the raw clip plane the last picture shown was made with (0: none, or a clip without one).
    std::uint32_t falseColourPlaneStep() const;
    // Called on the GUI thread when false colour needs the frame on screen shown again (its log signal came
    // without what false colour reads); GUI thread.
    void setFrameWantedListener(std::function<void()> listener);
    // Playback stopped: false colour makes sure the frame left shown is the one it shows; GUI thread.
    void playbackStopped();

signals:
    void probeRead(const ProbeReading& reading);

public:
    // Size of the last frame given to render; (-1, -1) before the first.
    QSize frameSize() const;
    bool transformPending() const;
    // Tests: called by a thread that found no recorded changes after its draw, just before it lets the draw go.
    void setNoChangesHook(std::function<void()> hook) { mNoChangesHook = std::move(hook); }
    // Tests: called on the drawing thread with each false-colour picture as it is put over the image and its
    // count (falseColourPictures once shown), and after each frame's draw with the frame's number, whether the
    // false-colour legend is over it and the count of the picture over it (0: none); set before any frame.
    void setFalseColourShownHook(std::function<void(const FalseColourPicture&, std::uint64_t)> hook)
    {
        mFalseColourShownHook = std::move(hook);
    }
    void setFrameDrawnHook(std::function<void(std::uint64_t, bool, std::uint64_t)> hook)
    {
        mFrameDrawnHook = std::move(hook);
    }

private:
    // What the GUI thread asked for since the last draw of its changes, drawn in this order: the pan
    // recorded before the zoom, the zoom, the pan recorded after it, the clear, the redraw.
    struct ViewChanges {
        bool panBefore = false;
        float panBeforeX = 0.0f;
        float panBeforeY = 0.0f;
        bool zoom = false;
        int anchorX = 0;
        int anchorY = 0;
        float zoomFactor = 1.0f;
        float ratio = 1.0f;
        bool panAfter = false;
        float panAfterX = 0.0f;
        float panAfterY = 0.0f;
        bool clear = false;
        std::uint8_t clearColour[3] = {};
        bool resize = false;

        bool any() const { return panBefore || zoom || panAfter || clear || resize; }
        // The recorded zoom is not drawn: a pan after it comes before a later zoom.
        void dropZoom();
    };

    UlvoVulkanLib::Renderer::VulkanRendererBase& rendererFor(GpuEnums::Platform platform);
    std::shared_ptr<FalseColourWorker> makeFalseColourWorker(std::shared_ptr<DalvLib::Sdk::LogSignalTap> tap);
    // GUI thread: a false-colour picture no frame took since it came is drawn over the frame on screen.
    void drawLeftFalseColour();
    // Draws the recorded changes now, or leaves them to the draw in progress; throws the first failure of
    // the changes it drew.
    void drawChangesOrHandOff();
    // Draws the recorded changes, then lets the draw mutex go; takes it again for changes recorded meanwhile
    // unless another thread holds it, which then draws them. Returns the first failure (null when none),
    // once the mutex is let go.
    std::exception_ptr drawChangesAndUnlock(std::unique_lock<std::mutex>& draw);
    void drawChanges(const ViewChanges& changes, int viewWidth, int viewHeight);

    // Held across every draw.
    std::mutex mDrawMutex;
    // Used under the draw mutex, its scene set from the GUI thread.
    OverlayCompositor mOverlays;
    // Guards the members below except the facades, which lock themselves; never held across a draw.
    mutable std::mutex mMutex;
    ViewChanges mChanges;
    // Odd while an upload is under way; the frame of the last upload done.
    std::uint64_t mUploadCount = 0;
    ShownFrame mShown;

    int mFrameWidth = -1;
    int mFrameHeight = -1;
    // The transform waiting for the first frame of its image size.
    int mPendingWidth = 0;
    int mPendingHeight = 0;
    float mPendingZoom = 1.0f;
    float mPendingRatio = 1.0f;
    int mPendingAnchorX = 0;
    int mPendingAnchorY = 0;
    // The view size of the last resize, for redrawing a frame whose transform was waiting for it.
    int mViewWidth = 0;
    int mViewHeight = 0;
    bool mPending = false;
    std::function<void()> mNoChangesHook; // set before any draw
    std::function<void(const FalseColourPicture&, std::uint64_t)> mFalseColourShownHook; // set before any frame
    std::function<void(std::uint64_t, bool, std::uint64_t)> mFrameDrawnHook;            // set before any frame
    // Written under the draw mutex; read without it by currentRenderer.
    std::atomic<GpuEnums::Platform> mPlatform{GpuEnums::Platform::CPU};
    // The connection the surface presents through (empty while it is Qt's); goes after the facades.
    std::shared_ptr<xcb_connection_t> mPresentConnection;
    // Under mMutex: the pinned probe, read again after each frame.
    std::optional<ProbeRequest> mPinnedProbe;
    // Under mMutex: the false-colour picture to upload with the next draw, or the layer to hide.
    std::shared_ptr<const FalseColourPicture> mPendingFalseColour;
    std::uint64_t mPendingFalseColourTag = 0; // its tag in the renderer's staged layer, 0 when not staged
    std::atomic<std::uint64_t> mFalseColourTags{0};
    bool mHideFalseColour = false;
    // Whether false colour is on: a picture the worker hands over after it was switched off is dropped.
    bool mFalseColourOn = false;
    bool mFalseColourShown = false;
    std::uint64_t mFalseColourPictures = 0;
    std::uint64_t mFalseColourOver = 0; // the count of the picture over the image, 0 while none is
    std::uint32_t mFalseColourStep = 0;
    std::uint32_t mFalseColourPlaneStep = 0;
    std::function<void()> mFrameWanted; // GUI thread
    std::chrono::steady_clock::time_point mLastFrameTime;
    // Longer than this without a frame, the viewer shows a still.
    static constexpr std::chrono::milliseconds kFrameGap{80};
    // Under the draw mutex: uploads or hides the false-colour layer as asked.
    void applyFalseColour(UlvoVulkanLib::Renderer::VulkanRendererBase& renderer);
    void onFalseColour(std::shared_ptr<const FalseColourPicture> picture);
    // Under the draw mutex, after a draw: false colour learns the scale the image is shown at.
    void tellFalseColourScale(UlvoVulkanLib::Renderer::VulkanRendererBase& renderer);
    // Shared with the drawing thread, which takes it under mMutex.
    std::shared_ptr<FalseColourWorker> mFalseColourWorker;
    bool mFalseColourDisplayReferred = false; // GUI thread
    // Made with the first probe (set under mMutex); stopped before the facades go.
    std::unique_ptr<ProbeWorker> mProbeWorker;
    void makeProbeWorker();
    // GUI thread: the chain's log signal and the probe's subscription to it (0 while none).
    std::shared_ptr<DalvLib::Sdk::LogSignalTap> mLogTap;
    std::uint64_t mProbeTapId = 0;
    bool readProbeArea(const QRect& area, std::vector<std::uint16_t>& samples, std::uint32_t& channels);
    // Declared in this order: the Metal facade goes first.
    UlvoVulkanLib::Renderer::VulkanRendererCpu mCpuRenderer{true};
    UlvoVulkanLib::Renderer::VulkanRendererMetal mMetalRenderer{true};
};
