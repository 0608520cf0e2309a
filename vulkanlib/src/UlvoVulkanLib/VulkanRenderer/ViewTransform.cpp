/*
 * Keeps the zoom and pan of a view and turns them into the numbers the vertex stage needs. update
 * stores the sizes in pixels and derives the fit scale and the aspect factors; zooming, panning
 * and fitting then change the state, which matrix and aspect hand to the renderer. The relative
 * zoom r = mZoom / mFitScale runs through it all: at 1 the image just fits, and above 1 there is
 * room to pan. Public methods lock and private helpers do not, so a public method must release the
 * mutex before calling another.
 */
#include "VulkanRenderer/ViewTransform.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace UlvoVulkanLib {

namespace {

constexpr float kZoomEpsilon = 0.01f;

// A logical size times the display scale, truncated; 0 when the product is not a representable pixel count.
std::uint32_t toPixels(std::uint32_t logical, float scale)
{
    // Computed in double because a float cannot hold every 32-bit size. 101 at scale 1.5 gives
    // 151.5, stored as 151.
    const double pixels = static_cast<double>(logical) * static_cast<double>(scale);
    // Written as a negated comparison so that NaN is caught too; converting an out-of-range double
    // to an integer would be undefined.
    if (!(pixels >= 1.0) || pixels >= 4294967296.0) {
        return 0;
    }
    return static_cast<std::uint32_t>(pixels);
}

} // namespace

float ViewTransform::fittedTolerance() const
{
    // Grows with the display scale, as zoom does: 0.01 at scale 1 or below, 0.02 at scale 2.
    return std::max(mSettings.displayScale, 1.0f) * 0.01f;
}

void ViewTransform::update(const ViewSettings& settings)
{
    bool fitted;
    {
        std::unique_lock lock(mMutex);
        const std::uint32_t width = toPixels(settings.viewWidth, settings.displayScale);
        const std::uint32_t height = toPixels(settings.viewHeight, settings.displayScale);
        if (width == 0 || height == 0) {
            return; // nothing to draw into; a zero size would divide by zero below
        }
        mSettings = settings;
        mSettings.viewWidth = width;
        mSettings.viewHeight = height;
        computeFitScale();
        computeAspect();
        // A zoom that happens to match the new fit scale becomes fitted again, so later size
        // changes keep the image fitted.
        if (!mFitted && isFitZoom(mZoom)) {
            mFitted = true;
        }
        fitted = mFitted;
    }
    // Outside the block because fit takes the same mutex, which is not recursive.
    if (fitted) {
        fit();
    }
}

void ViewTransform::fit()
{
    std::unique_lock lock(mMutex);
    mPanX = 0.0f;
    mPanY = 0.0f;
    mCenterX = static_cast<float>(mSettings.viewWidth) / 2.0f;
    mCenterY = static_cast<float>(mSettings.viewHeight) / 2.0f;
    mFitted = true;
    mZoom = mFitScale;
    // An image so large that its fit scale lies below the lower limit is shown at the limit
    // instead: 40000 pixels in an 800-pixel view fit at 0.02, but a limit of 0.05 wins.
    clampZoom();
}

void ViewTransform::zoomAt(bool rememberCenter, float zoomFactor, float x, float y)
{
    std::unique_lock lock(mMutex);
    float pointX;
    float pointY;
    if (x < 0.0f || y < 0.0f) {
        pointX = static_cast<float>(mSettings.viewWidth) / 2.0f;
        pointY = static_cast<float>(mSettings.viewHeight) / 2.0f;
    } else {
        pointX = x * mSettings.displayScale;
        pointY = y * mSettings.displayScale;
    }
    const float previous = mZoom;
    mZoom = zoomFactor * mSettings.displayScale;
    // Clamped first, so that the fit test and the pan below use the zoom that will be drawn.
    clampZoom();
    mFitted = isFitZoom(mZoom);
    // At fit the image is centred and needs no pan; a previous zoom near zero would blow up the
    // division in panForZoomChange.
    if (!mFitted && previous > kZoomEpsilon) {
        panForZoomChange(previous, pointX, pointY);
    } else {
        mPanX = 0.0f;
        mPanY = 0.0f;
    }
    if (rememberCenter) {
        mCenterX = pointX;
        mCenterY = pointY;
    }
    clampPan();
}

float ViewTransform::zoomIn(float x, float y)
{
    float zoom;
    {
        std::shared_lock lock(mMutex);
        zoom = mZoom;
    }
    // Steps of 1 from 100 percent up and of 0.1 below. The epsilon moves a zoom that already sits
    // on a step to the next one: at display scale 1, 2.0 becomes ceil(2.01) = 3, and 0.25 becomes
    // 0.3.
    const float step = zoom >= 1.0f ? 1.0f : 0.1f;
    zoomAt(true, step * std::ceil((zoom + kZoomEpsilon) / step), x, y);
    std::shared_lock lock(mMutex);
    return mZoom;
}

float ViewTransform::zoomOut(float x, float y)
{
    float zoom;
    {
        std::shared_lock lock(mMutex);
        zoom = mZoom;
    }
    const float step = zoom >= 1.0f ? 1.0f : 0.1f;
    zoomAt(true, step * std::floor((zoom - kZoomEpsilon) / step), x, y);
    std::shared_lock lock(mMutex);
    return mZoom;
}

float ViewTransform::zoomStep() const
{
    std::shared_lock lock(mMutex);
    return mZoom >= 1.0f ? 1.0f : 0.1f;
}

void ViewTransform::pan(float dx, float dy)
{
    std::unique_lock lock(mMutex);
    mFitted = false;
    const float r = mZoom / mFitScale;
    if (r <= 1.0f) {
        mPanX = 0.0f;
        mPanY = 0.0f;
        return;
    }
    // Pan is stored at relative zoom 1, hence the division by r. In an 800-pixel view 40 pixels
    // are 0.1 in device units, so at r = 2 the pan changes by 0.05, which matrix scales back to
    // 0.1.
    const auto [ndcX, ndcY] = toNdc(true, dx, dy);
    mPanX -= ndcX / r;
    mPanY -= ndcY / r;
    clampPan();
}

std::array<float, 16> ViewTransform::matrix() const
{
    std::shared_lock lock(mMutex);
    const float r = mZoom / mFitScale;
    // Column-major: r scales x and y, elements 12 and 13 hold the translation, and z comes out as
    // 0.
    return {r, 0, 0, 0, 0, r, 0, 0, 0, 0, 0, 0, r * mPanX, r * mPanY, 0, 1};
}

std::pair<float, float> ViewTransform::aspect() const
{
    std::shared_lock lock(mMutex);
    return {mAspectX, mAspectY};
}

ViewState ViewTransform::state() const
{
    std::shared_lock lock(mMutex);
    return {mZoom, mPanX, mPanY, mCenterX, mCenterY, mFitted};
}

ViewSettings ViewTransform::settings() const
{
    std::shared_lock lock(mMutex);
    return mSettings;
}

float ViewTransform::fitScale() const
{
    std::shared_lock lock(mMutex);
    return mFitScale;
}

void ViewTransform::computeFitScale()
{
    if (mSettings.imageWidth == 0 || mSettings.imageHeight == 0) {
        mFitScale = 1.0f;
        return;
    }
    // The smaller ratio lets both sides fit: 1600x900 in 800x600 gives min(0.5, 0.667) = 0.5.
    mFitScale = std::min(static_cast<float>(mSettings.viewWidth) / static_cast<float>(mSettings.imageWidth),
        static_cast<float>(mSettings.viewHeight) / static_cast<float>(mSettings.imageHeight));
}

void ViewTransform::computeAspect()
{
    mAspectX = 1.0f;
    mAspectY = 1.0f;
    if (!mSettings.aspectCorrection || mSettings.imageWidth == 0 || mSettings.imageHeight == 0) {
        return;
    }
    const float image = static_cast<float>(mSettings.imageWidth) / static_cast<float>(mSettings.imageHeight);
    const float view = static_cast<float>(mSettings.viewWidth) / static_cast<float>(mSettings.viewHeight);
    // Shrinks the side that would otherwise be stretched: a 2:1 image in a square view gets
    // aspectY = 0.5.
    if (image > view) {
        mAspectY = view / image;
    } else {
        mAspectX = image / view;
    }
}

bool ViewTransform::isFitZoom(float zoom) const
{
    return std::abs(zoom - mFitScale) < fittedTolerance();
}

void ViewTransform::clampZoom()
{
    const float scale = mSettings.displayScale;
    // The lower limit is applied last, so it wins if the two limits cross.
    mZoom = std::max(mSettings.zoomLowerLimit * scale, std::min(mSettings.zoomUpperLimit * scale, mZoom));
}

void ViewTransform::panForZoomChange(float previousZoom, float x, float y)
{
    // Before the first update there is no view to place the point in.
    if (mSettings.viewWidth == 0 || mSettings.viewHeight == 0) {
        return;
    }
    const auto [ndcX, ndcY] = toNdc(false, x, y);
    // Keeps the image point under (x, y) in place. With fit scale 0.5, going from zoom 1 to 2
    // gives 0.25 - 0.5 = -0.25; a point at 0.5 shifts the pan by -0.125, and 4 * (0.25 - 0.125) is
    // 0.5 again.
    const float change = mFitScale / mZoom - mFitScale / previousZoom;
    mPanX += ndcX * change;
    mPanY += ndcY * change;
}

void ViewTransform::clampPan()
{
    const float r = mZoom / mFitScale;
    if (r <= 1.0f) {
        mPanX = 0.0f;
        mPanY = 0.0f;
        return;
    }
    // Stops an image edge from moving further in than where it sits at fit: with aspect 1 and r =
    // 2 the limit is 0.5, and 2 * (1 - 0.5) = 1 is the view's edge.
    const float limitX = mAspectX * (r - 1.0f) / r;
    const float limitY = mAspectY * (r - 1.0f) / r;
    mPanX = std::max(-limitX, std::min(limitX, mPanX));
    mPanY = std::max(-limitY, std::min(limitY, mPanY));
}

std::pair<float, float> ViewTransform::toNdc(bool delta, float x, float y) const
{
    if (mSettings.viewWidth == 0 || mSettings.viewHeight == 0) {
        return {0.0f, 0.0f};
    }
    float ndcX = 2.0f * x / static_cast<float>(mSettings.viewWidth);
    float ndcY = 2.0f * y / static_cast<float>(mSettings.viewHeight);
    // A position runs from -1 to 1 across the view; a distance has no origin to subtract.
    if (!delta) {
        ndcX -= 1.0f;
        ndcY -= 1.0f;
    }
    return {ndcX, ndcY};
}

std::pair<float, float> ViewTransform::fromNdc(bool delta, float x, float y) const
{
    if (!delta) {
        x += 1.0f;
        y += 1.0f;
    }
    return {x * static_cast<float>(mSettings.viewWidth) / 2.0f, y * static_cast<float>(mSettings.viewHeight) / 2.0f};
}

} // namespace UlvoVulkanLib
