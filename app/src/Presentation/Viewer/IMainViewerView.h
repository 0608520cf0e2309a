#pragma once

#include "Presentation/Viewer/ViewerArea.h"
#include "Presentation/Viewer/ViewerInfo.h"

#include <QList>
#include <QPoint>
#include <QPointF>
#include <QSize>
#include <QString>

#include <cstdint>

#include <functional>
#include <memory>

struct CropModel;
struct OverlaySettings;
struct ProbeReading;
class QWidget;
class QWindow;

namespace DalvLib {
class HostMemBlock;
namespace Sdk {
class LogSignalTap;
}
}

// The viewer window as its presenter and manager see it. GUI thread only. A failed draw of its operations
// is logged and told to the draw-failed handler, never thrown; only snapshot throws.
class IMainViewerView {
public:
    virtual ~IMainViewerView() = default;

    // The widget that hosts the viewer in a layout.
    virtual QWidget* widget() = 0;
    virtual QWindow* window() = 0;
    // Forgets the clip's frame lines and information and clears to the background colour.
    virtual void clear() = 0;
    virtual void setFrameLines(const QList<CropModel>& frameLines) = 0;
    virtual void setShowFramelines(bool show) = 0;
    virtual void setInfoText(const ViewerInfo& info) = 0;
    virtual void setShowInfoOverlay(bool show) = 0;
    virtual bool showInfoOverlay() = 0;
    // How clip pixels (the frame lines') reach the shown image: the crop, scaled to the output size.
    virtual void setClipGeometry(QPoint cropOffset, QSize cropSize, QSize outputSize)
    {
        (void)cropOffset;
        (void)cropSize;
        (void)outputSize;
    }
    // A display-referred clip (ProRes): false colour measures its display code in IRE-style bands, not stops.
    virtual void setDisplayReferred(bool displayReferred) { (void)displayReferred; }
    // A folder of frame files: the info box names each frame's file (pattern with "%07d"); empty for a clip.
    virtual void setFrameSequence(const QString& pattern, std::uint64_t startFrame)
    {
        (void)pattern;
        (void)startFrame;
    }
    // The pixel probe at a point or over a rectangle (from and to in logical window coordinates): Hover reads
    // once, Pin and Measure keep reading after each frame and mark the place, Clear stops and unmarks.
    enum class ProbeAction { Hover, Pin, Measure, Clear };
    virtual void probe(QPointF from, QPointF to, ProbeAction action)
    {
        (void)from;
        (void)to;
        (void)action;
    }
    // A snapshot of this view with its guides and info box (the timecode and number of the frame the last
    // snapshot holds) painted in, in a buffer of the view's own (valid
    // until the next call); the snapshot itself when nothing is drawn over the picture.
    virtual std::shared_ptr<const DalvLib::HostMemBlock> withOverlays(std::shared_ptr<const DalvLib::HostMemBlock> shot)
    {
        return shot;
    }
    // The render chain's log signal, for false colour.
    virtual void setLogSignalTap(std::shared_ptr<DalvLib::Sdk::LogSignalTap> tap) { (void)tap; }
    // The scopes' area: a drag from and to (logical window coordinates) outlines it, kept in clip pixels through
    // zoom, pan and resize; done tells the listener at the drag's end. clearScopesArea removes it and tells the
    // listener an empty area.
    virtual void markScopesArea(QPointF from, QPointF to, bool done)
    {
        (void)from;
        (void)to;
        (void)done;
    }
    virtual void clearScopesArea() {}
    virtual void setScopesAreaListener(std::function<void(const ViewerArea&)> listener) { (void)listener; }
    // Called on the GUI thread when an overlay needs the frame on screen shown again.
    virtual void setFrameWantedListener(std::function<void()> listener) { (void)listener; }
    // Playback stopped: the frame on screen stays as a still.
    virtual void playbackStopped() {}
    // While on, the probe's readings carry the log signal's figures for clips that have one.
    virtual void setProbeListening(bool on) { (void)on; }
    // Called on the GUI thread with each reading.
    virtual void setProbeListener(std::function<void(const ProbeReading&)> listener) { (void)listener; }
    // The guides and zebras drawn over the picture.
    virtual void setOverlaySettings(const OverlaySettings& settings) { (void)settings; }
    // The current image, 16 bits per sample, rows packed; the block points into the view's buffer and is
    // valid until the next snapshot or the view's end. A failed read-back throws (and is told to the
    // draw-failed handler first).
    virtual std::shared_ptr<const DalvLib::HostMemBlock> snapshot() = 0;
    // zoomPercent 100 shows one image pixel per logical pixel; anchor in logical window coordinates.
    virtual void setTransform(QSize imageSize, int zoomPercent, QPoint anchor) = 0;
    // In drawable pixels.
    virtual void pan(double dx, double dy) = 0;
    virtual void clearToBackground() = 0;
    // Called, on the GUI thread, after an operation or an event of the view failed to draw (logged).
    virtual void setDrawFailedHandler(std::function<void()> handler) { (void)handler; }
};
