/*
 * Keeps the scene of overlays drawn over the picture and turns the viewer's requests into calls on
 * a renderer wrapper that may already be gone. Most setters change mScene and hand it over whole;
 * draws go through guarded, which turns an exception into a log line and a call of the draw-failed
 * handler. Window positions become image and clip pixels in areaAt, shared by the probe and the
 * scopes area. Resizes and later exposes share one short timer, so a burst ends in one redraw. For
 * a saved picture snapshot comes before withOverlays, which labels it with the timecode and frame
 * number snapshot stored.
 */
#include "Presentation/Viewer/VulkanMainViewerView.h"

#include "DalvLib/HostMemBlock.h"
#include "Presentation/Overlays/OverlayPainter.h"
#include "Presentation/Viewer/VulkanRendererWrapper.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPlatformSurfaceEvent>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace {

// Limits setTransform puts on the zoom factor: 5 percent gives 0.05 and becomes 0.1, 1200 percent
// gives 12 and becomes 9.
constexpr float kMinZoom = 0.1f;
constexpr float kMaxZoom = 9.0f;
constexpr std::uint8_t kBackground = 16;

} // namespace

// The wrapper must be alive here when the platform is X11: it is used without the null check the
// later methods make.
VulkanMainViewerView::VulkanMainViewerView(VulkanRendererWrapper* wrapper, QWidget* parent)
    : QWindow(static_cast<QWindow*>(nullptr))
    , mWrapper(wrapper)
    , mParentWidget(parent)
{
    setFlags(flags() | Qt::FramelessWindowHint);
    // Set before create(), which makes the native window for this kind of surface; winId() below
    // then names that window for the wrapper.
    setSurfaceType(QSurface::VulkanSurface);
    create();
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 != nullptr && x11->connection() != nullptr) {
        mWrapper->setWindow(x11->connection(), static_cast<std::uint32_t>(winId()));
        mHasSurface = true;
    } else {
        qWarning("The viewer window has no X11 surface on the platform \"%s\": frames are not shown",
            qPrintable(QGuiApplication::platformName()));
    }
    mResizeTimer.setSingleShot(true);
    mResizeTimer.setInterval(kResizeDelayMs);
    // With this view as context object the connection ends with the view, so the timer cannot call
    // into a destroyed one.
    QObject::connect(&mResizeTimer, &QTimer::timeout, this, [this] { onResizeTimeout(); });
}

VulkanMainViewerView::~VulkanMainViewerView()
{
    mResizeTimer.stop();
    mSnapshotBuffer = {};
    mScene.frameLines.clear();
    // While this class still handles the surface event: the renderer lets go of the window first.
    destroy();
}

VulkanRendererWrapper& VulkanMainViewerView::wrapper() const
{
    // QPointer becomes null by itself when the wrapper is destroyed, so nobody has to tell the
    // view. Outside guarded the exception reaches the caller.
    if (!mWrapper)
        throw std::runtime_error("the viewer's render wrapper is gone");
    return *mWrapper;
}

QWidget* VulkanMainViewerView::widget()
{
    if (mContainer == nullptr) {
        // The container takes over this window as its child, so later calls must return the same
        // container instead of making a second one.
        mContainer = QWidget::createWindowContainer(this, mParentWidget);
    }
    return mContainer;
}

// Resets what belongs to the clip and keeps the user's switches: the frame-line and info switches
// and the guides stay as they were for the next clip.
void VulkanMainViewerView::clear()
{
    mScene.frameLines.clear();
    mScene.info = ViewerInfo{QStringLiteral("no clip selected"), QSize(-1, -1)};
    // Sizes of -1 stand for unknown: areaAt converts to clip pixels only when crop and output
    // sizes are above 0.
    mScene.cropSize = QSize(-1, -1);
    mScene.outputSize = QSize(-1, -1);
    mScene.cropOffset = QPoint();
    mScene.sequencePattern.clear();
    mScene.sequenceStart = 0;
    mScene.probeMark = QRect();
    // Another clip's picture: its area is not this one's.
    if (!mScene.scopesArea.isEmpty()) {
        mScene.scopesArea = QRect();
        // Told after the area is reset, so a listener that looks at the scene finds it empty
        // already. Without an area there is no call.
        if (mScopesAreaListener) {
            mScopesAreaListener(ViewerArea{});
        }
    }
    if (mWrapper) {
        mWrapper->clearProbe();
        // The clear below draws no overlays; the next frame draws this scene.
        mWrapper->setOverlayScene(mScene, false);
    }
    clearToBackground();
}

void VulkanMainViewerView::setFrameLines(const QList<CropModel>& frameLines)
{
    mScene.frameLines = frameLines;
    updateOverlays();
}

void VulkanMainViewerView::setShowFramelines(bool show)
{
    mScene.showFrameLines = show;
    updateOverlays();
}

void VulkanMainViewerView::setInfoText(const ViewerInfo& info)
{
    mScene.info = info;
    updateOverlays();
}

void VulkanMainViewerView::setShowInfoOverlay(bool show)
{
    mScene.showInfo = show;
    updateOverlays();
}

void VulkanMainViewerView::setClipGeometry(QPoint cropOffset, QSize cropSize, QSize outputSize)
{
    mScene.cropOffset = cropOffset;
    mScene.cropSize = cropSize;
    mScene.outputSize = outputSize;
    updateOverlays();
}

void VulkanMainViewerView::setOverlaySettings(const OverlaySettings& settings)
{
    mScene.guides = settings;
    updateOverlays();
    // The switch goes to the wrapper separately from the scene, because the false-colour pictures
    // come from a worker there.
    if (mWrapper) {
        mWrapper->setFalseColourEnabled(settings.falseColour);
    }
}

void VulkanMainViewerView::setLogSignalTap(std::shared_ptr<DalvLib::Sdk::LogSignalTap> tap)
{
    if (mWrapper) {
        mWrapper->setLogSignalTap(std::move(tap));
        // The wrapper makes a new worker for a new tap and does not switch it on itself, so the
        // current setting is given again, after the tap. Without a tap this call makes a worker
        // for the display code when false colour is on.
        mWrapper->setFalseColourEnabled(mScene.guides.falseColour);
    }
}

void VulkanMainViewerView::setFrameSequence(const QString& pattern, std::uint64_t startFrame)
{
    mScene.sequencePattern = pattern;
    mScene.sequenceStart = startFrame;
    updateOverlays();
}

void VulkanMainViewerView::setDisplayReferred(bool displayReferred)
{
    if (mWrapper) {
        mWrapper->setFalseColourDisplayReferred(displayReferred);
    }
}

std::shared_ptr<const DalvLib::HostMemBlock> VulkanMainViewerView::withOverlays(
    std::shared_ptr<const DalvLib::HostMemBlock> shot)
{
    if (!shot || !mWrapper) {
        return shot;
    }
    // The wrapper's frame size may have changed since the shot was taken, so the byte count
    // decides. A 1920 x 1080 frame has 2,073,600 pixels: 16,588,800 bytes mean four 16-bit
    // channels, 4,147,200 bytes mean one. Any other count returns the shot unpainted.
    const QSize size = mWrapper->frameSize();
    const std::uint64_t pixels = size.width() > 0 && size.height() > 0
        ? static_cast<std::uint64_t>(size.width()) * static_cast<std::uint64_t>(size.height())
        : 0;
    const std::uint64_t bytes = shot->constData().size;
    const bool four = pixels > 0 && bytes == pixels * 8;
    const bool mono = pixels > 0 && bytes == pixels * 2;
    // Worked on as a copy: the probe mark and the scopes area are left out of the saved picture
    // but stay on screen.
    OverlayScene scene = mScene;
    scene.falseColourScale = mWrapper->overlays().falseColourScale();
    scene.probeMark = QRect();
    scene.scopesArea = QRect();
    if ((!four && !mono) || (!OverlayPainter::hasGuides(scene) && !scene.showInfo)) {
        return shot;
    }
    // Painted on a 16-bit RGBA copy; a single-channel picture takes back the painted red.
    QImage image(size, QImage::Format_RGBA64);
    const auto* samples = reinterpret_cast<const std::uint16_t*>(shot->constData().ptr);
    // The shot is packed without gaps, so its rows start at y * width pixels, while the image is
    // asked for its own row addresses.
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(image.scanLine(y));
        const std::uint64_t first = static_cast<std::uint64_t>(y) * size.width();
        for (int x = 0; x < size.width(); ++x) {
            std::uint16_t* p = row + static_cast<std::ptrdiff_t>(x) * 4;
            if (four) {
                std::memcpy(p, samples + (first + x) * 4, 8);
            } else {
                // Grey goes into the three colours with full alpha, so the painter sees an opaque
                // picture.
                p[0] = p[1] = p[2] = samples[first + x];
                p[3] = 65535;
            }
        }
    }
    // Text grows with the picture: 1080 rows or fewer give 1, 2160 rows give 2, which also widens
    // the margin below from 8 to 16 pixels.
    const double textScale = std::max(1.0, size.height() / 1080.0);
    {
        // The inner block ends the painter before the image's pixels are copied out below.
        QPainter painter(&image);
        OverlayPainter::paintGuides(painter, scene, size, {}, textScale);
        if (scene.showInfo) {
            // Number and timecode are those of the last snapshot(), which may differ from the
            // frame on screen by now.
            const QImage box = OverlayPainter::paintInfo(
                OverlayPainter::infoLines(OverlayCompositor::infoOf(scene, mSnapshotFrameNumber), mSnapshotTimecode,
                    mSnapshotFrameNumber),
                textScale);
            const int margin = static_cast<int>(8 * textScale);
            painter.drawImage(QPoint(margin, margin), box);
        }
    }
    mOverlaySnapshot.resize(static_cast<std::size_t>(bytes));
    auto* out = reinterpret_cast<std::uint16_t*>(mOverlaySnapshot.data());
    for (int y = 0; y < size.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint16_t*>(image.constScanLine(y));
        const std::uint64_t first = static_cast<std::uint64_t>(y) * size.width();
        for (int x = 0; x < size.width(); ++x) {
            const std::uint16_t* p = row + static_cast<std::ptrdiff_t>(x) * 4;
            if (four) {
                std::memcpy(out + (first + x) * 4, p, 8);
            } else {
                out[first + x] = p[0];
            }
        }
    }
    // Made from the address and size of mOverlaySnapshot, a member that the next painted shot
    // overwrites.
    return std::make_shared<const DalvLib::HostMemBlock>(mOverlaySnapshot.data(), mOverlaySnapshot.size());
}

void VulkanMainViewerView::setProbeListener(std::function<void(const ProbeReading&)> listener)
{
    mProbeListener = std::move(listener);
    // Connected once, on the first call with a live wrapper. Later calls only replace the
    // function, and an empty one silences the readings.
    if (!mProbeConnection && mWrapper) {
        mProbeConnection = QObject::connect(mWrapper, &VulkanRendererWrapper::probeRead, mWrapper,
            [this](const ProbeReading& reading) {
                if (mProbeListener) {
                    mProbeListener(reading);
                }
            });
    }
}

void VulkanMainViewerView::setProbeListening(bool on)
{
    if (mWrapper) {
        mWrapper->setProbeListening(on);
    }
}

// Goes from window coordinates to image pixels, cuts the result to the image and then converts it
// to clip pixels. While crop or output size is unknown, the clip area is the image area and
// clipSize keeps its default.
ViewerArea VulkanMainViewerView::areaAt(QPointF from, QPointF to, bool rectangle)
{
    ViewerArea result;
    const UlvoVulkanLib::Renderer::ViewMapping m = wrapper().viewMapping();
    if (!m.valid || m.scaleX <= 0.0f || m.scaleY <= 0.0f) {
        return result;
    }
    const double ratio = devicePixelRatio();
    // Window positions are logical, the mapping is in device pixels. With ratio 2, offset 100 and
    // scale 0.5, x = 150 gives (300 - 100) / 0.5 = pixel 400. Rounding down matters left of the
    // image: -0.4 must become -1, outside, where a plain cast would give pixel 0.
    const auto imagePoint = [&](QPointF logical) {
        return QPoint(static_cast<int>(std::floor((logical.x() * ratio - m.offsetX) / m.scaleX)),
            static_cast<int>(std::floor((logical.y() * ratio - m.offsetY) / m.scaleY)));
    };
    const QRect image(0, 0, static_cast<int>(m.imageWidth), static_cast<int>(m.imageHeight));
    // A drag to the left or upwards gives a negative width or height, which normalized() turns
    // round.
    const QRect area = rectangle ? QRect(imagePoint(from), imagePoint(to)).normalized()
                                 : QRect(imagePoint(from), QSize(1, 1));
    result.imageArea = area.intersected(image);
    if (result.imageArea.isEmpty()) {
        return result;
    }
    // Back through the output scaling and the crop to clip pixels.
    result.clipArea = result.imageArea;
    if (mScene.cropSize.width() > 0 && mScene.cropSize.height() > 0 && mScene.outputSize.width() > 0
        && mScene.outputSize.height() > 0) {
        // Crop width 3840 shown at output width 1920 gives sx = 2. With crop offset 100, image
        // columns 10 to 19 give left = 120 and right = 140, so clip columns 120 to 139. Left and
        // top round down, right and bottom round up, so partly covered clip pixels count.
        const double sx = static_cast<double>(mScene.cropSize.width()) / mScene.outputSize.width();
        const double sy = static_cast<double>(mScene.cropSize.height()) / mScene.outputSize.height();
        const QRect& a = result.imageArea;
        const int left = mScene.cropOffset.x() + static_cast<int>(std::floor(a.left() * sx));
        const int top = mScene.cropOffset.y() + static_cast<int>(std::floor(a.top() * sy));
        const int right = mScene.cropOffset.x() + static_cast<int>(std::ceil((a.right() + 1) * sx));
        const int bottom = mScene.cropOffset.y() + static_cast<int>(std::ceil((a.bottom() + 1) * sy));
        // right and bottom lie one past the last pixel, hence the minus 1; the maximum keeps the
        // area at least one pixel wide and high.
        result.clipArea = QRect(QPoint(left, top), QPoint(std::max(left, right - 1), std::max(top, bottom - 1)));
        if (mScene.info.imageSize.width() > 0 && mScene.info.imageSize.height() > 0) {
            result.clipSize = mScene.info.imageSize;
        }
    }
    return result;
}

// Clear drops the pinned probe and its mark. Measure reads the dragged rectangle, other actions
// the one pixel at from. A Hover is not pinned and leaves an earlier mark alone; a position off
// the image changes nothing.
void VulkanMainViewerView::probe(QPointF from, QPointF to, ProbeAction action)
{
    guarded("probe", [&] {
        if (action == ProbeAction::Clear) {
            wrapper().clearProbe();
            mScene.probeMark = QRect();
            wrapper().setOverlayScene(mScene);
            return;
        }
        const ViewerArea area = areaAt(from, to, action == ProbeAction::Measure);
        if (area.isEmpty()) {
            return;
        }
        ProbeRequest request;
        request.imageArea = area.imageArea;
        request.clipArea = area.clipArea;
        request.clipSize = area.clipSize;
        request.area = action == ProbeAction::Measure;
        request.pinned = action != ProbeAction::Hover;
        if (request.pinned) {
            mScene.probeMark = request.imageArea;
            wrapper().setOverlayScene(mScene);
        }
        wrapper().probe(request);
    });
}

// The mark follows the drag, but the listener is told only when the drag is done. An area off the
// image changes nothing.
void VulkanMainViewerView::markScopesArea(QPointF from, QPointF to, bool done)
{
    guarded("area", [&] {
        const ViewerArea area = areaAt(from, to, true);
        if (area.isEmpty()) {
            return;
        }
        mScene.scopesArea = area.imageArea;
        wrapper().setOverlayScene(mScene);
        if (done && mScopesAreaListener) {
            mScopesAreaListener(area);
        }
    });
}

void VulkanMainViewerView::clearScopesArea()
{
    // Read before the reset, so that clearing twice tells the listener once.
    const bool had = !mScene.scopesArea.isEmpty();
    mScene.scopesArea = QRect();
    updateOverlays();
    if (had && mScopesAreaListener) {
        mScopesAreaListener(ViewerArea{});
    }
}

void VulkanMainViewerView::setScopesAreaListener(std::function<void(const ViewerArea&)> listener)
{
    mScopesAreaListener = std::move(listener);
}

void VulkanMainViewerView::setFrameWantedListener(std::function<void()> listener)
{
    if (mWrapper) {
        mWrapper->setFrameWantedListener(std::move(listener));
    }
}

void VulkanMainViewerView::playbackStopped()
{
    if (mWrapper) {
        mWrapper->playbackStopped();
    }
}

void VulkanMainViewerView::updateOverlays()
{
    guarded("overlay", [this] { wrapper().setOverlayScene(mScene); });
}

void VulkanMainViewerView::clearToBackground()
{
    guarded("clear", [this] { wrapper().clearTo(kBackground, kBackground, kBackground); });
}

std::shared_ptr<const DalvLib::HostMemBlock> VulkanMainViewerView::snapshot()
{
    try {
        // Sized and copied in one call: the output thread may draw a frame of another size at any time.
        const VulkanRendererWrapper::ShownFrame shown = wrapper().readbackShown(mSnapshotBuffer);
        mSnapshotTimecode = shown.timecode;
        mSnapshotFrameNumber = shown.frameNumber;
    } catch (...) {
        // The caller says the snapshot failed; what the failure left of the viewer is told here.
        tellDrawFailed();
        throw;
    }
    // Made from the address and size of mSnapshotBuffer, which the next snapshot fills again.
    return std::make_shared<const DalvLib::HostMemBlock>(mSnapshotBuffer.data(), mSnapshotBuffer.size());
}

void VulkanMainViewerView::setTransform(QSize imageSize, int zoomPercent, QPoint anchor)
{
    const float factor = std::clamp(static_cast<float>(zoomPercent) / 100.0f, kMinZoom, kMaxZoom);
    guarded("transform", [&] {
        wrapper().setTransform(imageSize, anchor, factor, static_cast<float>(devicePixelRatio()));
        // The window size has not changed: this call is what asks the wrapper for a redraw, as the
        // transform alone does not.
        wrapper().resize(width(), height());
    });
}

void VulkanMainViewerView::pan(double dx, double dy)
{
    guarded("pan", [&] {
        // Counted first: a pan the renderer refused still moves the cadence on.
        const bool redraw = mPanCount >= kPanCallsPerRedraw - 1;
        mPanCount = redraw ? 0 : mPanCount + 1;
        wrapper().pan(static_cast<float>(dx), static_cast<float>(dy));
        if (redraw) {
            wrapper().resize(width(), height());
        }
    });
}

// Success returns from inside the try, so the handler below runs only after a failure. It is
// called outside the try: an exception of its own would reach the caller.
template <typename Call>
void VulkanMainViewerView::guarded(const char* what, Call&& call)
{
    try {
        call();
        return;
    } catch (const std::exception& error) {
        qWarning("Viewer %s failed: %s", what, error.what());
    } catch (...) {
        qWarning("Viewer %s failed with an unknown exception", what);
    }
    tellDrawFailed();
}

void VulkanMainViewerView::tellDrawFailed()
{
    if (mDrawFailed) {
        mDrawFailed();
    }
}

// Qt sends this event while the native window still exists, the last moment at which the renderer
// can release what it holds on it. With the wrapper gone nothing is left to release, so no failure
// is reported.
bool VulkanMainViewerView::event(QEvent* event)
{
    if (event->type() == QEvent::PlatformSurface
        && static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType()
            == QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
        if (mWrapper)
            guarded("cleanup", [this] { wrapper().currentRenderer().cleanup(); });
    }
    return QWindow::event(event);
}

// The first expose paints the background at once; later ones wait for the timer they share with
// resizes.
void VulkanMainViewerView::exposeEvent(QExposeEvent*)
{
    if (!isExposed()) {
        return;
    }
    if (mClearOnExpose) {
        clearToBackground();
        mClearOnExpose = false;
        return;
    }
    // Nothing keeps the window's pixels: what a closed window uncovered is drawn again from the last
    // frame (or the background while cleared), once for a burst of exposes and resizes.
    if (!mResizeTimer.isActive()) {
        mResizeTimer.start();
    }
}

void VulkanMainViewerView::resizeEvent(QResizeEvent* event)
{
    QWindow::resizeEvent(event);
    // A running timer is not restarted: with a first event at 0 ms, those at 2 and 5 ms share the
    // redraw due at 8 ms. A long drag therefore keeps redrawing while it lasts.
    if (!mResizeTimer.isActive()) {
        mResizeTimer.start();
    }
}

void VulkanMainViewerView::onResizeTimeout()
{
    ++mResizeRedraws;
    // Takes the window's size now, not that of the event that started the timer, so the last of
    // several resizes counts.
    guarded("redraw", [this] { wrapper().resize(width(), height()); });
}
