/*
 * Exercises the swapchain's selection functions with hand-written surface data, so no window,
 * surface or device is needed. The functions are called without a VulkanSwapchain object and
 * return their choice. The fixture catches log output in a listener, because a fallback format has
 * to be reported as well as returned.
 */
#include "UlvoVulkanLib/Config/VulkanConfig.h"
#include "VulkanSwapchain/VulkanSwapchain.h"
#include "support/RecordingListener.h"

#include <gtest/gtest.h>

#include <vector>

using namespace UlvoVulkanLib;
using UlvoVulkanLibTest::LogEntry;

namespace {

class SwapchainChoiceTest : public ::testing::Test {
protected:
    void SetUp() override { setLogListener(&mListener); }
    // The library is given a pointer to a fixture member, so it has to be withdrawn before the
    // fixture is destroyed.
    void TearDown() override { setLogListener(nullptr); }
    UlvoVulkanLibTest::RecordingListener mListener;
};

TEST_F(SwapchainChoiceTest, PreferredFormatAnywhereInTheList)
{
    // The preferred format comes second, so simply taking the first entry would fail.
    const std::vector<VkSurfaceFormatKHR> formats = {{VK_FORMAT_R8G8B8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
        {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
    const VkSurfaceFormatKHR chosen = VulkanSwapchain::chooseSurfaceFormat(formats);
    EXPECT_EQ(chosen.format, VK_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(chosen.colorSpace, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR);
    EXPECT_TRUE(mListener.take().empty());
}

TEST_F(SwapchainChoiceTest, FallbackFormatIsNamedInAWarning)
{
    const std::vector<VkSurfaceFormatKHR> formats
        = {{VK_FORMAT_R16G16B16A16_SFLOAT, VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT}};
    const VkSurfaceFormatKHR chosen = VulkanSwapchain::chooseSurfaceFormat(formats);
    EXPECT_EQ(chosen.format, VK_FORMAT_R16G16B16A16_SFLOAT);
    EXPECT_EQ(chosen.colorSpace, VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT);
    const std::vector<LogEntry> entries = mListener.take();
    // Fatal on a mismatch, since the lines below index the first entry.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, LogLevel::Warning);
    EXPECT_EQ(entries[0].message,
        "[UlvoVulkanLib] Preferred format not available. Chose Swapchain format "
        "VK_FORMAT_R16G16B16A16_SFLOAT, colorspace VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT");
}

TEST_F(SwapchainChoiceTest, MailboxOverFifo)
{
    const std::vector<VkPresentModeKHR> immediate = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR};
    const std::vector<VkPresentModeKHR> mailbox = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR};
    // Immediate mode is on offer here and still passed over: without mailbox the choice is FIFO,
    // which Vulkan requires surfaces to support.
    EXPECT_EQ(VulkanSwapchain::choosePresentMode(immediate), VK_PRESENT_MODE_FIFO_KHR);
    EXPECT_EQ(VulkanSwapchain::choosePresentMode(mailbox), VK_PRESENT_MODE_MAILBOX_KHR);
}

TEST_F(SwapchainChoiceTest, ExtentFollowsTheSurfaceOrClampsTheRequest)
{
    VkSurfaceCapabilitiesKHR caps{};
    // In Vulkan this value means that the surface leaves its size to the swapchain. The request is
    // then clamped per axis: 5000 comes down to 4096 and 0 goes up to 1.
    caps.currentExtent = {0xFFFFFFFF, 0xFFFFFFFF};
    caps.minImageExtent = {1, 1};
    caps.maxImageExtent = {4096, 4096};
    VkExtent2D extent = VulkanSwapchain::chooseExtent(caps, 5000, 0);
    EXPECT_EQ(extent.width, 4096u);
    EXPECT_EQ(extent.height, 1u);
    // With a fixed surface size the request no longer counts, even where it differs.
    caps.currentExtent = {640, 480};
    extent = VulkanSwapchain::chooseExtent(caps, 5000, 0);
    EXPECT_EQ(extent.width, 640u);
    EXPECT_EQ(extent.height, 480u);
}

struct CountCase {
    std::uint32_t minCount;
    std::uint32_t maxCount;
    std::uint32_t requested;
    std::uint32_t expected;
};

TEST_F(SwapchainChoiceTest, ImageCounts)
{
    // A maximum of 0 means no upper limit, and a request of 0 means minimum plus one: 2 gives 3,
    // or 2 where the maximum is 2. A request of 200 ends at 100 even without a surface limit, 1 is
    // raised to the minimum 2, and 5 passes unchanged.
    const CountCase cases[] = {{2, 0, 0, 3}, {2, 2, 0, 2}, {2, 0, 200, 100}, {2, 8, 1, 2}, {2, 8, 5, 5}};
    for (const CountCase& c : cases) {
        VkSurfaceCapabilitiesKHR caps{};
        caps.minImageCount = c.minCount;
        caps.maxImageCount = c.maxCount;
        EXPECT_EQ(VulkanSwapchain::chooseImageCount(caps, c.requested), c.expected)
            << c.minCount << " " << c.maxCount << " " << c.requested;
    }
}

TEST_F(SwapchainChoiceTest, SharingOverTwoFamilies)
{
    const VulkanSwapchain::Sharing two = VulkanSwapchain::chooseSharing({0u, 1u});
    EXPECT_EQ(two.mode, VK_SHARING_MODE_CONCURRENT);
    EXPECT_EQ(two.families, (std::vector<std::uint32_t>{0, 1}));
    // Equal graphics and present indices count as one family: exclusive mode needs no list, while
    // concurrent mode requires at least two distinct indices.
    const VulkanSwapchain::Sharing one = VulkanSwapchain::chooseSharing({2u, 2u});
    EXPECT_EQ(one.mode, VK_SHARING_MODE_EXCLUSIVE);
    EXPECT_TRUE(one.families.empty());
}

} // namespace
