/*
 * Draws images and overlay layers into offscreen frames and compares the pixels read back with
 * values worked out on the CPU. A test makes a renderer on an offscreen target, uploads a 16-bit
 * image, sets, stages or hides 8-bit RGBA layers, renders, and then reads the frame and, where
 * positions matter, the view mapping. Test images and layers encode their own coordinates or a
 * picture number as colour, so a wrong pixel tells what was drawn instead. The later tests also
 * count fence waits, to show that exchanging a layer's picture does not stall the device, and
 * stage pictures from a second thread.
 */
#include "RendererProbe.h"
#include "UlvoVulkanLib/Config/ErrorValue.h"
#include "UlvoVulkanLib/VulkanRenderer/VulkanRendererCpu.h"
#include "support/LavapipeTest.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace UlvoVulkanLib;
using namespace UlvoVulkanLib::Renderer;
using UlvoVulkanLibTest::LavapipeTest;

namespace OverlayDrawTestSupport {

std::uint16_t unorm(double value)
{
    // Expects a value from 0 to 1. 0.5 gives 32767.5, which rounds to 32768 and shows as about 128
    // in an 8-bit frame, the grey the tests below look for.
    return static_cast<std::uint16_t>(std::lround(value * 65535.0));
}

// Texel (x, y) holds red x * 8 and green y * 8 in 8 bits, so the drawn pixel tells which texel it shows.
std::vector<std::uint16_t> coordinateImage8(std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint16_t> pixels(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint16_t* p = &pixels[(std::size_t{y} * width + x) * 4];
            // Multiplying by 257 repeats an 8-bit value in both bytes, so scaling back to 8 bits
            // is exact: x = 3 gives 24 * 257 = 6168, which reads back as 24. x * 8 has to stay
            // within 255, so images may be at most 32 pixels wide and high.
            p[0] = static_cast<std::uint16_t>(x * 8 * 257);
            p[1] = static_cast<std::uint16_t>(y * 8 * 257);
            p[2] = 0;
            p[3] = 65535;
        }
    }
    return pixels;
}

// Attaches the offscreen target before init and draws one frame at the wanted size, so the view
// has its dimensions before a caller uploads an image.
std::unique_ptr<VulkanRendererCpu> offscreenView(int width, int height)
{
    auto renderer = std::make_unique<VulkanRendererCpu>(false);
    RendererProbe::attachOffscreen(*renderer);
    renderer->init();
    renderer->render(width, height);
    return renderer;
}

class OverlayDrawTest : public LavapipeTest {};

} // namespace OverlayDrawTestSupport

namespace {

using namespace OverlayDrawTestSupport;

// One image and view size with a zoom. The pan values are used only when zoom is above 0; a fitted
// case ignores them.
struct MappingCase {
    const char* name;
    std::uint32_t imageWidth;
    std::uint32_t imageHeight;
    int viewWidth;
    int viewHeight;
    float zoom; // 0: fitted
    float panX;
    float panY;
};

// The mapping the renderer reports puts every sampled image pixel centre on a drawn pixel that shows that
// very texel: the GPU's transform is the judge, not the mapping's formula.
TEST_F(OverlayDrawTest, TheReportedMappingPutsEachImagePixelWhereItIsDrawn)
{
    const std::vector<MappingCase> cases = {
        {"wide image fitted (letterbox)", 24, 10, 32, 32, 0.0f, 0.0f, 0.0f},
        {"tall image fitted (pillarbox)", 10, 24, 32, 32, 0.0f, 0.0f, 0.0f},
        {"zoom 1 centred", 24, 20, 32, 32, 1.0f, 0.0f, 0.0f},
        {"zoom 3 panned", 24, 20, 32, 32, 3.0f, 9.0f, -5.0f},
        {"zoom 2 panned, wide view", 30, 16, 40, 24, 2.0f, -7.0f, 4.0f},
    };
    for (const MappingCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto renderer = offscreenView(c.viewWidth, c.viewHeight);
        const auto image = coordinateImage8(c.imageWidth, c.imageHeight);
        // The row length is in bytes: four channels of 2 bytes make 8 per pixel, so 192 for a
        // width of 24. The one-channel grey images elsewhere pass width * 2 and true.
        renderer->upload(image.data(), c.imageWidth, c.imageHeight, c.imageWidth * 8, false);
        if (c.zoom > 0.0f) {
            renderer->setZoom(-1, -1, c.zoom, 1.0f);
            renderer->pan(c.panX, c.panY);
            // The new zoom and pan need a frame of their own before the pixels are read; the
            // fitted cases read the frame that follows the upload.
            renderer->render(c.viewWidth, c.viewHeight);
        }
        const ViewMapping mapping = renderer->viewMapping();
        ASSERT_TRUE(mapping.valid);
        EXPECT_EQ(mapping.viewWidth, static_cast<std::uint32_t>(c.viewWidth));
        EXPECT_EQ(mapping.imageWidth, c.imageWidth);
        const OffscreenFrame frame = RendererProbe::frame(*renderer);
        int checked = 0;
        for (std::uint32_t y = 0; y < c.imageHeight; ++y) {
            for (std::uint32_t x = 0; x < c.imageWidth; ++x) {
                // The half moves from the image pixel's corner to its centre. With offset 4 and
                // scale 1, image pixel 0 lands at 4.5, inside view pixel 4.
                const double px = mapping.offsetX + (x + 0.5) * mapping.scaleX;
                const double py = mapping.offsetY + (y + 0.5) * mapping.scaleY;
                // Zoom and pan can push image pixels out of the view, where there is no drawn
                // pixel to compare.
                if (px < 0 || py < 0 || px >= frame.width || py >= frame.height) {
                    continue;
                }
                // Pixels within a quarter pixel of a texel edge may show either neighbour.
                const double fx = px - std::floor(px);
                const double fy = py - std::floor(py);
                // Goes the other way, from the centre of the drawn pixel back to image
                // coordinates, where whole numbers are texel edges. With offset 0 and scale 4/3,
                // image pixel 0 maps to 0.67, the drawn pixel's centre is 0.5, and that is 0.375
                // in the image: far enough from an edge to be checked.
                const double texelX = (std::floor(px) + 0.5 - mapping.offsetX) / mapping.scaleX;
                const double texelY = (std::floor(py) + 0.5 - mapping.offsetY) / mapping.scaleY;
                if (std::abs(texelX - std::round(texelX)) < 0.05 || std::abs(texelY - std::round(texelY)) < 0.05) {
                    continue;
                }
                (void)fx;
                (void)fy;
                const auto pixel = frame.pixel(static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py));
                EXPECT_EQ(pixel[0], static_cast<int>(x * 8)) << "image pixel " << x << "," << y;
                EXPECT_EQ(pixel[1], static_cast<int>(y * 8)) << "image pixel " << x << "," << y;
                ++checked;
            }
        }
        // Guards against a mapping so far off that nearly every pixel was skipped and nothing was
        // compared.
        EXPECT_GT(checked, 20);
    }
}

TEST_F(OverlayDrawTest, LayersBlendOverTheImageAtTheirPlaceAndGoWhenHidden)
{
    auto renderer = offscreenView(16, 16);
    const std::vector<std::uint16_t> grey(4 * 4, unorm(0.5));
    renderer->upload(grey.data(), 4, 4, 4 * 2, true);
    // Layer 0: opaque red, 3 x 2 at (2, 5); layer 1: half-transparent white (premultiplied), 2 x 2 at (10, 10).
    std::vector<std::uint8_t> red(3 * 2 * 4);
    // Only red and alpha are written; green and blue keep the zero the vector starts with.
    for (std::size_t i = 0; i < red.size(); i += 4) {
        red[i] = 255;
        red[i + 3] = 255;
    }
    // All four bytes are 128 because colours are premultiplied: white at alpha 128/255 has its
    // colour channels scaled down to 128 as well.
    const std::vector<std::uint8_t> half(2 * 2 * 4, 128);
    renderer->setOverlay(0, red.data(), 3, 2, 2, 5);
    renderer->setOverlay(1, half.data(), 2, 2, 10, 10);
    renderer->render(16, 16);
    OffscreenFrame frame = RendererProbe::frame(*renderer);
    for (std::uint32_t y = 0; y < 16; ++y) {
        for (std::uint32_t x = 0; x < 16; ++x) {
            const auto pixel = frame.pixel(x, y);
            const std::string where = std::to_string(x) + "," + std::to_string(y);
            // The bounds are half-open: a 3 x 2 layer at (2, 5) covers columns 2 to 4 and rows 5
            // and 6. A pixel beyond them must show plain grey, so a layer off by one is caught.
            if (x >= 2 && x < 5 && y >= 5 && y < 7) {
                EXPECT_EQ(pixel[0], 255) << where;
                EXPECT_EQ(pixel[1], 0) << where;
            } else if (x >= 10 && x < 12 && y >= 10 && y < 12) {
                // 128 + 128 * (1 - 128 / 255)
                EXPECT_NEAR(pixel[0], 192, 1) << where;
            } else {
                EXPECT_NEAR(pixel[0], 128, 1) << where;
                EXPECT_NEAR(pixel[1], 128, 1) << where;
            }
        }
    }
    renderer->hideOverlay(0);
    renderer->hideOverlay(1);
    // Hiding shows in the next frame drawn, so a render comes before the frame is read again.
    renderer->render(16, 16);
    frame = RendererProbe::frame(*renderer);
    EXPECT_NEAR(frame.pixel(3, 5)[0], 128, 1);
    EXPECT_NEAR(frame.pixel(10, 10)[0], 128, 1);
}

TEST_F(OverlayDrawTest, ABadLayerIsRefused)
{
    auto renderer = offscreenView(16, 16);
    const std::vector<std::uint8_t> pixels(4, 255);
    // Each call breaks one rule: a layer number out of range, no pixels, a width of zero, and a
    // width far too large. The buffer holds a single pixel, so the last one has to be refused on
    // its size, before any pixel is read.
    EXPECT_THROW(renderer->setOverlay(5, pixels.data(), 1, 1, 0, 0), ErrorValue);
    EXPECT_THROW(renderer->setOverlay(0, nullptr, 1, 1, 0, 0), ErrorValue);
    EXPECT_THROW(renderer->setOverlay(0, pixels.data(), 0, 1, 0, 0), ErrorValue);
    EXPECT_THROW(renderer->setOverlay(0, pixels.data(), 1u << 30, 1, 0, 0), ErrorValue);
}

// The image layer covers the image as it is drawn: zoomed and panned, each of its texels lands on the image's.
TEST_F(OverlayDrawTest, TheImageLayerFollowsTheImagesZoomAndPan)
{
    auto renderer = offscreenView(32, 32);
    const std::vector<std::uint16_t> grey(8 * 4, unorm(0.5));
    renderer->upload(grey.data(), 8, 4, 8 * 2, true);
    renderer->setZoom(-1, -1, 6.0f, 1.0f);
    renderer->pan(-20.0f, 6.0f);
    std::vector<std::uint8_t> layer(8 * 4 * 4);
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) {
            std::uint8_t* p = &layer[(y * 8 + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 16);
            p[1] = static_cast<std::uint8_t>(y * 32);
            // The constant blue tells a layer pixel from the grey image, whose blue is about 128,
            // even where red or green happen to be close.
            p[2] = 77;
            p[3] = 255;
        }
    // No position beyond 0, 0 is given: this layer takes its place from the image's mapping,
    // unlike the numbered layers, which are placed in view pixels.
    renderer->setOverlay(VulkanRendererBase::kImageOverlayLayer, layer.data(), 8, 4, 0, 0);
    renderer->render(32, 32);
    const ViewMapping mapping = renderer->viewMapping();
    const OffscreenFrame frame = RendererProbe::frame(*renderer);
    int checked = 0;
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) {
            // No test for texel edges is needed here: at a scale of 6 the centre of the drawn
            // pixel is at most 0.5 / 6, about 0.08 texel, from the texel's centre.
            const double px = mapping.offsetX + (x + 0.5) * mapping.scaleX;
            const double py = mapping.offsetY + (y + 0.5) * mapping.scaleY;
            if (px < 0 || py < 0 || px >= 32 || py >= 32)
                continue;
            const auto pixel = frame.pixel(static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py));
            EXPECT_EQ(pixel[0], static_cast<int>(x * 16)) << x << "," << y;
            EXPECT_EQ(pixel[1], static_cast<int>(y * 32)) << x << "," << y;
            EXPECT_EQ(pixel[2], 77);
            ++checked;
        }
    EXPECT_GT(checked, 3);
    renderer->hideOverlay(VulkanRendererBase::kImageOverlayLayer);
    renderer->render(32, 32);
    EXPECT_NEAR(RendererProbe::frame(*renderer).pixel(16, 16)[0], 128, 1);
}

// An image layer with a transparent pixel: the image is drawn under it and shows there; opaque elsewhere.
TEST_F(OverlayDrawTest, AnImageLayerWithATransparentPixelLetsTheImageShowThere)
{
    auto renderer = offscreenView(32, 32);
    const std::vector<std::uint16_t> grey(8 * 4, unorm(0.5));
    renderer->upload(grey.data(), 8, 4, 8 * 2, true);
    std::vector<std::uint8_t> layer(8 * 4 * 4);
    for (std::size_t i = 0; i < 8 * 4; ++i) {
        layer[i * 4] = 200;
        layer[i * 4 + 3] = 255;
    }
    // Row 1, column 3 of the 8-wide layer is pixel 11, whose bytes start at 44.
    const std::size_t hole = 1 * 8 + 3;
    // The colour has to be cleared along with alpha. With premultiplied blending, red 200 at alpha
    // 0 would still be added to the grey under it.
    layer[hole * 4] = 0;
    layer[hole * 4 + 3] = 0;
    renderer->setOverlay(VulkanRendererBase::kImageOverlayLayer, layer.data(), 8, 4, 0, 0);
    renderer->render(32, 32);
    const ViewMapping mapping = renderer->viewMapping();
    const OffscreenFrame frame = RendererProbe::frame(*renderer);
    // Reads the view pixel under the centre of an image pixel. It does no bounds check, so it is
    // meant for pixels inside the view, as all are in this fitted image.
    const auto at = [&](int x, int y) {
        return frame.pixel(static_cast<std::uint32_t>(mapping.offsetX + (x + 0.5) * mapping.scaleX),
            static_cast<std::uint32_t>(mapping.offsetY + (y + 0.5) * mapping.scaleY));
    };
    EXPECT_EQ(at(0, 0)[0], 200);
    EXPECT_EQ(at(0, 0)[1], 0);
    EXPECT_NEAR(at(3, 1)[0], 128, 1) << "the image under the transparent pixel";
    EXPECT_NEAR(at(3, 1)[1], 128, 1);
}

TEST_F(OverlayDrawTest, AClearForgetsTheMapping)
{
    auto renderer = offscreenView(16, 16);
    const std::vector<std::uint16_t> grey(4 * 4, unorm(0.5));
    renderer->upload(grey.data(), 4, 4, 4 * 2, true);
    EXPECT_TRUE(renderer->viewMapping().valid);
    renderer->clear();
    // The mapping is asked for after a further frame, so drawing without an image must not bring
    // it back.
    renderer->render(16, 16);
    EXPECT_FALSE(renderer->viewMapping().valid);
}

// A layer drawn only where it has pixels still shows every one of them: dots and one-pixel lines in the corners
// and the last rows and columns of layers of odd sizes, placed partly outside the view, and many scattered dots.
// Each view pixel is compared with the grey image or the layer's own pixel over it.
TEST_F(OverlayDrawTest, EveryPixelOfALayerIsDrawnWhereverItLies)
{
    struct Dot {
        std::uint32_t x;
        std::uint32_t y;
    };
    // One layer and its place in the view. x and y may be negative, which puts the layer's first
    // columns or rows outside the view; dots and lines are in the layer's own pixels.
    struct Case {
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
        std::int32_t x;
        std::int32_t y;
        std::vector<Dot> dots;
        std::uint32_t lineRow;    // a line along this row, and one down lineColumn (beyond the layer: none)
        std::uint32_t lineColumn;
        std::uint32_t scattered; // dots placed by a fixed pseudo-random sequence
    };
    const std::uint32_t viewWidth = 150;
    const std::uint32_t viewHeight = 110;
    // 74 and 68 are the last column and row of a 75 x 69 layer. The other dots sit on either side
    // of multiples of 32 and 64.
    const std::vector<Dot> corners = {{0, 0}, {74, 0}, {0, 68}, {74, 68}, {31, 31}, {32, 32}, {63, 1}, {64, 67}};
    // Dots 64 pixels apart, every other row of them moved by 32: many small places, none above another.
    std::vector<Dot> staggered;
    // Rows 0 to 6 fit, the last at y = 197. Even rows start at x = 7 and odd ones at 39, five dots
    // in each, which makes 35.
    for (std::uint32_t row = 0; row * 32 + 5 < 203; ++row) {
        for (std::uint32_t x = (row % 2) * 32 + 7; x < 301; x += 64) {
            staggered.push_back({x, row * 32 + 5});
        }
    }
    // A line position of 1000 is beyond every layer here and means no line. In the window-sized
    // case row 0, column 0 and the dot at (149, 109) together touch all four edges of the view.
    const std::vector<Case> cases = {
        {"odd sizes inside the view", 75, 69, 3, 2, corners, 50, 40, 0},
        {"over the top left edge", 75, 69, -20, -9, corners, 12, 33, 0},
        {"over the bottom right edge", 75, 69, 110, 80, corners, 30, 36, 0},
        {"window-sized, lines only", viewWidth, viewHeight, 0, 0, {{149, 109}}, 0, 0, 0},
        {"many scattered dots", 301, 203, -40, -30, {}, 1000, 1000, 400},
        {"a staggered grid of dots", 301, 203, -40, -30, staggered, 1000, 1000, 0},
        {"a staggered grid of dots, a few more", 301, 203, -40, -30, staggered, 1000, 1000, 30},
        {"transparent everywhere", 40, 40, 5, 5, {}, 1000, 1000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> layer(std::size_t{c.width} * c.height * 4, 0);
        // Writes one opaque pixel whose red and green follow its position. The remainders keep
        // them at 239 and 219 or less, so nothing overflows a byte, and blue 250 sets it apart
        // from the grey even where red is 128. The position must lie inside the layer.
        const auto put = [&](std::uint32_t x, std::uint32_t y) {
            std::uint8_t* p = &layer[(std::size_t{y} * c.width + x) * 4];
            p[0] = static_cast<std::uint8_t>(40 + x % 200);
            p[1] = static_cast<std::uint8_t>(20 + y % 200);
            p[2] = 250;
            p[3] = 255;
        };
        for (const Dot& dot : c.dots) {
            put(dot.x, dot.y);
        }
        // The test on lineRow is part of the loop condition, so a row beyond the layer makes the
        // loop run zero times instead of writing outside the vector.
        for (std::uint32_t x = 0; c.lineRow < c.height && x < c.width; ++x) {
            put(x, c.lineRow);
        }
        for (std::uint32_t y = 0; c.lineColumn < c.width && y < c.height; ++y) {
            put(c.lineColumn, y);
        }
        std::uint32_t seed = 12345;
        for (std::uint32_t i = 0; i < c.scattered; ++i) {
            // Unsigned arithmetic wraps, so the sequence is the same on every run. The low 8 bits
            // are dropped because they repeat after short periods in such a generator. From 12345
            // the first seed is 3554416254; shifted it is 13884438, and modulo 301 that puts the
            // first dot in column 211. Dots may coincide.
            seed = seed * 1103515245u + 12345u;
            const std::uint32_t x = (seed >> 8) % c.width;
            seed = seed * 1103515245u + 12345u;
            put(x, (seed >> 8) % c.height);
        }
        auto renderer = offscreenView(static_cast<int>(viewWidth), static_cast<int>(viewHeight));
        // The image has the size of the view, so grey lies under every view pixel and each one has
        // a known expected colour.
        const std::vector<std::uint16_t> grey(std::size_t{viewWidth} * viewHeight, unorm(0.5));
        renderer->upload(grey.data(), viewWidth, viewHeight, viewWidth * 2, true);
        renderer->setOverlay(2, layer.data(), c.width, c.height, c.x, c.y);
        renderer->render(static_cast<int>(viewWidth), static_cast<int>(viewHeight));
        const OffscreenFrame frame = RendererProbe::frame(*renderer);
        int wrong = 0;
        int coloured = 0;
        for (std::uint32_t y = 0; y < viewHeight; ++y) {
            for (std::uint32_t x = 0; x < viewWidth; ++x) {
                // Signed 64-bit arithmetic keeps negative results. View column 0 with the layer at
                // -20 is layer column 20; with the layer at 3 it is -3, outside the layer.
                const std::int64_t lx = std::int64_t{x} - c.x;
                const std::int64_t ly = std::int64_t{y} - c.y;
                std::array<int, 3> want = {128, 128, 128};
                if (lx >= 0 && ly >= 0 && lx < c.width && ly < c.height) {
                    const std::uint8_t* p = &layer[(static_cast<std::size_t>(ly) * c.width + static_cast<std::size_t>(lx)) * 4];
                    // Layer pixels are either fully opaque or fully transparent, so the expected
                    // colour is the layer's or the grey, never a blend.
                    if (p[3] == 255) {
                        want = {p[0], p[1], p[2]};
                        ++coloured;
                    }
                }
                const auto pixel = frame.pixel(x, y);
                bool same = true;
                for (int k = 0; k < 3; ++k) {
                    same = same && std::abs(pixel[k] - want[k]) <= 1;
                }
                // wrong is raised only for a mismatch, since && skips the increment otherwise.
                // Just the first five are printed, but all are counted for the check after the
                // loops.
                if (!same && ++wrong <= 5) {
                    ADD_FAILURE() << "view pixel " << x << "," << y << " shows " << pixel[0] << "," << pixel[1] << ","
                                  << pixel[2] << " for " << want[0] << "," << want[1] << "," << want[2];
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        // Makes sure the case placed coloured pixels inside the view at all. The fully transparent
        // case has none and is left out.
        if (c.dots.size() + c.scattered > 0) {
            EXPECT_GT(coloured, 3);
        }
    }
}

// Four grey patches side by side, just under and just over each level; stripes show only over a level.
TEST_F(OverlayDrawTest, ZebrasStripeOnlyThePatchesAtOrAboveTheirLevel)
{
    const double high = 0.95;
    const double low = 0.65;
    const double top = 0.75;
    struct Patch {
        double value;
        int stripe; // -1 none, 0 black, 255 white
    };
    // 0.96 is over the high level and gets black stripes; 0.66 and 0.74 lie between low and top
    // and get white ones. 0.76 is over top but still under high, so it stays plain, as do 0.64 and
    // 0.94.
    const std::vector<Patch> patches = {{0.94, -1}, {0.96, 0}, {0.64, -1}, {0.66, 255}, {0.74, 255}, {0.76, -1}};
    const std::uint32_t side = 16;
    const std::uint32_t width = side * static_cast<std::uint32_t>(patches.size());
    std::vector<std::uint16_t> image(std::size_t{width} * side);
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Whole-number division picks the patch: column 40 is in patch 40 / 16 = 2, with the
            // value 0.64.
            image[std::size_t{y} * width + x] = unorm(patches[x / side].value);
        }
    }
    auto renderer = offscreenView(static_cast<int>(width), static_cast<int>(side));
    renderer->setZebras({static_cast<float>(high), static_cast<float>(low), static_cast<float>(top), 8.0f});
    renderer->upload(image.data(), width, side, width * 2, true);
    const OffscreenFrame frame = RendererProbe::frame(*renderer);
    for (std::size_t i = 0; i < patches.size(); ++i) {
        int striped = 0;
        int plain = 0;
        const int shown = static_cast<int>(std::lround(patches[i].value * 255.0));
        for (std::uint32_t y = 0; y < side; ++y) {
            for (std::uint32_t x = static_cast<std::uint32_t>(i) * side; x < (i + 1) * side; ++x) {
                const int value = frame.pixel(x, y)[0];
                // Plain and striped cannot be confused: 0.96 shows as 245 against a black stripe
                // of 0, and 0.66 as 168 against a white one of 255. A patch without stripes has
                // -1, which no pixel matches, so any foreign value there is reported.
                if (std::abs(value - shown) <= 1) {
                    ++plain;
                } else if (value == patches[i].stripe) {
                    ++striped;
                } else {
                    ADD_FAILURE() << "patch " << i << " pixel " << x << "," << y << " shows " << value;
                }
            }
        }
        SCOPED_TRACE("patch " + std::to_string(i));
        if (patches[i].stripe < 0) {
            EXPECT_EQ(striped, 0);
        } else {
            // Stripes take up exactly half of a patch, 128 of its 256 pixels.
            EXPECT_EQ(striped, static_cast<int>(side * side / 2));
        }
    }
    renderer->setZebras({});
    renderer->render(static_cast<int>(width), static_cast<int>(side));
    // Column 17 is in the 0.96 patch, striped before. With the default settings it has to show its
    // plain value 245 again.
    EXPECT_EQ(RendererProbe::frame(*renderer).pixel(side + 1, 0)[0], static_cast<int>(std::lround(0.96 * 255.0)));
}

} // namespace

namespace OverlayDrawTestSupport {

// An opaque layer of one colour. Blue is left at zero, so red and green alone identify a picture.
std::vector<std::uint8_t> flatLayer(std::uint32_t width, std::uint32_t height, std::uint8_t red, std::uint8_t green)
{
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = red;
        pixels[i + 1] = green;
        pixels[i + 3] = 255;
    }
    return pixels;
}

// A renderer on an offscreen target whose fence waits are counted: waits for more than one fence are waits for
// every frame (the device idle).
struct CountedRenderer {
    std::unique_ptr<VulkanRendererCpu> renderer = std::make_unique<VulkanRendererCpu>(false);
    // Shared with the fence callback, which keeps its own reference. This member is destroyed
    // before the renderer, which may still wait for fences while it goes down, and the counter has
    // to outlive that.
    std::shared_ptr<int> idleWaits = std::make_shared<int>(0);

    CountedRenderer()
    {
        RendererProbe::attachOffscreen(*renderer);
        // Set before init, so waits during setup are counted too. Tests therefore compare with a
        // count taken later instead of with zero.
        RendererProbe::setFenceWait(*renderer,
            [waits = idleWaits](VkDevice device, std::uint32_t count, const VkFence* fences, std::uint64_t timeoutNs) {
                if (count > 1) {
                    ++*waits;
                }
                // The wait itself is passed on for all the fences given and its result returned
                // unchanged, so counting does not alter how the renderer behaves.
                return vkWaitForFences(device, count, fences, VK_TRUE, timeoutNs);
            });
        renderer->init();
        renderer->render(16, 16);
        const std::vector<std::uint16_t> grey(4 * 4, unorm(0.5));
        // The square 4 x 4 image fills the square 16 x 16 view when fitted, so an image layer over
        // it covers every view pixel.
        renderer->upload(grey.data(), 4, 4, 4 * 2, true);
    }
};

} // namespace OverlayDrawTestSupport

namespace {

using namespace OverlayDrawTestSupport;

// A new picture of a layer's size goes into the layer's other image, which no frame on the device draws: no draw
// waits for the device to go idle, and each frame shows the picture set last, not the one before it.
TEST_F(OverlayDrawTest, ANewPictureOfTheSameSizeIsWrittenWithoutWaitingForTheDevice)
{
    struct Case {
        const char* name;
        std::uint32_t layer;
        std::uint32_t width;
        std::uint32_t height;
        std::uint32_t x; // where a layer pixel lands in the 16 x 16 view
        std::uint32_t y;
    };
    const std::vector<Case> cases = {
        {"layer 0", 0, 3, 2, 2, 2},
        {"layer 3", 3, 5, 5, 3, 3},
        {"image layer", VulkanRendererBase::kImageOverlayLayer, 4, 4, 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountedRenderer counted;
        VulkanRendererCpu& renderer = *counted.renderer;
        // The numbered layers are placed at (1, 1) in the view, so layer 0 with 3 x 2 pixels
        // covers columns 1 to 3 and rows 1 and 2, and its probe at (2, 2) is inside. The image
        // layer follows the image and gets 0.
        const std::int32_t at = c.layer == VulkanRendererBase::kImageOverlayLayer ? 0 : 1;
        auto first = flatLayer(c.width, c.height, 10, 0);
        renderer.setOverlay(c.layer, first.data(), c.width, c.height, at, at);
        renderer.render(16, 16);
        EXPECT_EQ(RendererProbe::frame(renderer).pixel(c.x, c.y)[0], 10);
        // Taken after the first picture, because making the layer's images may wait for the
        // device; only the exchanges that follow must not.
        const int before = *counted.idleWaits;
        // Six pictures make each of the layer's two images be written several times. Red runs from
        // 40 to 190 and green is the picture's number, so a frame showing the previous picture is
        // noticed.
        for (int picture = 1; picture <= 6; ++picture) {
            const auto red = static_cast<std::uint8_t>(10 + picture * 30);
            auto next = flatLayer(c.width, c.height, red, static_cast<std::uint8_t>(picture));
            renderer.setOverlay(c.layer, next.data(), c.width, c.height, at, at);
            next.assign(next.size(), 0); // the layer keeps its own copy
            renderer.render(16, 16);
            const auto pixel = RendererProbe::frame(renderer).pixel(c.x, c.y);
            EXPECT_EQ(pixel[0], red) << "picture " << picture;
            EXPECT_EQ(pixel[1], picture) << "picture " << picture;
        }
        EXPECT_EQ(*counted.idleWaits, before) << "a new picture waited for the device to go idle";
        // Another size makes the layer's images again: waiting for the device is allowed there.
        auto larger = flatLayer(c.width + 1, c.height + 1, 250, 0);
        renderer.setOverlay(c.layer, larger.data(), c.width + 1, c.height + 1, at, at);
        renderer.render(16, 16);
        EXPECT_EQ(RendererProbe::frame(renderer).pixel(c.x, c.y)[0], 250);
    }
}

// A picture staged (written on another thread into the image not drawn) is drawn only once shown under its tag;
// a later setOverlay or a later stage wins over it; a size the layer has no images of is not staged.
TEST_F(OverlayDrawTest, AStagedPictureIsDrawnOnlyOnceShownUnderItsTag)
{
    const std::uint32_t layer = VulkanRendererBase::kImageOverlayLayer;
    CountedRenderer counted;
    VulkanRendererCpu& renderer = *counted.renderer;
    const auto red = flatLayer(4, 4, 200, 0);
    const auto green = flatLayer(4, 4, 0, 200);
    const auto blue = flatLayer(4, 4, 0, 0);
    const auto dim = flatLayer(4, 4, 60, 60);
    EXPECT_FALSE(renderer.stageOverlay(layer, red.data(), 4, 4, 0, 0, 1)) << "no image of that size yet";
    renderer.setOverlay(layer, red.data(), 4, 4, 0, 0);
    renderer.render(16, 16);
    // Draws a new frame and returns red and green of the centre pixel, so each check sees the
    // state after the calls before it.
    const auto shown = [&] {
        renderer.render(16, 16);
        const auto pixel = RendererProbe::frame(renderer).pixel(8, 8);
        return std::array<int, 2>{pixel[0], pixel[1]};
    };
    EXPECT_EQ(shown(), (std::array<int, 2>{200, 0}));
    // The layer has its images by now, so from here on neither staging, showing nor setting a
    // picture of this size may wait for the whole device.
    const int before = *counted.idleWaits;

    EXPECT_FALSE(renderer.stageOverlay(layer, green.data(), 2, 2, 0, 0, 2)) << "another size";
    EXPECT_TRUE(renderer.stageOverlay(layer, green.data(), 4, 4, 0, 0, 3));
    EXPECT_EQ(shown(), (std::array<int, 2>{200, 0})) << "staged, not shown yet";
    // Tag 2 belonged to the refused stage and was never recorded. A failed request, for a wrong
    // tag or another layer, leaves the stage under tag 3 in place to be shown afterwards.
    EXPECT_FALSE(renderer.showStagedOverlay(layer, 2));
    EXPECT_FALSE(renderer.showStagedOverlay(0, 3)) << "another layer";
    EXPECT_TRUE(renderer.showStagedOverlay(layer, 3));
    EXPECT_EQ(shown(), (std::array<int, 2>{0, 200}));
    // Showing uses up the stage; the same tag does not work twice.
    EXPECT_FALSE(renderer.showStagedOverlay(layer, 3)) << "shown once";

    // Staged, then written over by setOverlay: the tag is gone and the set picture stays.
    EXPECT_TRUE(renderer.stageOverlay(layer, blue.data(), 4, 4, 0, 0, 4));
    // setOverlay takes over the image the stage was written to, so the staged picture is gone. Its
    // (0, 0) would differ clearly from the (60, 60) set here.
    renderer.setOverlay(layer, dim.data(), 4, 4, 0, 0);
    EXPECT_FALSE(renderer.showStagedOverlay(layer, 4));
    EXPECT_EQ(shown(), (std::array<int, 2>{60, 60}));

    // Two stages: only the last one's tag shows, with its picture.
    EXPECT_TRUE(renderer.stageOverlay(layer, red.data(), 4, 4, 0, 0, 5));
    EXPECT_TRUE(renderer.stageOverlay(layer, green.data(), 4, 4, 0, 0, 6));
    EXPECT_FALSE(renderer.showStagedOverlay(layer, 5));
    EXPECT_TRUE(renderer.showStagedOverlay(layer, 6));
    EXPECT_EQ(shown(), (std::array<int, 2>{0, 200}));
    EXPECT_EQ(*counted.idleWaits, before);

    // Arguments that can never work throw, whereas a size the layer has no images for just returns
    // false, as seen above.
    EXPECT_THROW(renderer.stageOverlay(5, red.data(), 4, 4, 0, 0, 7), ErrorValue);
    EXPECT_THROW(renderer.stageOverlay(layer, nullptr, 4, 4, 0, 0, 7), ErrorValue);
    EXPECT_THROW(renderer.stageOverlay(layer, red.data(), 0, 4, 0, 0, 7), ErrorValue);
}

// Pictures staged on a thread of their own while frames are drawn: every frame shows one of the pictures shown so
// far, whole (one colour over the layer), and the last one shown is on screen at the end.
TEST_F(OverlayDrawTest, PicturesStagedOnAnotherThreadWhileFramesAreDrawnShowWhole)
{
    const std::uint32_t layer = VulkanRendererBase::kImageOverlayLayer;
    CountedRenderer counted;
    VulkanRendererCpu& renderer = *counted.renderer;
    constexpr std::uint32_t kSide = 64;
    const auto picture = [](int n) { return flatLayer(kSide, kSide, static_cast<std::uint8_t>(n), 255); };
    const auto first = picture(1);
    // This gives the layer its 64 x 64 images before the thread starts; stageOverlay would refuse
    // the size otherwise. The layer need not have the image's own size to cover it.
    renderer.setOverlay(layer, first.data(), kSide, kSide, 0, 0);
    renderer.render(16, 16);
    std::atomic<std::uint64_t> stagedTag{0};
    std::atomic<bool> done{false};
    std::thread stager([&] {
        // The picture number is both tag and red value, so it has to stay within a byte; 120 does.
        for (int n = 2; n <= 120; ++n) {
            const auto pixels = picture(n);
            if (renderer.stageOverlay(layer, pixels.data(), kSide, kSide, 0, 0, static_cast<std::uint64_t>(n))) {
                // Stored only after stageOverlay has returned true, so the drawing loop never asks
                // for a picture that is still being written.
                stagedTag.store(static_cast<std::uint64_t>(n));
            }
            std::this_thread::yield();
        }
        done.store(true);
    });
    int lastShown = 1;
    int frames = 0;
    // done is read first. Once it is true no further tag follows, so the second part keeps the
    // loop going exactly until the last staged picture has been shown.
    while (!done.load() || stagedTag.load() > static_cast<std::uint64_t>(lastShown)) {
        const std::uint64_t tag = stagedTag.load();
        // The thread may have staged a newer picture since the tag was read, and then this one is
        // refused. lastShown stays as it is and a later pass picks up the newer tag.
        if (tag > static_cast<std::uint64_t>(lastShown) && renderer.showStagedOverlay(layer, tag)) {
            lastShown = static_cast<int>(tag);
        }
        renderer.render(16, 16);
        const OffscreenFrame frame = RendererProbe::frame(renderer);
        // The first pixel stands for the frame: all others must equal it, since a picture
        // overwritten while being drawn would show two values.
        const int seen = frame.pixel(0, 0)[0];
        for (std::uint32_t y = 0; y < 16; ++y)
            for (std::uint32_t x = 0; x < 16; ++x)
                ASSERT_EQ(frame.pixel(x, y)[0], seen) << "frame " << frames << " mixes two pictures at " << x << "," << y;
        // A picture that is only staged must not appear: the frame has to show the last one whose
        // show call succeeded.
        EXPECT_EQ(seen, lastShown) << "frame " << frames;
        ++frames;
    }
    // The thread uses the renderer and the atomics by reference, so it is joined before they go
    // out of scope.
    stager.join();
    EXPECT_GT(frames, 1);
    EXPECT_GT(lastShown, 1) << "no picture was staged";
    EXPECT_EQ(RendererProbe::frame(renderer).pixel(8, 8)[0], lastShown);
}

} // namespace
