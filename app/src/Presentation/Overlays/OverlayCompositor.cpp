/*
 * Works out what lies over the viewer's image and uploads it only when something differs from the
 * last upload. The setters store their value under the mutex and raise mVersion; the drawing code
 * compares that number and the view mapping with those it last painted. beforeFrame brings the
 * info box up to date ahead of a frame, while afterDraw handles zebras, guides and scene changes
 * once the mapping of the drawn image is known. When afterDraw returns true the caller draws
 * again, and that second pass finds version and mapping unchanged and returns false, unless either
 * moved meanwhile.
 */
#include "Presentation/Overlays/OverlayCompositor.h"

#include "Presentation/FileSystem/FileSequence.h"
#include "Presentation/Overlays/OverlayPainter.h"
#include "UlvoVulkanLib/VulkanRenderer/VulkanRendererBase.h"

#include <QDebug>
#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <exception>
#include <utility>

using UlvoVulkanLib::Renderer::ViewMapping;
using UlvoVulkanLib::Renderer::VulkanRendererBase;
using UlvoVulkanLib::Renderer::ZebraLevels;

namespace {

// The labels grow with the drawable's pixels per logical pixel, roughly.
double textScaleFor(const ViewMapping& mapping)
{
    // A view 2160 pixels high gets 2.0, one 1440 high gets 1.0; there is no step between.
    return mapping.viewHeight >= 2000 ? 2.0 : 1.0;
}

ZebraLevels zebraLevels(const OverlaySettings& settings)
{
    // With zebras off the levels stay at their defaults, whatever the band setting says. With the
    // band on, a centre of 0.70 and a half width of 0.05 give 0.65 to 0.75.
    ZebraLevels levels;
    if (settings.zebras) {
        levels.high = static_cast<float>(settings.zebraHigh);
        if (settings.zebraBand) {
            levels.bandLow = static_cast<float>(settings.zebraBandCentre - settings.zebraBandHalfWidth);
            levels.bandHigh = static_cast<float>(settings.zebraBandCentre + settings.zebraBandHalfWidth);
        }
    }
    return levels;
}

void logFailure(const char* what)
{
    // Throws the exception being handled once more to learn its type, so this may be called only
    // from inside a catch block; with no exception active, a bare throw ends the program.
    try {
        throw;
    } catch (const std::exception& error) {
        qWarning("Viewer overlay: %s failed: %s", what, error.what());
    } catch (...) {
        qWarning("Viewer overlay: %s failed", what);
    }
}

} // namespace

void OverlayCompositor::setScene(const OverlayScene& scene)
{
    std::lock_guard lock(mMutex);
    // An equal scene leaves the version alone, so setting the same scene repeatedly costs no
    // repaint.
    if (scene == mScene) {
        return;
    }
    mScene = scene;
    ++mVersion;
}

OverlayScene OverlayCompositor::scene() const
{
    std::lock_guard lock(mMutex);
    OverlayScene scene = mScene;
    // The scale is kept apart from mScene, so a scene set later cannot overwrite what the drawing
    // thread reported.
    scene.falseColourScale = mFalseColourScale;
    return scene;
}

void OverlayCompositor::setFalseColourScale(DalvAnalysis::FalseColourScale scale)
{
    std::lock_guard lock(mMutex);
    if (scale != mFalseColourScale) {
        mFalseColourScale = scale;
        ++mVersion;
    }
}

void OverlayCompositor::setFalseColourShown(bool shown)
{
    std::lock_guard lock(mMutex);
    if (shown != mFalseColourShown) {
        mFalseColourShown = shown;
        ++mVersion;
    }
}

OverlayScene OverlayCompositor::paintedScene() const
{
    OverlayScene scene = mScene;
    scene.falseColourScale = mFalseColourScale;
    // Both the setting and a picture over the image are needed; scene() in contrast returns the
    // setting as it was set.
    scene.guides.falseColour = scene.guides.falseColour && mFalseColourShown;
    return scene;
}

DalvAnalysis::FalseColourScale OverlayCompositor::falseColourScale() const
{
    std::lock_guard lock(mMutex);
    return mFalseColourScale;
}

std::uint64_t OverlayCompositor::guidePaints() const
{
    std::lock_guard lock(mMutex);
    return mGuidePaints;
}

std::uint64_t OverlayCompositor::infoPaints() const
{
    std::lock_guard lock(mMutex);
    return mInfoPaints;
}

void OverlayCompositor::forgetUploads()
{
    // mVersion starts at 1 and only grows, so 0 matches no version and the next draw with a valid
    // mapping paints everything.
    mPaintedVersion = 0;
    mPaintedMapping = {};
    mGuidesShown = false;
    mLegendShown = false;
    mInfoShown = false;
    mZebras = {};
}

ViewerInfo OverlayCompositor::infoOf(const OverlayScene& scene, std::optional<std::uint64_t> frameNumber)
{
    ViewerInfo info = scene.info;
    // With a start of 1001, frame 5 gives the name of file 1006; without a pattern or a frame
    // number the text stays as the scene has it.
    if (!scene.sequencePattern.isEmpty() && frameNumber) {
        const std::string path
            = FileSequence::framePath(scene.sequencePattern.toStdString(), scene.sequenceStart + *frameNumber);
        info.text = QFileInfo(QString::fromStdString(path)).fileName();
    }
    return info;
}

void OverlayCompositor::updateInfo(VulkanRendererBase& renderer, const OverlayScene& scene, const ViewMapping& mapping)
{
    if (!scene.showInfo) {
        if (mInfoShown) {
            renderer.hideOverlay(kInfoLayer);
            mInfoShown = false;
        }
        return;
    }
    const double scale = textScaleFor(mapping);
    // Timecode and number are those kept by the last beforeFrame, so a call from afterDraw still
    // describes the frame on screen.
    QStringList lines = OverlayPainter::infoLines(infoOf(scene, mFrameNumber), mTimecode, mFrameNumber);
    // The box shown already says this, at this size (after a clear or a device made again, no image is placed
    // until a frame is drawn: the box is uploaded again).
    if (mInfoShown && mapping.valid && scale == mInfoScale && lines == mInfoLines) {
        return;
    }
    mInfo = OverlayPainter::paintInfo(lines, scale);
    const int margin = static_cast<int>(8 * scale);
    renderer.setOverlay(kInfoLayer, mInfo.constBits(), static_cast<std::uint32_t>(mInfo.width()),
        static_cast<std::uint32_t>(mInfo.height()), margin, margin);
    // Noted only after the upload went through, so lines that failed to paint are not taken for
    // shown.
    mInfoShown = true;
    mInfoLines = std::move(lines);
    mInfoScale = scale;
    // std::mutex is not recursive: callers must not hold mMutex when they call updateInfo.
    std::lock_guard lock(mMutex);
    ++mInfoPaints;
}

void OverlayCompositor::beforeFrame(VulkanRendererBase& renderer, const DalvLib::DynamicMetadata& frame)
{
    mTimecode = frame.timecode;
    mFrameNumber = frame.frameNo;
    // A copy, with the lock released again before updateInfo takes it for its counter.
    const OverlayScene scene = this->scene();
    try {
        updateInfo(renderer, scene, renderer.viewMapping());
    } catch (...) {
        logFailure("the info box");
        renderer.hideOverlay(kInfoLayer);
        mInfoShown = false;
    }
}

bool OverlayCompositor::afterDraw(VulkanRendererBase& renderer)
{
    std::uint64_t version = 0;
    OverlayScene scene;
    {
        std::lock_guard lock(mMutex);
        version = mVersion;
        // The scene is copied under the same lock as its version, so the two belong together; an
        // unchanged version saves the copy.
        if (version != mPaintedVersion) {
            scene = paintedScene();
        }
    }
    const ViewMapping mapping = renderer.viewMapping();
    if (!mapping.valid) {
        // A clear draws no overlays; the next frame repaints them where its image lands.
        mPaintedMapping = {};
        return false;
    }
    if (version == mPaintedVersion && mapping == mPaintedMapping) {
        return false;
    }
    // Only the mapping moved, so the scene is fetched now. If it was changed since the version was
    // read, the newer scene is painted under the older number, and the next draw paints it once
    // more.
    if (version == mPaintedVersion) {
        std::lock_guard lock(mMutex);
        scene = paintedScene();
    }
    // Must be read before the next line makes the two versions equal.
    const bool infoChanged = version != mPaintedVersion;
    // Recorded before painting, so an overlay that fails is not tried again at each draw, only
    // after the next change of scene or mapping.
    mPaintedVersion = version;
    mPaintedMapping = mapping;
    bool changed = false;
    const ZebraLevels zebras = zebraLevels(scene.guides);
    if (!(zebras == mZebras)) {
        renderer.setZebras(zebras);
        mZebras = zebras;
        changed = true;
    }
    try {
        if (OverlayPainter::hasGuides(scene)) {
            // The image is used again while the view keeps its size; the fill below clears the old
            // guides, or the uninitialised pixels of a new image.
            if (mGuides.width() != static_cast<int>(mapping.viewWidth)
                || mGuides.height() != static_cast<int>(mapping.viewHeight)) {
                mGuides = QImage(static_cast<int>(mapping.viewWidth), static_cast<int>(mapping.viewHeight),
                    QImage::Format_RGBA8888_Premultiplied);
            }
            mGuides.fill(Qt::transparent);
            QPainter painter(&mGuides);
            const QSize imageSize(static_cast<int>(mapping.imageWidth), static_cast<int>(mapping.imageHeight));
            OverlayPainter::paintGuides(painter, scene, imageSize,
                {mapping.scaleX, mapping.scaleY, mapping.offsetX, mapping.offsetY}, textScaleFor(mapping));
            // Painting is finished before the pixels are read for the upload.
            painter.end();
            renderer.setOverlay(kGuidesLayer, mGuides.constBits(), mapping.viewWidth, mapping.viewHeight, 0, 0);
            mGuidesShown = true;
            mLegendShown = scene.guides.falseColour;
            changed = true;
            std::lock_guard lock(mMutex);
            ++mGuidePaints;
        } else if (mGuidesShown) {
            renderer.hideOverlay(kGuidesLayer);
            mGuidesShown = false;
            mLegendShown = false;
            changed = true;
        }
    } catch (...) {
        logFailure("the guides");
        renderer.hideOverlay(kGuidesLayer);
        mGuidesShown = false;
        mLegendShown = false;
    }
    if (infoChanged) {
        // Decided before updateInfo, which clears mInfoShown when it hides the box; asked
        // afterwards, a box just hidden would not count as a change.
        changed = changed || scene.showInfo || mInfoShown;
        try {
            updateInfo(renderer, scene, mapping);
        } catch (...) {
            logFailure("the info box");
            renderer.hideOverlay(kInfoLayer);
            mInfoShown = false;
        }
    }
    return changed;
}
