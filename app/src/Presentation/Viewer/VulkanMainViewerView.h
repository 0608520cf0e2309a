#pragma once

#include "DalvLib/Timecode.h"
#include "Presentation/ClipSettings/CropModel.h"
#include "Presentation/Overlays/OverlayScene.h"
#include "Presentation/Viewer/IMainViewerView.h"
#include "Presentation/Viewer/ViewerInfo.h"

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class VulkanRendererWrapper;

// The viewer window: a native X11 window whose Vulkan surface the wrapper's renderer presents into, shown
// in the widget layout through a window container. Without X11 (the offscreen platform) it warns once and
// has no surface; frames then reach no screen. Draws over the picture, when switched on, the clip's frame
// lines, the guides and the info box (through the wrapper's overlay layers). GUI thread only. Operations and event handlers that draw log a failure (a device that
// stopped, no device, the wrapper gone) and tell the draw-failed handler; none reaches the caller, except
// a failed snapshot.
class VulkanMainViewerView : public QWindow, public IMainViewerView {
public:
    static constexpr int kResizeDelayMs = 8;
    static constexpr int kPanCallsPerRedraw = 6;

    // Neither is owned; the parent becomes the container's parent. Once the wrapper is gone, the view no
    // longer draws: its operations log that and its event handlers do nothing.
    VulkanMainViewerView(VulkanRendererWrapper* wrapper, QWidget* parent);
    ~VulkanMainViewerView() override;

    // The container, made on the first call; it then owns this window.
    QWidget* widget() override;
    QWindow* window() override { return this; }
    void clear() override;
    void setFrameLines(const QList<CropModel>& frameLines) override;
    void setShowFramelines(bool show) override;
    void setInfoText(const ViewerInfo& info) override;
    void setShowInfoOverlay(bool show) override;
    bool showInfoOverlay() override { return mScene.showInfo; }
    void setClipGeometry(QPoint cropOffset, QSize cropSize, QSize outputSize) override;
    void setOverlaySettings(const OverlaySettings& settings) override;
    void setFrameSequence(const QString& pattern, std::uint64_t startFrame) override;
    const OverlayScene& overlayScene() const { return mScene; }
    void probe(QPointF from, QPointF to, ProbeAction action) override;
    void setProbeListener(std::function<void(const ProbeReading&)> listener) override;
    void setProbeListening(bool on) override;
    void markScopesArea(QPointF from, QPointF to, bool done) override;
    void clearScopesArea() override;
    void setScopesAreaListener(std::function<void(const ViewerArea&)> listener) override;
    void setFrameWantedListener(std::function<void()> listener) override;
    void playbackStopped() override;
    void setLogSignalTap(std::shared_ptr<DalvLib::Sdk::LogSignalTap> tap) override;
    void setDisplayReferred(bool displayReferred) override;
    std::shared_ptr<const DalvLib::HostMemBlock> withOverlays(std::shared_ptr<const DalvLib::HostMemBlock> shot) override;
    std::shared_ptr<const DalvLib::HostMemBlock> snapshot() override;
    // Zoom factor zoomPercent / 100 within 0.1 and 9.0; redraws.
    void setTransform(QSize imageSize, int zoomPercent, QPoint anchor) override;
    // Moves the image; every sixth call redraws.
    void pan(double dx, double dy) override;
    // The background colour (16, 16, 16) until the next frame.
    void clearToBackground() override;
    void setDrawFailedHandler(std::function<void()> handler) override { mDrawFailed = std::move(handler); }

    QSize size() const override { return geometry().size(); }

    const QList<CropModel>& frameLines() const { return mScene.frameLines; }
    bool showFramelines() const { return mScene.showFrameLines; }
    const ViewerInfo& info() const { return mScene.info; }
    int panCount() const { return mPanCount; }
    bool clearsOnExpose() const { return mClearOnExpose; }
    bool hasSurface() const { return mHasSurface; }
    // Redraws the resize timer has made (for resizes and for every expose after the first).
    int resizeRedraws() const { return mResizeRedraws; }
    // A resize or expose waits for its redraw.
    bool redrawPending() const { return mResizeTimer.isActive(); }

protected:
    bool event(QEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onResizeTimeout();
    // Where every draw of the view enters the renderer: a failure is logged and told, never thrown (the
    // presenters' slots and Qt's event delivery must not see it).
    template <typename Call>
    void guarded(const char* what, Call&& call);
    void tellDrawFailed();
    // Hands the scene to the wrapper, which redraws when it changed.
    void updateOverlays();
    // The shown-image pixels under a point (rectangle false: the pixel at from) or a drag, and the clip pixels
    // they show; empty where they miss the image or no image is drawn. Throws as wrapper() does.
    ViewerArea areaAt(QPointF from, QPointF to, bool rectangle);

    // Throws std::runtime_error once the wrapper is gone.
    VulkanRendererWrapper& wrapper() const;

    // The composition root may destroy the wrapper before the main window that owns this view.
    QPointer<VulkanRendererWrapper> mWrapper;
    QWidget* mParentWidget;
    QWidget* mContainer = nullptr;
    // The frame lines, the info box and everything else drawn over the picture.
    OverlayScene mScene;
    std::vector<std::uint8_t> mSnapshotBuffer;
    // The frame the snapshot buffer holds.
    std::optional<DalvLib::Timecode> mSnapshotTimecode;
    std::optional<std::uint64_t> mSnapshotFrameNumber;
    std::vector<std::uint8_t> mOverlaySnapshot;
    bool mClearOnExpose = true;
    int mPanCount = 0;
    int mResizeRedraws = 0;
    bool mHasSurface = false;
    QTimer mResizeTimer;
    std::function<void()> mDrawFailed;
    std::function<void(const ProbeReading&)> mProbeListener;
    std::function<void(const ViewerArea&)> mScopesAreaListener;
    QMetaObject::Connection mProbeConnection;
};
