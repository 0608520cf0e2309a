/*
 * Runs a renderer against a real X11 window and judges it by the pixels read back from the X
 * server. The fixture owns the connection and window and keeps their current size, which both the
 * drawing calls and the pixel lookup depend on. Tests set a surface, call init, then render with a
 * size and upload frames, and poll the window until the expected colours show. Two tests swap in a
 * swapchain target that logs presents and destructions or fakes stale acquires, so that the order
 * of events and the rebuilds can be checked as well as the picture.
 */
#include "RendererProbe.h"
#include "UlvoVulkanLib/Config/ErrorValue.h"
#include "UlvoVulkanLib/VulkanRenderer/VulkanRendererCpu.h"
#include "VulkanRenderer/SwapchainTarget.h"
#include "support/LavapipeTest.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace UlvoVulkanLib;
using namespace UlvoVulkanLib::Renderer;
using UlvoVulkanLibTest::LavapipeTest;

namespace {

using Rgb = std::array<int, 3>;

// What happened to the window's swapchains, in order.
struct SwapchainEvent {
    enum Kind { Present, FrameFinished, Destroyed } kind;
    VkSwapchainKHR swapchain; // null for FrameFinished
};

// The window's swapchain, telling its presents and the swapchains it destroys; its next acquires may find
// the swapchain out of date, as a window resized behind the renderer's back does.
class RecordingSwapchainTarget : public SwapchainTarget {
public:
    using SwapchainTarget::SwapchainTarget;

    std::vector<SwapchainEvent> events;
    // Number of coming acquires that will be refused; each refused acquire uses up one, and at
    // zero acquires reach the real swapchain again.
    int outOfDateAcquires = 0;
    // Counts calls to create, the first one included, and is raised before the call so that a
    // creation that throws is counted too.
    int creations = 0;

    void create(const VulkanContext& context, std::uint32_t width, std::uint32_t height) override
    {
        ++creations;
        recordDestroyed([&] { SwapchainTarget::create(context, width, height); });
    }
    VkResult acquire(const VulkanContext& context, VkSemaphore signal, std::uint32_t& index) override
    {
        // The base acquire is skipped, so the semaphore is not signalled and index is left
        // unwritten, just as after a real out-of-date result. A caller must neither wait on the
        // semaphore nor use the index.
        if (outOfDateAcquires > 0) {
            --outOfDateAcquires;
            return VK_ERROR_OUT_OF_DATE_KHR;
        }
        return SwapchainTarget::acquire(context, signal, index);
    }
    VkResult present(const VulkanContext& context, VkSemaphore wait, std::uint32_t index) override
    {
        // Logged before the call and whatever its result, with the handle that is current now, so
        // the entry precedes anything that happens during the present.
        events.push_back({SwapchainEvent::Present, swapchain().handle()});
        return SwapchainTarget::present(context, wait, index);
    }
    void destroyRetired(VkDevice device) override
    {
        recordDestroyed([&] { SwapchainTarget::destroyRetired(device); });
    }

private:
    // Finds destroyed swapchains by comparing the retired list before and after the call: a handle
    // that was in it and has gone was destroyed. With A and B before and B and C after, only A is
    // logged; C was merely retired by the call. Both create and destroyRetired go through here, as
    // either may shorten the list.
    template <typename Call>
    void recordDestroyed(Call&& call)
    {
        // Has to be a copy, since the call changes the list it is compared with.
        const std::vector<VkSwapchainKHR> before = swapchain().retiredSwapchains();
        call();
        const std::vector<VkSwapchainKHR> after = swapchain().retiredSwapchains();
        for (VkSwapchainKHR handle : before) {
            if (std::find(after.begin(), after.end(), handle) == after.end()) {
                events.push_back({SwapchainEvent::Destroyed, handle});
            }
        }
    }
};

// Maps 0..1 to the full 16-bit range, rounding to nearest: 0.25 gives 16384 and 1.0 gives 65535.
// Values outside 0..1 do not fit the result type.
std::uint16_t unorm(double value)
{
    return static_cast<std::uint16_t>(value * 65535.0 + 0.5);
}

// The renderer in an X11 window of its own; the test runs under xvfb-run.
class RendererWindowTest : public LavapipeTest {
protected:
    void SetUp() override
    {
        LavapipeTest::SetUp();
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no X display (the test runs under xvfb-run -a)";
        }
        mConnection = xcb_connect(nullptr, nullptr);
        // xcb_connect returns a non-null object even when it fails, so the error has to be asked
        // for; a null check would not notice it.
        ASSERT_EQ(xcb_connection_has_error(mConnection), 0);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(mConnection)).data;
        mWindow = xcb_generate_id(mConnection);
        xcb_create_window(mConnection, XCB_COPY_FROM_PARENT, mWindow, screen->root, 0, 0, mWidth, mHeight, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(mConnection, mWindow);
        // The reply is wanted only for the round trip: the server handles a connection's requests
        // in order, so once it arrives the window has been created and mapped. The reply is
        // allocated by xcb and must be freed.
        free(xcb_get_geometry_reply(mConnection, xcb_get_geometry(mConnection, mWindow), nullptr));
    }

    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp, when there is no connection. The renderers are
        // locals of the test bodies, so they are gone before the window and connection they draw
        // to.
        if (mConnection != nullptr) {
            xcb_destroy_window(mConnection, mWindow);
            xcb_disconnect(mConnection);
        }
        LavapipeTest::TearDown();
    }

    // Resizes the window without telling the renderer. The stored size changes with it, because
    // windowPixels and pixel use it for the area and the row length. The geometry round trip makes
    // sure the server has handled the resize on return.
    void resizeWindow(std::uint16_t width, std::uint16_t height)
    {
        mWidth = width;
        mHeight = height;
        const std::uint32_t size[] = {width, height};
        xcb_configure_window(mConnection, mWindow, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        free(xcb_get_geometry_reply(mConnection, xcb_get_geometry(mConnection, mWindow), nullptr));
    }

    // The window's pixels as the X server holds them (B, G, R, X per pixel at depth 24).
    std::vector<std::uint8_t> windowPixels()
    {
        xcb_get_image_reply_t* reply = xcb_get_image_reply(mConnection,
            xcb_get_image(mConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, mWindow, 0, 0, mWidth, mHeight, ~0u), nullptr);
        std::vector<std::uint8_t> pixels;
        // A failed request gives no reply and so an empty vector, which pixel treats as out of
        // range and expectWindow as a reason to try again.
        if (reply != nullptr) {
            const std::uint8_t* data = xcb_get_image_data(reply);
            pixels.assign(data, data + xcb_get_image_data_length(reply));
            free(reply);
        }
        return pixels;
    }

    // Looks up one pixel as R, G, B, at four bytes per pixel and mWidth pixels per row, so the
    // pixels must have been read at the current size. At width 64, pixel 2,24 starts at byte (24 *
    // 64 + 2) * 4 = 6152. Beyond the data it returns -1 in each channel, which matches no colour
    // that has a channel above 0.
    Rgb pixel(const std::vector<std::uint8_t>& pixels, int x, int y) const
    {
        const std::size_t at = (std::size_t(y) * mWidth + std::size_t(x)) * 4;
        if (at + 3 >= pixels.size()) {
            return {-1, -1, -1};
        }
        return {pixels[at + 2], pixels[at + 1], pixels[at]};
    }

    // Allows a difference of one per channel, since a value such as 0.1 * 255 = 25.5 may come out
    // as 25 or 26.
    static bool near(const Rgb& a, const Rgb& b)
    {
        for (int k = 0; k < 3; ++k) {
            if (std::abs(a[k] - b[k]) > 1) {
                return false;
            }
        }
        return true;
    }

    // Presentation reaches the server asynchronously: waits up to two seconds for the expected pixels.
    void expectWindow(const std::vector<std::pair<std::array<int, 2>, Rgb>>& expected, const std::string& what)
    {
        std::vector<std::uint8_t> pixels;
        // All expected pixels must match in the same snapshot, and the first match ends the wait.
        // A check therefore proves something only if the window's earlier content would fail it,
        // which is why successive frames differ in colour or layout.
        for (int attempt = 0; attempt < 100; ++attempt) {
            pixels = windowPixels();
            bool all = true;
            for (const auto& [at, rgb] : expected) {
                all = all && near(pixel(pixels, at[0], at[1]), rgb);
            }
            if (all) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Reports from the last snapshot taken, naming each pixel that is still wrong.
        for (const auto& [at, rgb] : expected) {
            const Rgb got = pixel(pixels, at[0], at[1]);
            EXPECT_TRUE(near(got, rgb)) << what << ": pixel " << at[0] << "," << at[1] << " is " << got[0] << ","
                                        << got[1] << "," << got[2] << ", expected " << rgb[0] << "," << rgb[1]
                                        << "," << rgb[2];
        }
    }

    xcb_connection_t* mConnection = nullptr;
    xcb_window_t mWindow = 0;
    std::uint16_t mWidth = 64;
    std::uint16_t mHeight = 48;
};

TEST_F(RendererWindowTest, FramesResizeAndClearReachTheWindow)
{
    VulkanRendererCpu renderer(false);
    renderer.createSurface({mConnection, mWindow});
    // Giving the same window a second time must leave a renderer that still shows frames.
    renderer.createSurface({mConnection, mWindow});
    renderer.init();
    renderer.setClearColor(255, 0, 255);
    const Rgb magenta = {255, 0, 255};

    // A square mono frame in a 4:3 window: bars left and right.
    const std::vector<std::uint16_t> mono(8 * 8, unorm(0.25));
    // The drawing size is given before there is an image; the upload that follows draws without
    // another render call. The 8x8 image scales to 48x48 and leaves bars 8 pixels wide, so x = 2
    // and x = 61 show the clear colour. Grey 0.25 becomes 64 of 255.
    renderer.render(mWidth, mHeight);
    renderer.upload(mono.data(), 8, 8, 16, true);
    expectWindow({{{32, 24}, {64, 64, 64}}, {{2, 24}, magenta}, {{61, 24}, magenta}}, "mono frame");

    std::vector<std::uint16_t> rgba;
    for (int i = 0; i < 8 * 8; ++i) {
        rgba.insert(rgba.end(), {unorm(0.1), unorm(0.2), unorm(0.3), unorm(1.0)});
    }
    // The fourth argument is the bits per pixel: 64 for four 16-bit channels, against 16 for the
    // mono frame. The channels 0.1, 0.2 and 0.3 become 26, 51 and 77.
    renderer.upload(rgba.data(), 8, 8, 64, false);
    const Rgb colour = {26, 51, 77};
    expectWindow({{{32, 24}, colour}, {{2, 24}, magenta}}, "rgba frame");

    // The window grows behind the renderer's back: the stale swapchain is replaced on the way.
    resizeWindow(96, 64);
    // The old size is passed twice while the window is already 96x64, then the true one. No upload
    // follows, so the image uploaded earlier has to be redrawn. It now covers x from 16 to 79 at
    // full height: 10 and 85 lie in the bars, and 48,2 is inside the image.
    renderer.render(64, 48);
    renderer.render(64, 48);
    renderer.render(96, 64);
    expectWindow({{{48, 32}, colour}, {{10, 32}, magenta}, {{85, 32}, magenta}, {{48, 2}, colour}}, "resized");

    renderer.setClearColor(0, 0, 255);
    // Clearing has to show by itself and also drop the image: blue reaches the centre as well as
    // the corners, and the image width reads 0.
    renderer.clear();
    const Rgb blue = {0, 0, 255};
    expectWindow({{{48, 32}, blue}, {{2, 2}, blue}, {{93, 61}, blue}}, "cleared");
    EXPECT_EQ(renderer.currentImageInfo().width, 0u);
}

// Sizes changing on every frame, the window following or lagging behind: every swapchain retired goes
// only when its presents are done (validation, synchronisation validation too where it is enabled, reports
// none), and the last frame reaches the window.
TEST_F(RendererWindowTest, AResizeStormLeavesTheLastFrameInTheWindow)
{
    VulkanRendererCpu renderer(false);
    renderer.createSurface({mConnection, mWindow});
    renderer.init();
    renderer.setClearColor(255, 0, 255);
    std::vector<std::uint16_t> rgba;
    for (int i = 0; i < 8 * 8; ++i) {
        rgba.insert(rgba.end(), {unorm(0.1), unorm(0.2), unorm(0.3), unorm(1.0)});
    }
    renderer.render(mWidth, mHeight);
    for (int step = 0; step < 60; ++step) {
        const auto width = static_cast<std::uint16_t>(64 + (step % 7) * 8);
        const auto height = static_cast<std::uint16_t>(48 + (step % 5) * 8);
        // Every third step, starting with step 0, leaves the window at its former size while the
        // renderer is given the new one.
        if (step % 3 != 0) {
            resizeWindow(width, height);
        }
        renderer.render(width, height);
        renderer.upload(rgba.data(), 8, 8, 64, false);
    }
    // Window and renderer agree again at the end. No upload follows, so this render must show the
    // image from the loop.
    resizeWindow(64, 64);
    renderer.render(64, 64);
    const Rgb colour = {26, 51, 77};
    expectWindow({{{32, 32}, colour}}, "last frame");
}

// The swapchain a window was resized away from may still be on screen through its last present, which no
// fence covers: it is destroyed only once a frame presented on a later swapchain has finished.
TEST_F(RendererWindowTest, ARetiredSwapchainGoesOnlyAfterAFrameOnALaterOneHasFinished)
{
    VulkanRendererCpu renderer(false);
    renderer.createSurface({mConnection, mWindow});
    auto recording = std::make_unique<RecordingSwapchainTarget>(RendererProbe::surface(renderer));
    // Taken before the move, which empties the unique_ptr. The renderer owns the target from then
    // on, so the reference, also held by the fence callback, is good only while the renderer keeps
    // it.
    RecordingSwapchainTarget& target = *recording;
    RendererProbe::attachTarget(renderer, std::move(recording));
    RendererProbe::setFenceWait(renderer,
        [&target](VkDevice device, std::uint32_t count, const VkFence* fences, std::uint64_t timeoutNs) {
            // Waits for all the fences passed; a timeout or error is returned unchanged and not
            // logged as a finished frame.
            const VkResult result = vkWaitForFences(device, count, fences, VK_TRUE, timeoutNs);
            if (result == VK_SUCCESS) {
                target.events.push_back({SwapchainEvent::FrameFinished, VK_NULL_HANDLE});
            }
            return result;
        });
    renderer.init();
    renderer.setClearColor(255, 0, 255);
    const std::vector<std::uint16_t> mono(8 * 8, unorm(0.5));
    renderer.render(mWidth, mHeight);
    for (int step = 0; step < 6; ++step) {
        const auto width = static_cast<std::uint16_t>(72 + step * 8);
        resizeWindow(width, 48);
        renderer.render(width, 48);
        renderer.upload(mono.data(), 8, 8, 16, true);
    }
    // One creation for the first size, 64, and one for each of the six widths from 72 to 112.
    EXPECT_GE(target.creations, 7);
    expectWindow({{{mWidth / 2, 24}, {128, 128, 128}}}, "last frame");

    int destroyed = 0;
    for (std::size_t i = 0; i < target.events.size(); ++i) {
        const SwapchainEvent& event = target.events[i];
        if (event.kind != SwapchainEvent::Destroyed) {
            continue;
        }
        ++destroyed;
        // After its last present: a present on another swapchain, then a finished frame.
        std::size_t lastPresent = 0;
        for (std::size_t j = 0; j < i; ++j) {
            if (target.events[j].kind == SwapchainEvent::Present && target.events[j].swapchain == event.swapchain) {
                lastPresent = j;
            }
        }
        bool successorPresented = false;
        bool covered = false;
        // Order decides. Present A, present B, finished, destroyed A is covered; present A,
        // finished, present B, destroyed A is not, because the finished frame came before the
        // successor's present.
        for (std::size_t j = lastPresent + 1; j < i; ++j) {
            const SwapchainEvent& later = target.events[j];
            if (later.kind == SwapchainEvent::Present && later.swapchain != event.swapchain) {
                successorPresented = true;
            } else if (later.kind == SwapchainEvent::FrameFinished && successorPresented) {
                covered = true;
            }
        }
        EXPECT_TRUE(covered) << "swapchain destroyed " << destroyed << " went before a frame on a later one finished";
    }
    // Six swapchains are replaced during the run. The bound of five leaves room for the last one
    // retired, which may still be waiting for a later frame to finish.
    EXPECT_GE(destroyed, 5) << "retired swapchains are kept";
}

// An acquire that finds the swapchain out of date acquires nothing: the frame is drawn on the swapchain
// made anew for the window, and shows.
TEST_F(RendererWindowTest, AFrameWhoseAcquireFindsTheSwapchainOutOfDateIsDrawnOnANewOne)
{
    VulkanRendererCpu renderer(false);
    renderer.createSurface({mConnection, mWindow});
    auto recording = std::make_unique<RecordingSwapchainTarget>(RendererProbe::surface(renderer));
    RecordingSwapchainTarget& target = *recording;
    RendererProbe::attachTarget(renderer, std::move(recording));
    renderer.init();
    renderer.setClearColor(255, 0, 255);
    const std::vector<std::uint16_t> dark(8 * 8, unorm(0.25));
    renderer.render(mWidth, mHeight);
    renderer.upload(dark.data(), 8, 8, 16, true);
    expectWindow({{{32, 24}, {64, 64, 64}}}, "first frame");
    const int creations = target.creations;

    // The first acquire is refused and the retry after the rebuild succeeds, so one upload costs
    // exactly one creation. The new frame is lighter, 191 instead of 64, so the old picture cannot
    // pass for it.
    target.outOfDateAcquires = 1;
    const std::vector<std::uint16_t> light(8 * 8, unorm(0.75));
    renderer.upload(light.data(), 8, 8, 16, true);
    EXPECT_EQ(target.creations, creations + 1);
    expectWindow({{{32, 24}, {191, 191, 191}}, {{2, 24}, {255, 0, 255}}}, "the frame after the rebuild");

    // Out of date again on the new swapchain: the frame is not shown, and says so.
    target.outOfDateAcquires = 2;
    try {
        renderer.upload(dark.data(), 8, 8, 16, true);
        ADD_FAILURE() << "a frame that was not presented returned as drawn";
    } catch (const ErrorValue& error) {
        EXPECT_EQ(error.message(), "VK_ERROR_OUT_OF_DATE_KHR");
    }
    takeLog();
    renderer.upload(dark.data(), 8, 8, 16, true);
    expectWindow({{{32, 24}, {64, 64, 64}}}, "the next frame");
}

TEST_F(RendererWindowTest, AnUnusableViewCannotGetASurface)
{
    VulkanRendererCpu renderer(false);
    // One view lacks the connection, the other the window. The failures recorded in the loop are
    // not fatal, so both are tried even if the first is accepted.
    for (const NativeView& view : {NativeView{nullptr, mWindow}, NativeView{mConnection, 0}}) {
        try {
            renderer.createSurface(view);
            ADD_FAILURE() << "accepted";
        } catch (const ErrorValue& error) {
            EXPECT_EQ(error.code(), ResultCode::COULD_NOT_CREATE_SURFACE);
        }
    }
    takeLog();
    // The renderer stays usable for a view that works.
    renderer.createSurface({mConnection, mWindow});
    renderer.init();
    renderer.render(mWidth, mHeight);
    EXPECT_TRUE(renderer.isInitialised());
}

} // namespace
