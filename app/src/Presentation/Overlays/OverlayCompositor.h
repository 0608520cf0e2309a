#pragma once

#include "DalvLib/DynamicMetadata.h"
#include "Presentation/Overlays/OverlayScene.h"
#include "UlvoVulkanLib/VulkanRenderer/ViewMapping.h"
#include "UlvoVulkanLib/VulkanRenderer/ZebraLevels.h"

#include <QImage>
#include <QStringList>

#include <cstdint>
#include <mutex>
#include <optional>

namespace UlvoVulkanLib::Renderer {
class VulkanRendererBase;
}

// Keeps the renderer's overlay layers and zebras in step with the scene: the guides layer is painted again
// only when the scene or the place of the image changes, the info box when its text or size changes (each new
// frame's timecode and number; not a frame drawn again).
// setScene comes from the GUI thread; beforeFrame and afterDraw from the thread drawing, one at a time (the
// render wrapper's draw). A failure to paint or upload an overlay is logged and leaves it off; it never fails
// a frame.
class OverlayCompositor {
public:
    static constexpr std::uint32_t kGuidesLayer = 0;
    static constexpr std::uint32_t kInfoLayer = 1;

    void setScene(const OverlayScene& scene);
    OverlayScene scene() const;
    // What the false colour shown measures (the drawing thread, with its picture): the legend says which.
    void setFalseColourScale(DalvAnalysis::FalseColourScale scale);
    DalvAnalysis::FalseColourScale falseColourScale() const;
    // Whether a false-colour picture is over the image (the drawing thread): the legend is drawn only then, so
    // frames shown before the first picture of false colour just switched on do not claim it.
    void setFalseColourShown(bool shown);
    // Whether the guides layer last painted holds the false-colour legend (the drawing thread, and tests there).
    bool legendShown() const { return mLegendShown; }
    // Before a frame's upload: the info box of that frame, so it is drawn with the frame it describes.
    void beforeFrame(UlvoVulkanLib::Renderer::VulkanRendererBase& renderer, const DalvLib::DynamicMetadata& frame);
    // After a draw: true when the layers changed for the image as it was drawn, and the caller draws again.
    bool afterDraw(UlvoVulkanLib::Renderer::VulkanRendererBase& renderer);
    // The device's objects went: every layer is uploaded again with the next draw.
    void forgetUploads();

    // The info of a frame: for a frame sequence, the name of the frame's own file.
    static ViewerInfo infoOf(const OverlayScene& scene, std::optional<std::uint64_t> frameNumber);

    // Tests: how often the guides and the info box were painted.
    std::uint64_t guidePaints() const;
    std::uint64_t infoPaints() const;

private:
    // With mMutex held: the scene as painted (the legend only over a false-colour picture).
    OverlayScene paintedScene() const;
    void updateInfo(UlvoVulkanLib::Renderer::VulkanRendererBase& renderer, const OverlayScene& scene,
        const UlvoVulkanLib::Renderer::ViewMapping& mapping);

    mutable std::mutex mMutex; // guards the scene and its version
    OverlayScene mScene;
    std::uint64_t mVersion = 1;
    DalvAnalysis::FalseColourScale mFalseColourScale = DalvAnalysis::FalseColourScale::LogStops;
    bool mFalseColourShown = false;

    // The drawing thread's state.
    std::uint64_t mPaintedVersion = 0;
    UlvoVulkanLib::Renderer::ViewMapping mPaintedMapping;
    bool mGuidesShown = false;
    bool mInfoShown = false;
    bool mLegendShown = false;
    UlvoVulkanLib::Renderer::ZebraLevels mZebras;
    std::optional<DalvLib::Timecode> mTimecode;
    std::optional<std::uint64_t> mFrameNumber;
    QImage mGuides;
    QImage mInfo;
    // The info box's lines and text scale as last uploaded.
    QStringList mInfoLines;
    double mInfoScale = 0.0;
    std::uint64_t mGuidePaints = 0;
    std::uint64_t mInfoPaints = 0;
};
