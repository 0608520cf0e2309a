/*
 * Tests the renderer facades from upload to pixels, including caching, read-back, argument errors
 * and recovery from failed frames. Images go in through upload, which also draws a frame, and the
 * result is read from an offscreen target through RendererProbe or copied back from the current
 * image. Tests of failure put a ScriptedTarget or a FenceStall in the path and choose what the
 * next acquire, present or fence wait returns. Targets and stalls are attached before init, and
 * the first render gives the view its size. The last group feeds Metal buffers in and checks
 * whether their memory is shared or copied.
 */
#include "RendererProbe.h"
#include "UlvoVulkanLib/Config/ErrorValue.h"
#include "UlvoVulkanLib/Config/VulkanConfig.h"
#include "UlvoVulkanLib/VulkanRenderer/VulkanRendererCpu.h"
#include "UlvoVulkanLib/VulkanRenderer/VulkanRendererMetal.h"
#include "FenceStall.h"
#include "ScriptedTarget.h"
#include "VulkanRenderer/OffscreenTarget.h"
#include "support/LavapipeTest.h"

#include <Metal/Buffer.h>
#include <Metal/Device.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace UlvoVulkanLib;
using namespace UlvoVulkanLib::Renderer;
using UlvoVulkanLibTest::LavapipeTest;

namespace {

// The view is square, so a square image fills it and any other shape leaves bars.
constexpr std::uint32_t kView = 16;
const std::array<int, 4> kMagenta = {255, 0, 255, 255};

// Turns 0 to 1 into a 16-bit sample, rounded to nearest: 0.25 gives 16384 and 0.5 gives 32768. A
// value above 1 would not fit the result type.
std::uint16_t unorm(double value)
{
    return static_cast<std::uint16_t>(value * 65535.0 + 0.5);
}

// 8-bit view of a 16-bit sample as the attachment stores it.
int eight(std::uint16_t value)
{
    // For example 6554 gives 25.5 and a little more, which rounds to 26.
    return static_cast<int>(value / 65535.0 * 255.0 + 0.5);
}

// An RGBA image whose texel (x, y) has red x * 16 and green y * 16 in 8 bits: every texel is told apart.
std::vector<std::uint16_t> coordinateImage(std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint16_t> pixels(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint16_t* p = &pixels[(std::size_t{y} * width + x) * 4];
            // 65535 is 255 * 257, so n * 257 is exactly n once reduced to 8 bits. Coordinates must
            // stay below 16: 15 * 16 = 240 fits, while 16 * 16 = 256 would overflow the sample.
            p[0] = static_cast<std::uint16_t>(x * 16 * 257);
            p[1] = static_cast<std::uint16_t>(y * 16 * 257);
            p[2] = 0;
            p[3] = 65535;
        }
    }
    return pixels;
}

// The 8-bit colour coordinateImage gives texel (x, y); the two must change together.
std::array<int, 4> coordinateTexel(std::uint32_t x, std::uint32_t y)
{
    return {static_cast<int>(x * 16), static_cast<int>(y * 16), 0, 255};
}

// Allows one 8-bit step per channel for rounding. Neighbouring texels of coordinateImage differ by
// 16, so a wrong texel still fails.
void expectNear(const std::array<int, 4>& actual, const std::array<int, 4>& expected, const std::string& where)
{
    for (int k = 0; k < 4; ++k) {
        EXPECT_LE(std::abs(actual[k] - expected[k]), 1) << where << " channel " << k;
    }
}

// Reads the last frame without drawing one. The size assertions leave this helper alone, and the
// calling test carries on after them.
void expectWholeFrame(VulkanRendererBase& renderer, const std::array<int, 4>& expected)
{
    const OffscreenFrame frame = RendererProbe::frame(renderer);
    ASSERT_EQ(frame.width, kView);
    ASSERT_EQ(frame.height, kView);
    for (std::uint32_t y = 0; y < frame.height; ++y) {
        for (std::uint32_t x = 0; x < frame.width; ++x) {
            expectNear(frame.pixel(x, y), expected, "pixel " + std::to_string(x) + "," + std::to_string(y));
        }
    }
}

// A linear congruential generator: the same seed gives the same bytes, so a failure repeats. The
// byte is taken from bit 16 upwards because the lowest bits of such a generator repeat after short
// cycles.
std::vector<std::uint8_t> randomBytes(std::size_t n, unsigned seed)
{
    std::vector<std::uint8_t> bytes(n);
    unsigned state = seed;
    for (auto& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 16);
    }
    return bytes;
}

// Returns a renderer ready for upload. The target is attached before init, and the first render
// sets a 16 x 16 view, so tests can call upload and read the frame with no render in between. With
// shared false the facade has an implementation of its own.
template <class Renderer>
std::unique_ptr<Renderer> offscreen(bool shared = false)
{
    auto renderer = std::make_unique<Renderer>(shared);
    RendererProbe::attachOffscreen(*renderer);
    renderer->init();
    renderer->render(kView, kView);
    return renderer;
}

// Passes only when the call throws an ErrorValue with this code and text. A call that returns is
// recorded as a failure, and an exception of another type goes on to the test.
void expectError(const std::function<void()>& call, ResultCode code, const std::string& message)
{
    try {
        call();
        ADD_FAILURE() << "accepted; expected \"" << message << "\"";
    } catch (const ErrorValue& error) {
        EXPECT_EQ(error.code(), code);
        EXPECT_EQ(error.message(), message);
    }
}

class RendererTest : public LavapipeTest {};

// The pitch is in bytes: four samples of two bytes. A quarter of full scale comes back as 64 in
// red, green and blue, with alpha 255.
TEST_F(RendererTest, MonoQuarterIsGreyOverTheWholeView)
{
    auto renderer = offscreen<VulkanRendererCpu>();
    const std::vector<std::uint16_t> image(4 * 4, unorm(0.25));
    renderer->upload(image.data(), 4, 4, 4 * 2, true);
    expectWholeFrame(*renderer, {64, 64, 64, 255});
}

// The white clear colour would expose blending: with alpha 0.4, red 0.1 would become 0.1 * 0.4 +
// 0.6 = 0.64, about 163 where 26 is expected.
TEST_F(RendererTest, RgbaPassesThroughUnblended)
{
    auto renderer = offscreen<VulkanRendererCpu>();
    renderer->setClearColor(255, 255, 255);
    std::vector<std::uint16_t> image;
    for (int i = 0; i < 4 * 4; ++i) {
        image.insert(image.end(), {unorm(0.1), unorm(0.2), unorm(0.3), unorm(0.4)});
    }
    renderer->upload(image.data(), 4, 4, 4 * 8, false);
    expectWholeFrame(*renderer,
        {eight(unorm(0.1)), eight(unorm(0.2)), eight(unorm(0.3)), eight(unorm(0.4))});
}

// An 8 x 4 image fits a 16 x 16 view at scale 2 and covers 16 x 8 pixels. The 8 rows left over are
// split evenly, so rows 0 to 3 and 12 to 15 show the clear colour.
TEST_F(RendererTest, WideImageInASquareViewShowsBarsOfTheClearColour)
{
    auto renderer = offscreen<VulkanRendererCpu>();
    renderer->setClearColor(255, 0, 255);
    const std::vector<std::uint16_t> image(8 * 4, unorm(1.0));
    renderer->upload(image.data(), 8, 4, 8 * 2, true);
    const OffscreenFrame frame = RendererProbe::frame(*renderer);
    for (std::uint32_t y = 0; y < kView; ++y) {
        const bool bar = y < 4 || y >= 12;
        for (std::uint32_t x = 0; x < kView; ++x) {
            expectNear(frame.pixel(x, y), bar ? kMagenta : std::array<int, 4>{255, 255, 255, 255},
                "pixel " + std::to_string(x) + "," + std::to_string(y));
        }
    }
}

TEST_F(RendererTest, ZoomTwoShowsTheCentreCropWithNearestSampling)
{
    auto renderer = offscreen<VulkanRendererCpu>();
    const std::vector<std::uint16_t> image = coordinateImage(kView, kView);
    renderer->upload(image.data(), kView, kView, kView * 8, false);
    EXPECT_FLOAT_EQ(renderer->zoom(), 1.0f);
    const OffscreenFrame fitted = RendererProbe::frame(*renderer);
    expectNear(fitted.pixel(3, 9), coordinateTexel(3, 9), "fitted");

    // The new zoom is drawn by the render that follows. At 2 the view shows 8 of the 16 texels
    // each way, starting at (16 - 8) / 2 = 4, so pixel 0 shows texel 4 and pixel 15 texel 11.
    // Linear filtering would mix neighbours 16 steps apart and miss the tolerance.
    renderer->setZoom(-1, -1, 2.0f, 1.0f);
    renderer->render(kView, kView);
    EXPECT_FLOAT_EQ(renderer->zoom(), 2.0f);
    const OffscreenFrame zoomed = RendererProbe::frame(*renderer);
    for (std::uint32_t y = 0; y < kView; ++y) {
        for (std::uint32_t x = 0; x < kView; ++x) {
            expectNear(zoomed.pixel(x, y), coordinateTexel(4 + x / 2, 4 + y / 2),
                "pixel " + std::to_string(x) + "," + std::to_string(y));
        }
    }
}

// At zoom 2 the image is 32 pixels wide in a view of 16, so 8 pixels hang over on each side. A pan
// far beyond that stops where the image's edge meets the view's, reported as 0.5. The vertical
// crop stays centred and still starts at texel 4.
TEST_F(RendererTest, PanStopsAtHalfAtRelativeZoomTwo)
{
    auto renderer = offscreen<VulkanRendererCpu>();
    const std::vector<std::uint16_t> image = coordinateImage(kView, kView);
    renderer->upload(image.data(), kView, kView, kView * 8, false);
    renderer->setZoom(-1, -1, 2.0f, 1.0f);
    renderer->pan(-1000.0f, 0.0f);
    renderer->render(kView, kView);
    const ViewState state = RendererProbe::viewState(*renderer);
    EXPECT_FLOAT_EQ(state.panX, 0.5f);
    EXPECT_FLOAT_EQ(state.panY, 0.0f);
    EXPECT_FALSE(state.fitted);
    // The image's left edge sits on the view's left edge.
    const OffscreenFrame frame = RendererProbe::frame(*renderer);
    for (std::uint32_t y = 0; y < kView; ++y) {
        for (std::uint32_t x = 0; x < kView; ++x) {
            expectNear(frame.pixel(x, y), coordinateTexel(x / 2, 4 + y / 2),
                "pixel " + std::to_string(x) + "," + std::to_string(y));
        }
    }
}

// Covers the states with no image: before the first upload, and after clear. clear draws the empty
// frame itself and drops the cached images, and a later render does not bring the image back.
// Uploading the same source again must then work as if it were new.
TEST_F(RendererTest, RenderBeforeUploadAndClearThenRenderShowOnlyTheClearColour)
{
    auto renderer = offscreen<VulkanRendererCpu>();
    renderer->setClearColor(255, 0, 255);
    renderer->render(kView, kView);
    expectWholeFrame(*renderer, kMagenta);

    const std::vector<std::uint16_t> image(4 * 4, unorm(1.0));
    renderer->upload(image.data(), 4, 4, 8, true);
    expectWholeFrame(*renderer, {255, 255, 255, 255});
    renderer->clear();
    expectWholeFrame(*renderer, kMagenta);
    EXPECT_EQ(RendererProbe::cachedImages(*renderer), 0u);
    renderer->render(kView, kView);
    expectWholeFrame(*renderer, kMagenta);

    renderer->upload(image.data(), 4, 4, 8, true);
    expectWholeFrame(*renderer, {255, 255, 255, 255});
}

// The 4 x 4 image is fitted at 16 / 4 = 4 and, after the view shrinks, at 8 / 4 = 2. Pixel (7, 2)
// of the smaller frame then shows texel (7 / 2, 2 / 2) = (3, 1).
TEST_F(RendererTest, ARenderWithANewSizeRebuildsTheTargetAndRefits)
{
    auto renderer = offscreen<VulkanRendererCpu>();
    const std::vector<std::uint16_t> image = coordinateImage(4, 4);
    renderer->upload(image.data(), 4, 4, 4 * 8, false);
    EXPECT_FLOAT_EQ(renderer->zoom(), 4.0f);
    renderer->render(8, 8);
    const OffscreenFrame frame = RendererProbe::frame(*renderer);
    EXPECT_EQ(frame.width, 8u);
    EXPECT_FLOAT_EQ(renderer->zoom(), 2.0f);
    expectNear(frame.pixel(7, 2), coordinateTexel(3, 1), "corner");
}

// The shape of the source uploaded once the cache is full; its height is 8 in all cases.
struct CacheCase {
    const char* name;
    std::uint32_t width;
    bool monochrome;
};

class RendererCacheTest : public RendererTest, public ::testing::WithParamInterface<CacheCase> {};

// Ten sources of one shape fill the cache; an eleventh, or one of another shape, empties it first.
TEST_P(RendererCacheTest, TheEleventhSourceOrANewShapeEmptiesTheCache)
{
    auto renderer = offscreen<VulkanRendererCpu>();
    // Eleven buffers alive together have eleven different addresses. Each holds 8 * 8 * 4 samples,
    // enough for the four-channel case, although the first ten uploads use one channel.
    std::vector<std::vector<std::uint16_t>> sources(11, std::vector<std::uint16_t>(8 * 8 * 4, unorm(0.5)));
    for (int i = 0; i < 10; ++i) {
        renderer->upload(sources[i].data(), 8, 8, 8 * 2, true);
    }
    // cachedImages is the number held now, imagesCached the number made so far. They agree until
    // the cache is emptied for the first time.
    EXPECT_EQ(RendererProbe::cachedImages(*renderer), 10u);
    EXPECT_EQ(RendererProbe::imagesCached(*renderer), 10u);
    // A steady stream from a cached source makes no image.
    for (int i = 0; i < 3; ++i) {
        renderer->upload(sources[4].data(), 8, 8, 8 * 2, true);
    }
    EXPECT_EQ(RendererProbe::imagesCached(*renderer), 10u);

    const CacheCase& c = GetParam();
    const std::uint32_t pixelBytes = c.monochrome ? 2 : 8;
    // The pitch follows the case: 16 bytes for eight mono samples, 8 for four, 64 for eight RGBA
    // pixels. Emptying the ten and adding one leaves 1 held and 11 made.
    renderer->upload(sources[10].data(), c.width, 8, c.width * pixelBytes, c.monochrome);
    EXPECT_EQ(RendererProbe::cachedImages(*renderer), 1u);
    EXPECT_EQ(RendererProbe::imagesCached(*renderer), 11u);
    const ImageInfo info = renderer->currentImageInfo();
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.fourChannel, !c.monochrome);
}

INSTANTIATE_TEST_SUITE_P(Cases, RendererCacheTest,
    ::testing::Values(CacheCase{"EleventhPointer", 8, true}, CacheCase{"NewSize", 4, true},
        CacheCase{"NewChannelCount", 8, false}),
    [](const auto& info) { return std::string(info.param.name); });

// One address is uploaded first as 4 x 4 and then as 16 x 16. A lookup by address alone would
// return the small image, so the size has to count as well. The buffer is allocated for the larger
// shape, and the final comparison covers all 2048 bytes.
TEST_F(RendererTest, ACachedSourceWithANewSizeGetsANewImage)
{
    auto renderer = offscreen<VulkanRendererCpu>();
    std::vector<std::uint16_t> source(16 * 16 * 4, unorm(0.5));
    renderer->upload(source.data(), 4, 4, 4 * 8, false);
    renderer->upload(source.data(), 16, 16, 16 * 8, false);
    EXPECT_EQ(renderer->currentImageInfo().width, 16u);
    EXPECT_EQ(RendererProbe::cachedImages(*renderer), 1u);
    std::vector<std::uint8_t> back(16 * 16 * 8);
    ASSERT_TRUE(renderer->readback(back.data(), back.size(), 0, 0, -1, -1));
    EXPECT_EQ(std::memcmp(back.data(), source.data(), back.size()), 0);
}

struct ReadbackCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    bool monochrome;
    std::uint32_t padding; // bytes after each source row
};

// Runs each image shape through an upload and back.
class RendererReadbackTest : public RendererTest, public ::testing::WithParamInterface<ReadbackCase> {};

TEST_P(RendererReadbackTest, TheWholeImageComesBackAsUploaded)
{
    const ReadbackCase& c = GetParam();
    auto renderer = offscreen<VulkanRendererCpu>();
    // Packed rows are 14 bytes for the 7-wide mono images and 40 for the 5-wide RGBA ones; padding
    // raises the pitch to 20 and 64.
    const std::uint32_t rowBytes = c.width * (c.monochrome ? 2 : 8);
    const std::uint32_t pitch = rowBytes + c.padding;
    // The padding is random as well, so padding bytes copied into the result by mistake would show
    // up in the comparison.
    const std::vector<std::uint8_t> source = randomBytes(std::size_t{pitch} * c.height, c.width * 31 + c.padding);
    renderer->upload(source.data(), c.width, c.height, pitch, c.monochrome);

    const ImageInfo info = renderer->currentImageInfo();
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_EQ(info.fourChannel, !c.monochrome);
    EXPECT_GE(info.rowPitch, rowBytes);
    // The last row need not be followed by padding, so the minimum is all rows but one at full
    // pitch plus one packed row: with a pitch of 64 and six rows of 40 bytes, 64 * 5 + 40 = 360.
    EXPECT_GE(info.byteSize, info.rowPitch * (c.height - 1) + rowBytes);

    // Width and height of -1 ask for the whole image. The 0xEE filler makes bytes that were never
    // written stand out.
    std::vector<std::uint8_t> back(std::size_t{rowBytes} * c.height, 0xEE);
    ASSERT_TRUE(renderer->readback(back.data(), back.size(), 0, 0, -1, -1));
    for (std::uint32_t y = 0; y < c.height; ++y) {
        // The result has no padding, so its rows advance by rowBytes while those of the source
        // advance by pitch.
        ASSERT_EQ(std::memcmp(back.data() + std::size_t{y} * rowBytes, source.data() + std::size_t{y} * pitch,
                      rowBytes),
            0)
            << "row " << y;
    }

    // A rectangle off the origin, rows packed.
    const std::uint32_t pixelBytes = c.monochrome ? 2 : 8;
    // Two pixels by three rows starting at (1, 2). The smallest image has five rows, so rows 2 to
    // 4 exist in every case.
    std::vector<std::uint8_t> part(std::size_t{2} * 3 * pixelBytes);
    ASSERT_TRUE(renderer->readback(part.data(), part.size(), 1, 2, 2, 3));
    for (std::uint32_t y = 0; y < 3; ++y) {
        // Row y of the part is source row y + 2, starting one pixel in.
        EXPECT_EQ(std::memcmp(part.data() + y * 2 * pixelBytes,
                      source.data() + std::size_t{y + 2} * pitch + pixelBytes, 2 * pixelBytes),
            0)
            << "row " << y;
    }
    // The image stays drawable after a readback.
    renderer->render(kView, kView);
    ASSERT_TRUE(renderer->readback(back.data(), back.size(), 0, 0, -1, -1));
    // Checks the first row alone, which is enough to show that the image can still be read after
    // being drawn again.
    EXPECT_EQ(std::memcmp(back.data(), source.data(), rowBytes), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RendererReadbackTest,
    ::testing::Values(ReadbackCase{"MonoTight", 7, 5, true, 0}, ReadbackCase{"MonoPadded", 7, 5, true, 6},
        ReadbackCase{"RgbaTight", 5, 6, false, 0}, ReadbackCase{"RgbaPadded", 5, 6, false, 24},
        ReadbackCase{"RgbaWide", 64, 5, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The origin is unsigned, while width and height are signed so that -1 can stand for the whole
// extent.
struct ReadbackError {
    const char* name;
    std::uint32_t x;
    std::uint32_t y;
    std::int32_t width;
    std::int32_t height;
    const char* message;
};

class RendererReadbackErrorTest : public RendererTest, public ::testing::WithParamInterface<ReadbackError> {};

// The image is 8 x 6 with one channel and the destination holds all its 96 bytes, so the rectangle
// is the one thing that can be refused.
TEST_P(RendererReadbackErrorTest, ArgumentsAreRefusedWithTheirText)
{
    const ReadbackError& c = GetParam();
    auto renderer = offscreen<VulkanRendererCpu>();
    const std::vector<std::uint16_t> image(8 * 6, unorm(0.5));
    renderer->upload(image.data(), 8, 6, 16, true);
    std::vector<std::uint8_t> back(8 * 6 * 2);
    expectError([&] { renderer->readback(back.data(), back.size(), c.x, c.y, c.width, c.height); },
        ResultCode::INVALID_ARGUMENT, c.message);
}

// Width and height are checked against their own coordinate first: with x or y at 0 a given extent
// is refused, and with x above 0 a width of 0 or -5 is. The bounds come after that: 2 + 7 = 9
// exceeds 8 columns and 5 + 2 = 7 exceeds 6 rows. An x of 10 with width -1 passes the first check
// and fails on the bounds.
INSTANTIATE_TEST_SUITE_P(Cases, RendererReadbackErrorTest,
    ::testing::Values(
        ReadbackError{"WidthAtXZero", 0, 0, 4, -1, "Width has to be define if a x value is given."},
        ReadbackError{"ZeroWidthAtX", 1, 0, 0, -1, "Width has to be define if a x value is given."},
        ReadbackError{"NegativeWidth", 1, 0, -5, -1, "Width has to be define if a x value is given."},
        ReadbackError{"HeightAtYZero", 0, 0, -1, 2, "Height has to be define if a y value is given."},
        ReadbackError{"NegativeHeight", 0, 1, -1, -2, "Height has to be define if a y value is given."},
        ReadbackError{"WholeWidthFromX", 10, 0, -1, -1, "X + width is larger than image width."},
        ReadbackError{"BeyondTheRight", 2, 0, 7, -1, "X + width is larger than image width."},
        ReadbackError{"BeyondTheBottom", 0, 5, -1, 2, "Y + height is larger than image height."}),
    [](const auto& info) { return std::string(info.param.name); });

// A snapshot sizes its buffer for the image shown, and a frame of another size may arrive on the output
// thread before the copy: the copy never runs past the buffer.
TEST_F(RendererTest, AFrameOfAnotherSizeBetweenSizingAndCopyNeverWritesPastTheBuffer)
{
    auto renderer = offscreen<VulkanRendererCpu>();
    const std::vector<std::uint16_t> mono(4 * 4, unorm(0.5));
    renderer->upload(mono.data(), 4, 4, 8, true);
    const ImageInfo sized = renderer->currentImageInfo();
    // Sized for the mono image: 4 * 4 * 2 = 32 bytes.
    std::vector<std::uint8_t> buffer(sized.width * sized.height * 2);

    // The new image needs 8 * 6 * 8 = 384 bytes, twelve times what the buffer holds, so the copy
    // has to be refused by the size passed in.
    const std::vector<std::uint8_t> rgba = randomBytes(8 * 6 * 8, 5);
    renderer->upload(rgba.data(), 8, 6, 64, false);
    expectError([&] { renderer->readback(buffer.data(), buffer.size(), 0, 0, -1, -1); },
        ResultCode::INVALID_ARGUMENT, "Readback destination holds 32 bytes, the rectangle 384.");

    // Sized and copied in one call, the image shown is the one that comes back.
    const ImageInfo shown = renderer->readbackImage(buffer);
    EXPECT_EQ(shown.width, 8u);
    EXPECT_EQ(shown.height, 6u);
    EXPECT_TRUE(shown.fourChannel);
    // The vector comparison includes the length, so this also shows that readbackImage grew the
    // buffer from 32 to 384 bytes.
    EXPECT_EQ(buffer, rgba);
    renderer->upload(mono.data(), 4, 4, 8, true);
    renderer->readbackImage(buffer);
    // The smaller image shrinks the buffer again, so no bytes of the earlier one trail behind it.
    EXPECT_EQ(buffer.size(), 32u);
}

// Having no image is not an error: readback returns false without throwing, and the image info
// reads as zero width with fourChannel false.
TEST_F(RendererTest, ReadbackWithoutAnImageIsFalse)
{
    auto renderer = offscreen<VulkanRendererCpu>();
    std::uint8_t byte = 0;
    EXPECT_FALSE(renderer->readback(&byte, 1, 0, 0, -1, -1));
    EXPECT_EQ(renderer->currentImageInfo().width, 0u);
    EXPECT_FALSE(renderer->currentImageInfo().fourChannel);
}

TEST_F(RendererTest, ReadbackBeforeTheLibraryIsInitialisedIsRefused)
{
    auto renderer = offscreen<VulkanRendererCpu>();
    const std::vector<std::uint16_t> image(4 * 4, unorm(0.5));
    renderer->upload(image.data(), 4, 4, 8, true);
    // deinit takes the library's configuration away while the renderer and its image live on, so a
    // copy is kept to put back.
    const VulkanConfig saved = config();
    deinit();
    std::vector<std::uint8_t> back(4 * 4 * 2);
    expectError([&] { renderer->readback(back.data(), back.size(), 0, 0, -1, -1); }, ResultCode::NOT_INITILIZED,
        "UlvoVulkanLib has to be initialized.");
    // Putting the configuration and log listener back is enough: the same renderer reads its image
    // again with no new init or upload.
    config() = saved;
    setLogListener(&UlvoVulkanLibTest::listener());
    EXPECT_TRUE(renderer->readback(back.data(), back.size(), 0, 0, -1, -1));
}

// Arguments of one refused upload; the row pitch is in bytes.
struct UploadError {
    const char* name;
    bool nullSource;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t rowPitch;
    const char* message;
};

class RendererUploadErrorTest : public RendererTest, public ::testing::WithParamInterface<UploadError> {};

TEST_P(RendererUploadErrorTest, RefusedBeforeAnythingIsMade)
{
    const UploadError& c = GetParam();
    auto renderer = offscreen<VulkanRendererCpu>();
    const std::vector<std::uint16_t> image(64, 0);
    expectError([&] { renderer->upload(c.nullSource ? nullptr : image.data(), c.width, c.height, c.rowPitch, true); },
        ResultCode::INVALID_ARGUMENT, c.message);
    // A count of 0 shows that the refusal came before an image entered the cache.
    EXPECT_EQ(RendererProbe::imagesCached(*renderer), 0u);
}

// One 4-pixel mono row is 8 bytes, so a pitch of 7 is one short. For the device limit case the
// pitch is large enough for the row, 0x7FFFFFFF * 2 = 0xFFFFFFFE bytes, which leaves the width as
// the reason.
INSTANTIATE_TEST_SUITE_P(Cases, RendererUploadErrorTest,
    ::testing::Values(UploadError{"NullSource", true, 4, 4, 8, "Upload source is null."},
        UploadError{"ZeroWidth", false, 0, 4, 8, "Image size must not be zero."},
        UploadError{"ZeroHeight", false, 4, 0, 8, "Image size must not be zero."},
        UploadError{"BeyondTheDevice", false, 0x7FFFFFFF, 1, 0xFFFFFFFF, "Image size exceeds the device limit."},
        UploadError{"PitchBelowOneRow", false, 4, 4, 7, "Row pitch is smaller than one image row."}),
    [](const auto& info) { return std::string(info.param.name); });

// The state is checked ahead of the arguments: even a null source of zero size, which an
// initialised renderer refuses with an error, passes without one here.
TEST_F(RendererTest, AnUploadWhileNotInitialisedIsIgnored)
{
    VulkanRendererCpu renderer(false);
    RendererProbe::attachOffscreen(renderer);
    const std::vector<std::uint16_t> image(16, 0);
    renderer.upload(image.data(), 4, 4, 8, true);
    renderer.upload(nullptr, 0, 0, 0, true);
    EXPECT_FALSE(renderer.isInitialised());
    EXPECT_EQ(renderer.currentImageInfo().width, 0u);
}

TEST_F(RendererTest, TheZoomCallbackIsCalledOnceAtOnce)
{
    auto renderer = offscreen<VulkanRendererCpu>();
    std::vector<float> calls;
    // Setting the callback reports the current zoom straight away, before any change.
    renderer->setZoomCallback([&](float zoom) { calls.push_back(zoom); });
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FLOAT_EQ(calls[0], renderer->zoom());
    renderer->zoomIn();
    // The callback holds a reference to calls, which leaves scope before the renderer does, so it
    // is removed first. The count of 1 afterwards also shows that zoomIn by itself made no call.
    renderer->setZoomCallback({});
    EXPECT_EQ(calls.size(), 1u);
}

// Facades made with true share one implementation even when their types differ, so a target
// attached, an init or a clear colour set through one takes effect for the other. One made with
// false stays separate.
TEST_F(RendererTest, SharedFacadesShareOneImplementation)
{
    auto first = std::make_unique<VulkanRendererCpu>(true);
    auto second = std::make_unique<VulkanRendererMetal>(true);
    VulkanRendererCpu own(false);
    EXPECT_TRUE(RendererProbe::sameImplementation(*first, *second));
    EXPECT_FALSE(RendererProbe::sameImplementation(*first, own));
    EXPECT_EQ(first->memoryProvider(true), nullptr);
    EXPECT_EQ(second->memoryProvider(false), nullptr);

    RendererProbe::attachOffscreen(*first);
    first->init();
    EXPECT_TRUE(second->isInitialised());
    second->setClearColor(0, 255, 0);
    first->render(kView, kView);
    expectWholeFrame(*first, {0, 255, 0, 255});

    // Destroying one facade releases the device objects the other uses.
    second.reset();
    EXPECT_FALSE(first->isInitialised());
    const std::vector<std::uint16_t> image(16, unorm(1.0));
    // Ignored without an error, since the shared implementation is no longer initialised.
    first->upload(image.data(), 4, 4, 8, true);
    EXPECT_EQ(first->currentImageInfo().width, 0u);
    // A second init is enough to draw again: neither the target nor the view size has to be given
    // anew.
    first->init();
    first->upload(image.data(), 4, 4, 8, true);
    expectWholeFrame(*first, {255, 255, 255, 255});

    // Once every shared facade is gone, the next one gets a fresh implementation.
    first.reset();
    VulkanRendererCpu fresh(true);
    EXPECT_FALSE(fresh.isInitialised());
    EXPECT_EQ(RendererProbe::imagesCached(fresh), 0u);
}

// The results one frame gets from its target, and what has to follow from them.
struct FrameResultCase {
    const char* name;
    // Answer to the frame's first acquire; thenAcquire answers the one made after a rebuild.
    VkResult acquire;
    VkResult present;
    bool presented; // the frame reached the target
    bool rebuilt; // the target was made anew after the frame
    const char* error; // the failure's text, or null
    VkResult thenAcquire = VK_SUCCESS;
    const char* logged = nullptr; // the last line logged, when not the failure's text
};

class RendererFrameResultTest : public RendererTest, public ::testing::WithParamInterface<FrameResultCase> {};

TEST_P(RendererFrameResultTest, AcquireAndPresentResults)
{
    const FrameResultCase& c = GetParam();
    VulkanRendererCpu renderer(false);
    auto scripted = std::make_unique<ScriptedTarget>();
    // The renderer takes ownership below, so this reference keeps the script reachable and is
    // valid while the renderer holds the target.
    ScriptedTarget& target = *scripted;
    RendererProbe::attachTarget(renderer, std::move(scripted));
    renderer.init();
    renderer.setClearColor(255, 0, 255);
    const std::vector<std::uint16_t> image(4 * 4, unorm(1.0));
    renderer.render(kView, kView);
    renderer.upload(image.data(), 4, 4, 8, true);
    // The counts are taken after the ordinary frames, so that the differences below belong to the
    // scripted frame alone.
    const std::uint64_t presents = target.presentCount();
    const int creations = target.creations;

    // The script is set once the setup frames are through, since the next acquire and present use
    // it up. It is not reset afterwards, and the last render still succeeds.
    target.nextAcquire = c.acquire;
    target.thenAcquire = c.thenAcquire;
    target.nextPresent = c.present;
    if (c.error != nullptr) {
        expectError([&] { renderer.render(kView, kView); }, ResultCode::UNKNOWN_ERROR, c.error);
        const std::vector<UlvoVulkanLibTest::LogEntry> log = takeLog();
        ASSERT_FALSE(log.empty());
        // The failure's own text is the last line logged, unless the case names another line that
        // explains it better.
        EXPECT_EQ(log.back().message, std::string("[UlvoVulkanLib] ") + (c.logged != nullptr ? c.logged : c.error));
    } else {
        renderer.render(kView, kView);
    }
    // A present can count as having reached the target and still fail the frame, as the surface
    // lost on present does.
    EXPECT_EQ(target.presentCount() - presents, c.presented ? 1u : 0u);
    EXPECT_EQ(target.creations - creations, c.rebuilt ? 1 : 0);

    // The next frame draws the image whatever happened before.
    renderer.render(kView, kView);
    expectWholeFrame(renderer, {255, 255, 255, 255});
}

// Suboptimal and out-of-date results rebuild the target. A lost surface or lack of memory leaves
// it as it is and fails the frame, yet the frame after it has to draw in every case.
INSTANTIATE_TEST_SUITE_P(Cases, RendererFrameResultTest,
    ::testing::Values(FrameResultCase{"Success", VK_SUCCESS, VK_SUCCESS, true, false, nullptr},
        // A suboptimal image is drawn and presented, then the target is rebuilt.
        FrameResultCase{"SuboptimalAcquire", VK_SUBOPTIMAL_KHR, VK_SUCCESS, true, true, nullptr},
        // Nothing acquired: the frame is drawn on the target made anew, or fails when that is out of date too.
        FrameResultCase{"OutOfDateAcquire", VK_ERROR_OUT_OF_DATE_KHR, VK_SUCCESS, true, true, nullptr},
        FrameResultCase{"OutOfDateAgain", VK_ERROR_OUT_OF_DATE_KHR, VK_SUCCESS, false, true,
            "VK_ERROR_OUT_OF_DATE_KHR", VK_ERROR_OUT_OF_DATE_KHR,
            "The swapchain is out of date after it was made again; the frame is not shown"},
        FrameResultCase{"OutOfDatePresent", VK_SUCCESS, VK_ERROR_OUT_OF_DATE_KHR, true, true, nullptr},
        FrameResultCase{"SuboptimalPresent", VK_SUCCESS, VK_SUBOPTIMAL_KHR, true, true, nullptr},
        FrameResultCase{"LostOnAcquire", VK_ERROR_SURFACE_LOST_KHR, VK_SUCCESS, false, false,
            "VK_ERROR_SURFACE_LOST_KHR"},
        FrameResultCase{"LostOnPresent", VK_SUCCESS, VK_ERROR_SURFACE_LOST_KHR, true, false,
            "VK_ERROR_SURFACE_LOST_KHR"},
        // Rejected without waiting on the frame's semaphore, which the frame's next submit signals again.
        FrameResultCase{"PresentOutOfMemory", VK_SUCCESS, VK_ERROR_OUT_OF_HOST_MEMORY, false, false,
            "VK_ERROR_OUT_OF_HOST_MEMORY"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RendererTest, AFailedAcquireIsLoggedWithItsName)
{
    VulkanRendererCpu renderer(false);
    auto scripted = std::make_unique<ScriptedTarget>();
    ScriptedTarget& target = *scripted;
    RendererProbe::attachTarget(renderer, std::move(scripted));
    renderer.init();
    renderer.render(kView, kView);
    // Drops the lines logged so far, so that the count below covers the failed frame alone.
    takeLog();
    target.nextAcquire = VK_ERROR_DEVICE_LOST;
    // clear draws a frame too and so goes through the same acquire as render.
    EXPECT_THROW(renderer.clear(kView, kView), ErrorValue);
    const std::vector<UlvoVulkanLibTest::LogEntry> log = takeLog();
    // Two lines in order: the step that failed with the result's name, then the error that is
    // thrown.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].message, "[UlvoVulkanLib] Failed to acquire swapchain image: VK_ERROR_DEVICE_LOST");
    EXPECT_EQ(log[1].message, "[UlvoVulkanLib] VK_ERROR_DEVICE_LOST");
}

// An acquired image the frame cannot be recorded for (no framebuffer of that index): the frame fails, its
// fence stays signalled and the next frame draws.
TEST_F(RendererTest, AFrameThatFailsBeforeItsSubmitLeavesItsFenceSignalled)
{
    VulkanRendererCpu renderer(false);
    auto scripted = std::make_unique<ScriptedTarget>();
    ScriptedTarget& target = *scripted;
    RendererProbe::attachTarget(renderer, std::move(scripted));
    renderer.init();
    const std::vector<std::uint16_t> image(4 * 4, unorm(1.0));
    renderer.upload(image.data(), 4, 4, 8, true);
    renderer.render(kView, kView);
    // The fence state is asserted at the start, so a failure in the loop can be blamed on the
    // frame that could not be recorded.
    ASSERT_TRUE(RendererProbe::frameFencesSignalled(renderer));
    const std::uint64_t presents = target.presentCount();

    // Drawing and clearing are tried in turn, since both record a frame for the acquired image.
    for (const bool drawImage : {true, false}) {
        SCOPED_TRACE(drawImage ? "render" : "clear");
        target.nextIndex = 7;
        EXPECT_ANY_THROW(drawImage ? renderer.render(kView, kView) : renderer.clear(kView, kView));
        EXPECT_EQ(target.presentCount(), presents);
        // A fence that was reset with no submit behind it would never signal. This stops the test
        // before another frame can wait on it.
        ASSERT_TRUE(RendererProbe::frameFencesSignalled(renderer)) << "the next frame would wait for ever";
    }
    renderer.upload(image.data(), 4, 4, 8, true);
    renderer.render(kView, kView);
    EXPECT_GT(target.presentCount(), presents);
    expectWholeFrame(renderer, {255, 255, 255, 255});
}

// A queue that stops making progress: the frame's bounded wait gives up and the frame fails; once the work
// has ended the next frame draws, with no cleanup and init in between.
TEST_F(RendererTest, AFrameTheQueueDoesNotFinishInTimeFailsAndTheNextDraws)
{
    using namespace std::chrono_literals;
    VulkanRendererCpu renderer(false);
    RendererProbe::attachOffscreen(renderer);
    FenceStall stall;
    stall.install(renderer);
    // The limit is in nanoseconds: 200,000,000 is the 200 ms named in the log line below.
    RendererProbe::setFrameWait(renderer, 200'000'000);
    renderer.init();
    const std::vector<std::uint16_t> image(4 * 4, unorm(1.0));
    renderer.render(kView, kView);
    renderer.upload(image.data(), 4, 4, 8, true);
    takeLog();

    stall.arm();
    // The frame is drawn on another thread, so a wait that never ends can be noticed here and does
    // not hang the test. Errors come back as text through the future.
    std::future<std::string> drawn = std::async(std::launch::async, [&] {
        try {
            renderer.render(kView, kView);
            return std::string("drawn");
        } catch (const ErrorValue& error) {
            return std::string(error.message());
        }
    });
    // Releases the fences on the way out, before the future waits for the draw.
    const std::unique_ptr<FenceStall, void (*)(FenceStall*)> releaseOnExit(
        &stall, [](FenceStall* held) { held->release(); });
    // The frame should give up after 200 ms; 60 seconds leaves ample room for a slow machine.
    ASSERT_EQ(drawn.wait_for(60s), std::future_status::ready) << "the frame waited without an end";
    EXPECT_EQ(drawn.get(), "VK_TIMEOUT");
    std::vector<std::string> lines;
    for (const UlvoVulkanLibTest::LogEntry& entry : takeLog()) {
        lines.push_back(entry.message);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"[UlvoVulkanLib] The device did not finish its work within 200 ms",
                         "[UlvoVulkanLib] VK_TIMEOUT"}));
    // A timeout means slow, not lost, so the device still counts as available.
    EXPECT_FALSE(renderer.deviceUnavailable());

    // Once the held fences are let go, the next upload draws. Grey 0.5 is 32768 / 65535 * 255,
    // about 127.5, expected as 128.
    stall.release();
    const std::vector<std::uint16_t> grey(4 * 4, unorm(0.5));
    renderer.upload(grey.data(), 4, 4, 8, true);
    expectWholeFrame(renderer, {128, 128, 128, 255});
}

// A lost device fails its frame and is made again by the next one, which draws; a device lost again before
// it drew a frame counts as unavailable until a frame is drawn.
struct LostCase {
    const char* name;
    int lostWaits; // negative: every wait until release
    bool nextFrameDraws;
};

// Runs one case where the loss ends after a single wait and one where it lasts until release.
class LostDeviceTest : public RendererTest, public ::testing::WithParamInterface<LostCase> {};

TEST_P(LostDeviceTest, TheNextFrameMakesTheDeviceAgain)
{
    const LostCase& c = GetParam();
    VulkanRendererCpu renderer(false);
    RendererProbe::attachOffscreen(renderer);
    FenceStall stall;
    stall.install(renderer);
    renderer.init();
    renderer.render(kView, kView);
    const std::vector<std::uint16_t> dark(4 * 4, unorm(0.25));
    renderer.upload(dark.data(), 4, 4, 8, true);

    // Sets up how many of the coming fence waits report the loss; the frames before it were
    // ordinary ones.
    stall.answer(VK_ERROR_DEVICE_LOST, c.lostWaits);
    expectError([&] { renderer.render(kView, kView); }, ResultCode::UNKNOWN_ERROR, "VK_ERROR_DEVICE_LOST");
    EXPECT_FALSE(renderer.deviceUnavailable()) << "one loss: the next frame tries again";
    std::vector<std::uint8_t> back(4 * 4 * 2);
    // A read-back does not make the device again. In LostOnce the single loss has been spent on
    // the render, yet this call still reports the device as lost.
    expectError([&] { renderer.readback(back.data(), back.size(), 0, 0, -1, -1); }, ResultCode::UNKNOWN_ERROR,
        "VK_ERROR_DEVICE_LOST");
    takeLog();

    const std::vector<std::uint16_t> white(4 * 4, unorm(1.0));
    if (c.nextFrameDraws) {
        // The upload makes the device again and draws in the same call, with no cleanup or init by
        // the caller.
        renderer.upload(white.data(), 4, 4, 8, true);
        expectWholeFrame(renderer, {255, 255, 255, 255});
        EXPECT_FALSE(renderer.deviceUnavailable());
        return;
    }
    // The device made again is lost as well before it has drawn, and this second loss in a row
    // makes it count as unavailable.
    expectError([&] { renderer.upload(white.data(), 4, 4, 8, true); }, ResultCode::UNKNOWN_ERROR,
        "VK_ERROR_DEVICE_LOST");
    takeLog();
    EXPECT_TRUE(renderer.deviceUnavailable());
    // With the waits back to normal the next upload tries once more, and the frame it draws clears
    // the unavailable state.
    stall.release();
    renderer.upload(white.data(), 4, 4, 8, true);
    expectWholeFrame(renderer, {255, 255, 255, 255});
    EXPECT_FALSE(renderer.deviceUnavailable());
}

INSTANTIATE_TEST_SUITE_P(Cases, LostDeviceTest,
    ::testing::Values(LostCase{"LostOnce", 1, true}, LostCase{"StaysLost", -1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A device lost and then not made again leaves the renderer unavailable and not initialised; the user's
// next device (cleanup, then init) starts with no failure counted: a slow frame is only slow, and one loss
// is made good by the next frame.
TEST_F(RendererTest, ASwitchOfDeviceAfterAFailedRemakeStartsWithNoFailureCounted)
{
    VulkanRendererCpu renderer(false);
    auto scripted = std::make_unique<ScriptedTarget>();
    ScriptedTarget& target = *scripted;
    RendererProbe::attachTarget(renderer, std::move(scripted));
    FenceStall stall;
    stall.install(renderer);
    renderer.init();
    renderer.render(kView, kView);
    const std::vector<std::uint16_t> dark(4 * 4, unorm(0.25));
    renderer.upload(dark.data(), 4, 4, 8, true);

    stall.answer(VK_ERROR_DEVICE_LOST, 1);
    expectError([&] { renderer.render(kView, kView); }, ResultCode::UNKNOWN_ERROR, "VK_ERROR_DEVICE_LOST");
    // Making the device again includes attaching the target. With that refused, the upload throws
    // and leaves the renderer without a device, so unlike a plain loss it also ends up not
    // initialised.
    target.failAttach = true;
    EXPECT_ANY_THROW(renderer.upload(dark.data(), 4, 4, 8, true));
    ASSERT_TRUE(renderer.deviceUnavailable());
    ASSERT_FALSE(renderer.isInitialised());
    takeLog();

    target.failAttach = false;
    // cleanup followed by init is how the caller moves to another device; it has to forget the
    // loss and the failed remake counted before.
    renderer.cleanup();
    renderer.init();
    ASSERT_TRUE(renderer.isInitialised());
    EXPECT_FALSE(renderer.deviceUnavailable());

    // The first frame on the new device is the slow one.
    stall.answer(VK_TIMEOUT, 1);
    expectError([&] { renderer.upload(dark.data(), 4, 4, 8, true); }, ResultCode::UNKNOWN_ERROR, "VK_TIMEOUT");
    EXPECT_FALSE(renderer.deviceUnavailable()) << "a slow frame on the new device";
    // One timeout and one loss follow each other with no frame drawn between them. Had the earlier
    // failures still counted, the device would be unavailable by now.
    stall.answer(VK_ERROR_DEVICE_LOST, 1);
    expectError([&] { renderer.upload(dark.data(), 4, 4, 8, true); }, ResultCode::UNKNOWN_ERROR,
        "VK_ERROR_DEVICE_LOST");
    EXPECT_FALSE(renderer.deviceUnavailable()) << "the first loss on the new device";
    takeLog();
    const std::vector<std::uint16_t> white(4 * 4, unorm(1.0));
    // The loss is made good here without another init, as for a first loss on a device that never
    // failed.
    renderer.upload(white.data(), 4, 4, 8, true);
    expectWholeFrame(renderer, {255, 255, 255, 255});
    EXPECT_FALSE(renderer.deviceUnavailable());
}

// A read-back the device does not finish fails after one bounded wait; its buffer stays until the device is
// done with it and is then freed, and a retry while it is held makes no second one.
TEST_F(RendererTest, AReadbackTheDeviceDoesNotFinishWaitsOnceAndHoldsOneBufferUntilItEnds)
{
    VulkanRendererCpu renderer(false);
    RendererProbe::attachOffscreen(renderer);
    FenceStall stall;
    stall.install(renderer);
    RendererProbe::setFrameWait(renderer, 200'000'000);
    renderer.init();
    renderer.render(kView, kView);
    // Fixed pseudo-random content of 4 * 4 * 8 = 128 bytes, so that the successful read-back at
    // the end can be compared byte for byte.
    const std::vector<std::uint8_t> source = randomBytes(4 * 4 * 8, 11);
    renderer.upload(source.data(), 4, 4, 4 * 8, false);
    takeLog();
    std::vector<std::uint8_t> back(source.size());

    stall.arm();
    // Releases the fences on the way out of a failed assertion.
    const std::unique_ptr<FenceStall, void (*)(FenceStall*)> releaseOnExit(
        &stall, [](FenceStall* held) { held->release(); });
    expectError([&] { renderer.readback(back.data(), back.size(), 0, 0, -1, -1); }, ResultCode::UNKNOWN_ERROR,
        "VK_TIMEOUT");
    // heldWaits counts the fence waits that met the stall. One bounded wait is allowed; a second
    // would double the time the caller is blocked.
    EXPECT_EQ(stall.heldWaits(), 1) << "the read-back waited more than once";
    // The device may still write into the buffer, so freeing it on timeout would be too early.
    // Exactly one of 128 bytes stays.
    EXPECT_EQ(RendererProbe::readbackBytesHeld(renderer), source.size());
    for (int attempt = 0; attempt < 2; ++attempt) {
        // While the first read-back is unfinished a retry fails at once, which the unchanged wait
        // and byte counts below confirm.
        EXPECT_ANY_THROW(renderer.readback(back.data(), back.size(), 0, 0, -1, -1));
    }
    EXPECT_EQ(stall.heldWaits(), 1) << "a retry waited for the device again";
    EXPECT_EQ(RendererProbe::readbackBytesHeld(renderer), source.size()) << "a retry made another buffer";
    takeLog();

    stall.release();
    // The finished read-back's buffer is freed in the course of an ordinary frame, with no
    // separate call for it.
    renderer.render(kView, kView);
    EXPECT_EQ(RendererProbe::readbackBytesHeld(renderer), 0u) << "the finished read-back's buffer is kept";
    ASSERT_TRUE(renderer.readback(back.data(), back.size(), 0, 0, -1, -1));
    EXPECT_EQ(back, source);
    EXPECT_EQ(RendererProbe::readbackBytesHeld(renderer), 0u);
}

// Metal buffers on the software Metal: imported where the device takes the buffer's memory and pitch,
// copied otherwise.
class MetalUploadTest : public RendererTest {
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        // adopt takes over the reference the create call returns without adding one, so the
        // reference counts in these tests start at 1.
        mDevice = MTL::Ref<MTL::Device>::adopt(MTL::Device::createSystemDefaultDevice());
    }

    MTL::Ref<MTL::Buffer> buffer(std::uint64_t length, MTL::StorageMode mode = MTL::StorageMode::Shared)
    {
        return MTL::Ref<MTL::Buffer>::adopt(mDevice->newBuffer(length, mode));
    }

    // Writes the bytes the GPU side sees. For a managed buffer the host's copy is separate and is
    // not touched here. The length is in bytes, hence half as many samples.
    static void fill(MTL::Buffer& buffer, std::uint16_t value)
    {
        auto* samples = reinterpret_cast<std::uint16_t*>(buffer.gpuContents());
        std::fill(samples, samples + buffer.length() / 2, value);
    }

    MTL::Ref<MTL::Device> mDevice;
};

// The 128 x 32 image is fitted at 1 / 8 and covers 16 x 4 pixels, rows 6 to 9, so pixel (8, 8)
// lies inside it. One image is made for both uploads, and the second shows the new content because
// the image uses the buffer's own memory.
TEST_F(MetalUploadTest, AnAlignedBufferIsImportedOnceAndItsChangesShow)
{
    auto renderer = offscreen<VulkanRendererMetal>();
    // 128 x 32 single-channel samples: 8192 bytes, 256 bytes a row.
    auto frame = buffer(128 * 32 * 2);
    fill(*frame, unorm(0.25));
    renderer->upload(frame.get(), 128, 32, 256, true);
    EXPECT_TRUE(RendererProbe::currentImageSharesSource(*renderer));
    const std::int32_t references = frame->retainCount();
    // One reference is the test's, the other belongs to the renderer's cache, which keeps the
    // memory alive while the image uses it.
    EXPECT_EQ(references, 2);
    // Bars above and below the 4:1 image.
    EXPECT_EQ(RendererProbe::frame(*renderer).pixel(8, 8), (std::array<int, 4>{64, 64, 64, 255}));

    // The content changes in place and the buffer stays the same, so the second upload finds its
    // image in the cache.
    fill(*frame, unorm(1.0));
    renderer->upload(frame.get(), 128, 32, 256, true);
    EXPECT_EQ(RendererProbe::imagesCached(*renderer), 1u);
    EXPECT_EQ(RendererProbe::frame(*renderer).pixel(8, 8), (std::array<int, 4>{255, 255, 255, 255}));

    std::vector<std::uint8_t> back(128 * 32 * 2);
    ASSERT_TRUE(renderer->readback(back.data(), back.size(), 0, 0, -1, -1));
    EXPECT_EQ(std::memcmp(back.data(), frame->gpuContents(), back.size()), 0);

    // The cache holds the buffer until its image goes.
    renderer->clear();
    EXPECT_EQ(frame->retainCount(), 1);
}

// A four-channel buffer whose length, pitch or storage mode keeps it from being imported.
struct CopyCase {
    const char* name;
    std::uint64_t length;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t rowPitch;
    // Decides how the test rewrites the content: a managed buffer through its host copy, a shared
    // one directly.
    MTL::StorageMode mode;
};

class MetalCopyTest : public MetalUploadTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(MetalCopyTest, ABufferTheDeviceCannotTakeIsCopiedOnEveryUpload)
{
    const CopyCase& c = GetParam();
    auto renderer = offscreen<VulkanRendererMetal>();
    auto frame = buffer(c.length, c.mode);
    fill(*frame, unorm(0.25));
    renderer->upload(frame.get(), c.width, c.height, c.rowPitch, false);
    EXPECT_FALSE(RendererProbe::currentImageSharesSource(*renderer));
    // All four channels hold 0.25, alpha included, and RGBA images are drawn unblended, so each
    // comes back as 64.
    EXPECT_EQ(RendererProbe::frame(*renderer).pixel(8, 8), (std::array<int, 4>{64, 64, 64, 64}));

    if (c.mode == MTL::StorageMode::Managed) {
        // Host writes reach the GPU-side bytes, which the renderer reads, through didModifyRange.
        auto* host = static_cast<std::uint16_t*>(frame->contents());
        std::fill(host, host + c.length / 2, unorm(1.0));
        frame->didModifyRange({0, c.length});
    } else {
        fill(*frame, unorm(1.0));
    }
    renderer->upload(frame.get(), c.width, c.height, c.rowPitch, false);
    // The image is reused but its content copied again: the count stays at 1 while the pixel turns
    // white.
    EXPECT_EQ(RendererProbe::imagesCached(*renderer), 1u);
    EXPECT_EQ(RendererProbe::frame(*renderer).pixel(8, 8), (std::array<int, 4>{255, 255, 255, 255}));
}

// In the padded case a row has 64 bytes of pixels and 32 of padding, and eight rows take 768 of
// the 4096 bytes, so the buffer is large enough and the pitch is what prevents the import.
INSTANTIATE_TEST_SUITE_P(Cases, MetalCopyTest,
    ::testing::Values(
        // 8 x 8 four-channel: 512 bytes, not whole pages.
        CopyCase{"UnalignedLength", 8 * 8 * 8, 8, 8, 64, MTL::StorageMode::Shared},
        // Rows padded to 96 bytes: a pitch no linear image takes.
        CopyCase{"PaddedPitch", 4096, 8, 8, 96, MTL::StorageMode::Shared},
        CopyCase{"Managed", 8 * 8 * 8, 8, 8, 64, MTL::StorageMode::Managed}),
    [](const auto& info) { return std::string(info.param.name); });

// Eight rows at a pitch of 16 need 128 bytes and the buffer has 100.
TEST_F(MetalUploadTest, ABufferSmallerThanTheImageIsRefused)
{
    auto renderer = offscreen<VulkanRendererMetal>();
    auto frame = buffer(100);
    expectError([&] { renderer->upload(frame.get(), 8, 8, 16, true); }, ResultCode::INVALID_ARGUMENT,
        "Metal buffer is smaller than the image.");
    // The refused upload leaves no reference behind; the count is the test's own.
    EXPECT_EQ(frame->retainCount(), 1);
}

} // namespace
