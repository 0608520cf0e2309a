#pragma once

#include <array>
#include <cstdint>
#include <shared_mutex>
#include <utility>

namespace UlvoVulkanLib {

struct ViewSettings {
    std::uint32_t imageWidth = 0;
    std::uint32_t imageHeight = 0;
    std::uint32_t viewWidth = 0; // logical units in; pixels once stored by update
    std::uint32_t viewHeight = 0;
    float zoomLowerLimit = 0.1f;
    float zoomUpperLimit = 9.0f;
    float displayScale = 1.0f;
    bool aspectCorrection = true;
};

struct ViewState {
    float zoom;
    float panX;
    float panY;
    float centerX;
    float centerY;
    bool fitted;
};

// Zoom, pan and fit of the renderer's view, turned into the vertex stage's transfo matrix and scale.
// Zoom is view pixels per image pixel (zoom factor x display scale); pan is in normalised device coordinates
// at relative zoom 1. Thread-safe: changes take the mutex exclusively, getters shared.
class ViewTransform {
public:
    // An empty view (width or height 0 in pixels) changes nothing.
    void update(const ViewSettings& settings);
    void fit();
    // x, y in logical view units; a negative one zooms about the view centre.
    void zoomAt(bool rememberCenter, float zoomFactor, float x, float y);
    float zoomIn(float x, float y);
    float zoomOut(float x, float y);
    float zoomStep() const;
    // dx, dy in view pixels.
    void pan(float dx, float dy);

    std::array<float, 16> matrix() const; // column-major
    std::pair<float, float> aspect() const;
    ViewState state() const;
    ViewSettings settings() const;
    float fitScale() const;

private:
    // These take no lock: called with the mutex held.
    void computeFitScale();
    void computeAspect();
    bool isFitZoom(float zoom) const;
    void clampZoom();
    void panForZoomChange(float previousZoom, float x, float y);
    void clampPan();
    std::pair<float, float> toNdc(bool delta, float x, float y) const;
    std::pair<float, float> fromNdc(bool delta, float x, float y) const;
    float fittedTolerance() const;

    ViewSettings mSettings;
    float mZoom = 1.0f;
    float mPanX = 0.0f;
    float mPanY = 0.0f;
    float mCenterX = -1.0f;
    float mCenterY = -1.0f;
    bool mFitted = true;
    float mFitScale = 1.0f;
    float mAspectX = 1.0f;
    float mAspectY = 1.0f;
    mutable std::shared_mutex mMutex; // guards every member above
};

} // namespace UlvoVulkanLib
