/*
 * Runs VulkanSwapchain against a real X11 window, from creation through resizing to destruction.
 * The fixture builds connection, window, surface and device in that order, and takes them down in
 * reverse after destroying the swapchain. Creating again does not destroy the swapchain in use but
 * retires it, and the tests follow the handles through that list. Errors logged along the way fail
 * a test in the base class's TearDown.
 */
#include "UlvoVulkanLib/Config/ErrorValue.h"
#include "VulkanSwapchain/VulkanSwapchain.h"
#include "support/LavapipeTest.h"
#include "utils/BufferUtils.h"
#include "utils/DeviceUtils.h"
#include "utils/RenderpassUtils.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>
// After xcb.h, which declares the types it uses.
#include <vulkan/vulkan_xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>

using namespace UlvoVulkanLib;
using UlvoVulkanLibTest::LavapipeTest;

namespace {

// An X11 window of its own with a Vulkan surface on it; the test runs under xvfb-run.
class SwapchainTest : public LavapipeTest {
protected:
    void SetUp() override
    {
        // Comes first because it brings up the shared instance and debug messenger and empties the
        // log, so that only this test's entries are judged.
        LavapipeTest::SetUp();
        if (std::getenv("DISPLAY") == nullptr) {
            // Skipping here leaves out the test body, but TearDown still runs, with the connection
            // and context still null.
            GTEST_SKIP() << "no X display (the test runs under xvfb-run -a)";
        }
        mConnection = xcb_connect(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(mConnection), 0);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(mConnection)).data;
        mWindow = xcb_generate_id(mConnection);
        xcb_create_window(mConnection, XCB_COPY_FROM_PARENT, mWindow, screen->root, 0, 0, 320, 240, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(mConnection, mWindow);
        // xcb only queues requests; without the flush the server might not have the window yet
        // when the surface is created on it.
        xcb_flush(mConnection);

        mContext = std::make_unique<VulkanContext>();
        VkXcbSurfaceCreateInfoKHR info{};
        info.sType = VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR;
        info.connection = mConnection;
        info.window = mWindow;
        ASSERT_EQ(vkCreateXcbSurfaceKHR(mContext->instance, &info, nullptr, &mSurface), VK_SUCCESS);
        // Picking the device and creating it both take the surface, so it has to exist by now.
        const PhysicalDeviceInfo chosen = DeviceUtils::pickPhysicalDevice(mContext->instance, mSurface);
        mContext->physicalDevice = chosen.device;
        mContext->properties = chosen.properties;
        DeviceUtils::createLogicalDevice(*mContext, mSurface);
    }

    void TearDown() override
    {
        // Null when SetUp ended early; then there is no swapchain, device or surface to release.
        if (mContext) {
            // Vulkan wants children gone before their parents: the swapchain before its device,
            // and also before the surface it was created for.
            mSwapchain.destroy(mContext->deviceHandle());
            mContext->device.reset();
            destroySurface(mContext->instance, mSurface, nullptr);
            EXPECT_EQ(mSurface, VK_NULL_HANDLE);
        }
        // The window outlives the surface, which refers to both it and the connection.
        if (mConnection != nullptr) {
            xcb_destroy_window(mConnection, mWindow);
            xcb_disconnect(mConnection);
        }
        // Runs last, so errors logged by the destruction above are still reported as failures of
        // this test.
        LavapipeTest::TearDown();
    }

    void resizeWindow(std::uint32_t width, std::uint32_t height)
    {
        const std::uint32_t size[] = {width, height};
        // The server reads the values in the order of the mask bits, lowest first, so width has to
        // precede height in the array.
        xcb_configure_window(mConnection, mWindow, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        // A round trip: the server has applied the new size when the answer comes.
        free(xcb_get_geometry_reply(mConnection, xcb_get_geometry(mConnection, mWindow), nullptr));
    }

    xcb_connection_t* mConnection = nullptr;
    xcb_window_t mWindow = 0;
    // Stays null until the X connection and window exist, which TearDown uses to see how far SetUp
    // got.
    std::unique_ptr<VulkanContext> mContext;
    VkSurfaceKHR mSurface = VK_NULL_HANDLE;
    VulkanSwapchain mSwapchain;
};

TEST_F(SwapchainTest, CreatedForTheWindowAndRecreatedForANewSize)
{
    const VkDevice device = mContext->deviceHandle();
    const SwapChainSupportDetails support = mSwapchain.create(*mContext, mSurface, 320, 240);
    EXPECT_TRUE(support.valid);
    ASSERT_NE(mSwapchain.handle(), VK_NULL_HANDLE);
    // Nothing came before the first creation, so nothing is retired.
    EXPECT_EQ(mSwapchain.retiredSwapchain(), VK_NULL_HANDLE);
    EXPECT_EQ(mSwapchain.width(), 320u);
    EXPECT_EQ(mSwapchain.height(), 240u);
    EXPECT_EQ(mSwapchain.format(), VK_FORMAT_B8G8R8A8_UNORM);
    EXPECT_FALSE(mSwapchain.images().empty());
    EXPECT_EQ(mSwapchain.views().size(), mSwapchain.images().size());

    // Used for the framebuffers of both swapchains below, which works as long as the second gets
    // the same format as the first.
    VkRenderPass renderPass = RenderpassUtils::createRenderPass(device, mSwapchain.format());
    std::vector<VkFramebuffer> framebuffers;
    BufferUtils::createFramebuffers(device, renderPass, mSwapchain, framebuffers);
    EXPECT_EQ(framebuffers.size(), mSwapchain.images().size());
    BufferUtils::destroyFramebuffers(device, framebuffers);
    // The call also empties the vector, so no dead handles stay behind.
    EXPECT_TRUE(framebuffers.empty());

    const VkSwapchainKHR first = mSwapchain.handle();
    resizeWindow(400, 300);
    // The old swapchain is passed over to the retired list and stays alive until destroyRetired
    // below.
    mSwapchain.create(*mContext, mSurface, 400, 300);
    EXPECT_EQ(mSwapchain.retiredSwapchain(), first);
    EXPECT_NE(mSwapchain.handle(), first);
    EXPECT_EQ(mSwapchain.width(), 400u);
    EXPECT_EQ(mSwapchain.height(), 300u);
    // Entries beyond the image count (already destroyed by the caller) are dropped.
    framebuffers.assign(mSwapchain.images().size() + 3, VK_NULL_HANDLE);
    BufferUtils::createFramebuffers(device, renderPass, mSwapchain, framebuffers);
    EXPECT_EQ(framebuffers.size(), mSwapchain.images().size());
    BufferUtils::destroyFramebuffers(device, framebuffers);

    mSwapchain.destroyRetired(device);
    EXPECT_EQ(mSwapchain.retiredSwapchain(), VK_NULL_HANDLE);
    RenderpassUtils::destroyRenderPass(device, renderPass);
}

TEST_F(SwapchainTest, ThreeCreationsRetireInOrder)
{
    mSwapchain.create(*mContext, mSurface, 320, 240);
    const VkSwapchainKHR first = mSwapchain.handle();
    mSwapchain.create(*mContext, mSurface, 320, 240);
    const VkSwapchainKHR second = mSwapchain.handle();
    EXPECT_EQ(mSwapchain.retiredSwapchain(), first);
    mSwapchain.create(*mContext, mSurface, 320, 240);
    // The first is destroyed (validation would report a leak at the device's end), the second retired.
    EXPECT_EQ(mSwapchain.retiredSwapchain(), second);
    EXPECT_NE(mSwapchain.handle(), second);
    EXPECT_NE(mSwapchain.handle(), VK_NULL_HANDLE);
    // Takes the current and the retired swapchain together, and the image views too.
    mSwapchain.destroy(mContext->deviceHandle());
    EXPECT_EQ(mSwapchain.handle(), VK_NULL_HANDLE);
    EXPECT_EQ(mSwapchain.retiredSwapchain(), VK_NULL_HANDLE);
    EXPECT_TRUE(mSwapchain.views().empty());
}

// A swapchain presented to may still be on screen through its last present: it stays retired over later
// creations until destroyRetired; one never presented to goes at the next creation.
TEST_F(SwapchainTest, ARetiredSwapchainPresentedToStaysUntilDestroyRetired)
{
    const VkDevice device = mContext->deviceHandle();
    mSwapchain.create(*mContext, mSurface, 320, 240);
    const VkSwapchainKHR presented = mSwapchain.handle();
    // Marks the current swapchain only; the ones created after it start out as not presented.
    mSwapchain.markPresented();
    mSwapchain.create(*mContext, mSurface, 320, 240);
    const VkSwapchainKHR unpresented = mSwapchain.handle();
    mSwapchain.create(*mContext, mSurface, 320, 240);
    // Oldest first. The unpresented one is still here, since it was retired by this very creation.
    EXPECT_EQ(mSwapchain.retiredSwapchains(), (std::vector<VkSwapchainKHR>{presented, unpresented}));
    const VkSwapchainKHR third = mSwapchain.handle();
    mSwapchain.create(*mContext, mSurface, 320, 240);
    // The next creation drops the unpresented one and appends the third, while the presented one
    // keeps its place.
    EXPECT_EQ(mSwapchain.retiredSwapchains(), (std::vector<VkSwapchainKHR>{presented, third}));
    // With several retired, the single-handle getter returns the newest.
    EXPECT_EQ(mSwapchain.retiredSwapchain(), third);
    // Clears the list whether presented or not, and leaves the current swapchain alone.
    mSwapchain.destroyRetired(device);
    EXPECT_TRUE(mSwapchain.retiredSwapchains().empty());
    EXPECT_NE(mSwapchain.handle(), VK_NULL_HANDLE);
}

TEST_F(SwapchainTest, SurfaceSupportOfTheChosenDevice)
{
    const SwapChainSupportDetails support = VulkanSwapchain::querySupport(mContext->physicalDevice, mSurface);
    // The query fills in formats, modes and capabilities but leaves this flag false; in the first
    // test create() returns it as true.
    EXPECT_FALSE(support.valid);
    EXPECT_FALSE(support.formats.empty());
    EXPECT_FALSE(support.presentModes.empty());
    EXPECT_EQ(support.capabilities.currentExtent.width, 320u);
}

} // namespace
