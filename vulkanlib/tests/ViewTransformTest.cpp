/*
 * Pins down the arithmetic that places an image in a view: fit scale, zoom, pan and the resulting
 * matrix. An update supplies the sizes and limits, after which zooming and panning change a state
 * that later updates either refit or keep. The matrix scales by r, the zoom divided by the fit
 * scale, so a fitted image normally has r = 1. Pan is held in units where the view spans -1 to 1
 * at r = 1, and is limited so that the image cannot be pushed further than its overhang. No Vulkan
 * device is involved.
 */
#include "VulkanRenderer/ViewTransform.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace UlvoVulkanLib;

namespace {

// View sizes go in before display scaling; update() multiplies them, and the zoom limits, by
// displayScale.
ViewSettings settings(
    std::uint32_t imageW, std::uint32_t imageH, std::uint32_t viewW, std::uint32_t viewH, float displayScale = 1.0f)
{
    ViewSettings s;
    s.imageWidth = imageW;
    s.imageHeight = imageH;
    s.viewWidth = viewW;
    s.viewHeight = viewH;
    s.zoomLowerLimit = 0.05f;
    s.zoomUpperLimit = 9.0f;
    s.displayScale = displayScale;
    return s;
}

struct FitCase {
    std::uint32_t imageW, imageH, viewW, viewH;
    // The smaller of view/image over both axes. Aspect is the share of the view that the fitted
    // image covers: 1500x2000 in 500x1000 gives min(1/3, 1/2) = 1/3, so 500x667 pixels, or 1 and
    // 0.667.
    float fitScale;
    float aspectX, aspectY;
};

class ViewFitTest : public ::testing::TestWithParam<FitCase> { };

TEST_P(ViewFitTest, FitScaleAndAspect)
{
    const FitCase& c = GetParam();
    ViewTransform transform;
    transform.update(settings(c.imageW, c.imageH, c.viewW, c.viewH));
    EXPECT_FLOAT_EQ(transform.fitScale(), c.fitScale);
    const auto [ax, ay] = transform.aspect();
    // The looser tolerance is for the expected 0.667, which is 2/3 rounded.
    EXPECT_NEAR(ax, c.aspectX, 1e-3);
    EXPECT_NEAR(ay, c.aspectY, 1e-3);
    const ViewState state = transform.state();
    EXPECT_TRUE(state.fitted);
    EXPECT_FLOAT_EQ(state.zoom, c.fitScale);
    EXPECT_FLOAT_EQ(state.centerX, c.viewW / 2.0f);
    EXPECT_FLOAT_EQ(state.centerY, c.viewH / 2.0f);
    EXPECT_FLOAT_EQ(transform.matrix()[0], 1.0f);
}

// The first case has no image: the scale falls back to 1 instead of dividing by zero.
INSTANTIATE_TEST_SUITE_P(Cases, ViewFitTest,
    ::testing::Values(FitCase{0, 0, 1000, 1000, 1.0f, 1.0f, 1.0f}, FitCase{2000, 1000, 1000, 1000, 0.5f, 1.0f, 0.5f},
        FitCase{1000, 2000, 1000, 1000, 0.5f, 0.5f, 1.0f}, FitCase{1000, 2000, 500, 1000, 0.5f, 1.0f, 1.0f},
        FitCase{1500, 2000, 500, 1000, 1.0f / 3.0f, 1.0f, 0.667f}));

TEST(ViewTransformTest, DefaultsBeforeTheFirstUpdate)
{
    ViewTransform transform;
    const ViewState state = transform.state();
    EXPECT_FLOAT_EQ(state.zoom, 1.0f);
    EXPECT_FLOAT_EQ(state.panX, 0.0f);
    // Negative means that no point has been set yet.
    EXPECT_FLOAT_EQ(state.centerX, -1.0f);
    EXPECT_FLOAT_EQ(state.centerY, -1.0f);
    EXPECT_TRUE(state.fitted);
    EXPECT_FLOAT_EQ(transform.fitScale(), 1.0f);
    EXPECT_FLOAT_EQ(transform.settings().zoomLowerLimit, 0.1f);
    const std::array<float, 16> m = transform.matrix();
    // Element 10 is 0, so depth is flattened; otherwise this is the identity.
    EXPECT_EQ(m, (std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST(ViewTransformTest, DisplayScaleGivesPixels)
{
    ViewTransform transform;
    // 500x250 at scale 2 is 1000x500 pixels, and the height decides: min(1000/1000, 500/1000) =
    // 0.5.
    transform.update(settings(1000, 1000, 500, 250, 2.0f));
    EXPECT_EQ(transform.settings().viewWidth, 1000u);
    EXPECT_EQ(transform.settings().viewHeight, 500u);
    EXPECT_FLOAT_EQ(transform.fitScale(), 0.5f);
}

TEST(ViewTransformTest, EmptyViewLeavesTheStateUnchanged)
{
    ViewTransform transform;
    transform.update(settings(2000, 1000, 1000, 1000));
    // Moves zoom and pan away from their defaults, so that a reset by the empty updates would
    // show.
    transform.zoomAt(true, 2.0f, 100, 100);
    const ViewState before = transform.state();
    // A zero width or height would give a fit scale of 0, and dividing the zoom by it would put
    // infinities into the matrix. Such an update is ignored and the earlier settings stay.
    for (const ViewSettings& empty : {settings(2000, 1000, 0, 1000), settings(2000, 1000, 1000, 0)}) {
        transform.update(empty);
        const ViewState after = transform.state();
        EXPECT_EQ(after.zoom, before.zoom);
        EXPECT_EQ(after.panX, before.panX);
        EXPECT_EQ(after.panY, before.panY);
        EXPECT_EQ(after.fitted, before.fitted);
        EXPECT_FLOAT_EQ(transform.fitScale(), 0.5f);
        EXPECT_EQ(transform.settings().viewWidth, 1000u);
        for (float v : transform.matrix()) {
            EXPECT_TRUE(std::isfinite(v));
        }
    }
}

TEST(ViewTransformTest, FitBelowTheLowerLimitStaysFitted)
{
    ViewTransform transform;
    transform.update(settings(100000, 100000, 1000, 1000)); // fit scale 0.01
    const ViewState state = transform.state();
    EXPECT_FLOAT_EQ(state.zoom, 0.05f);
    EXPECT_TRUE(state.fitted);
    // The zoom is raised from 0.01 to the limit 0.05, so r is 5 and the image overflows the view
    // although it counts as fitted.
    EXPECT_GT(transform.matrix()[0], 1.0f);
}

TEST(ViewTransformTest, ZoomAtNegativePointUsesTheViewCentre)
{
    ViewTransform transform;
    transform.update(settings(1000, 1000, 1000, 1000));
    // One negative coordinate is enough to discard the point: y becomes 500 as well, not 50.
    transform.zoomAt(true, 2.0f, -1.0f, 50.0f);
    ViewState state = transform.state();
    EXPECT_FLOAT_EQ(state.centerX, 500.0f);
    EXPECT_FLOAT_EQ(state.centerY, 500.0f);
    EXPECT_FLOAT_EQ(state.panX, 0.0f); // the centre stays in place
    EXPECT_FALSE(state.fitted);
    // The zoom is still taken around this point, which shows in the pan, but the stored centre
    // does not move.
    transform.zoomAt(false, 4.0f, 750.0f, 500.0f);
    state = transform.state();
    EXPECT_FLOAT_EQ(state.centerX, 500.0f); // not remembered
    // n = 0.5; pan = 0.5 x (1/4 - 1/2) = -0.125, within the limit 0.75.
    EXPECT_FLOAT_EQ(state.panX, -0.125f);
    EXPECT_FLOAT_EQ(state.panY, 0.0f);
}

TEST(ViewTransformTest, ZoomNearTheFitScaleResetsThePan)
{
    ViewTransform transform;
    transform.update(settings(1000, 1000, 1000, 1000));
    transform.zoomAt(true, 3.0f, 900.0f, 900.0f);
    EXPECT_NE(transform.state().panX, 0.0f);
    // Half a percent from the fit scale of 1 counts as fitted, and the pan left by the zoom to 3
    // is dropped.
    transform.zoomAt(true, 1.005f, 900.0f, 900.0f);
    const ViewState state = transform.state();
    EXPECT_TRUE(state.fitted);
    EXPECT_FLOAT_EQ(state.panX, 0.0f);
    EXPECT_FLOAT_EQ(state.panY, 0.0f);
}

TEST(ViewTransformTest, PanIsLimitedAndClearsFitted)
{
    ViewTransform transform;
    transform.update(settings(1000, 1000, 1000, 1000));
    // At r = 1 there is no overhang, so the limit is 0 and nothing moves, yet the view no longer
    // counts as fitted.
    transform.pan(100.0f, 100.0f);
    ViewState state = transform.state();
    EXPECT_FLOAT_EQ(state.panX, 0.0f);
    EXPECT_FALSE(state.fitted);

    transform.zoomAt(true, 2.0f, -1.0f, -1.0f);
    transform.pan(-100000.0f, 100000.0f);
    state = transform.state();
    // The limit is 1 - 1/r = 0.5. The stored pan has the opposite sign of the argument.
    EXPECT_FLOAT_EQ(state.panX, 0.5f);
    EXPECT_FLOAT_EQ(state.panY, -0.5f);
    transform.pan(100.0f, 0.0f); // 2 x 100 / 1000 / r(2) = 0.1
    EXPECT_FLOAT_EQ(transform.state().panX, 0.4f);
    const std::array<float, 16> m = transform.matrix();
    EXPECT_FLOAT_EQ(m[0], 2.0f);
    EXPECT_FLOAT_EQ(m[5], 2.0f);
    EXPECT_FLOAT_EQ(m[10], 0.0f);
    // The translation is r times the pan: 2 x 0.4 = 0.8, and 2 x -0.5 = -1 for y.
    EXPECT_FLOAT_EQ(m[12], 0.8f);
    EXPECT_FLOAT_EQ(m[13], -1.0f);
    EXPECT_FLOAT_EQ(m[15], 1.0f);
}

TEST(ViewTransformTest, ZoomLimitsFollowTheUpdate)
{
    ViewTransform transform;
    // Zooming works before any update, within the default lower limit of 0.1.
    transform.zoomAt(true, 0.01f, -1, -1);
    EXPECT_FLOAT_EQ(transform.state().zoom, 0.1f);
    transform.update(settings(1000, 1000, 1000, 1000, 2.0f));
    transform.zoomAt(true, 20.0f, -1, -1);
    // The limits are scaled too: 9 x 2 = 18 above and 0.05 x 2 = 0.1 below.
    EXPECT_FLOAT_EQ(transform.state().zoom, 18.0f);
    transform.zoomAt(true, 0.01f, -1, -1);
    EXPECT_FLOAT_EQ(transform.state().zoom, 0.1f);
}

TEST(ViewTransformTest, ZoomSteps)
{
    ViewTransform transform;
    transform.update(settings(100, 100, 1000, 1000)); // fit scale 10 is above the limit: zoom 9
    transform.zoomAt(true, 0.95f, -1, -1);
    EXPECT_FLOAT_EQ(transform.zoomStep(), 0.1f);
    // A full step would give 1.05, but the zoom stops at 1, where the step size changes.
    EXPECT_FLOAT_EQ(transform.zoomIn(-1, -1), 1.0f);
    EXPECT_FLOAT_EQ(transform.zoomStep(), 1.0f);
    EXPECT_FLOAT_EQ(transform.zoomIn(-1, -1), 2.0f);
    EXPECT_FLOAT_EQ(transform.zoomOut(-1, -1), 1.0f);
    // From 1 the step is 1, which would lead to 0, so the lower limit applies.
    EXPECT_FLOAT_EQ(transform.zoomOut(-1, -1), 0.05f);
    float zoom = 0.0f;
    // More steps than the range needs, to show that the zoom stays at the upper limit once it gets
    // there.
    for (int i = 0; i < 30; ++i) {
        zoom = transform.zoomIn(-1, -1);
    }
    EXPECT_FLOAT_EQ(zoom, 9.0f);
}

TEST(ViewTransformTest, ResizeRefitsAFittedViewAndKeepsAZoomedOne)
{
    ViewTransform transform;
    transform.update(settings(1000, 1000, 1000, 1000));
    transform.update(settings(1000, 1000, 500, 500));
    // The view was fitted, so the zoom follows the new fit scale, 500/1000.
    EXPECT_FLOAT_EQ(transform.state().zoom, 0.5f);
    transform.zoomAt(true, 2.0f, -1, -1);
    transform.update(settings(1000, 1000, 800, 800));
    EXPECT_FLOAT_EQ(transform.state().zoom, 2.0f);
    EXPECT_FALSE(transform.state().fitted);
    // 2000/1000 = 2 equals the kept zoom, so the view counts as fitted again without a zoom call.
    transform.update(settings(1000, 1000, 2000, 2000)); // the new fit scale meets the zoom
    EXPECT_TRUE(transform.state().fitted);
}

} // namespace
