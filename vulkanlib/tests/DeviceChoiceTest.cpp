/*
 * Exercises the choices made before a Vulkan device exists: which physical device, queue families,
 * memory type and extensions to use. The functions under test take plain property structures and
 * lists, so the tests fill these by hand and need no driver. Small helpers build zeroed structures
 * with just the fields that matter. Tests that expect a logged error register a local listener and
 * must unregister it before they return.
 */
#include "UlvoVulkanLib/Config/ErrorValue.h"
#include "UlvoVulkanLib/Config/VulkanConfig.h"
#include "support/RecordingListener.h"
#include "utils/BufferUtils.h"
#include "utils/DeviceUtils.h"
#include "utils/InstanceUtils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

using namespace UlvoVulkanLib;

namespace {

// Distinct fake handles: the choice only compares them.
VkPhysicalDevice fakeDevice(std::uintptr_t n)
{
    return reinterpret_cast<VkPhysicalDevice>(n);
}

// The API version defaults to 1.2, so a test passes one only to go above or below it.
VkPhysicalDeviceProperties properties(
    VkPhysicalDeviceType type, std::uint32_t maxDimension, std::uint32_t api = VK_API_VERSION_1_2)
{
    VkPhysicalDeviceProperties p{};
    p.apiVersion = api;
    p.deviceType = type;
    p.limits.maxImageDimension2D = maxDimension;
    return p;
}

TEST(DeviceScoreTest, ScoresOverProperties)
{
    // The score is the largest 2D image dimension, plus 1000 for a discrete GPU: 8192 + 1000 =
    // 9192. An integrated GPU or a CPU device gets no bonus but is not excluded. Below Vulkan 1.2
    // the score is 0, whatever the other properties say.
    EXPECT_EQ(DeviceUtils::scoreProperties(properties(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, 8192)), 9192);
    EXPECT_EQ(DeviceUtils::scoreProperties(properties(VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, 16384)), 16384);
    EXPECT_EQ(DeviceUtils::scoreProperties(properties(VK_PHYSICAL_DEVICE_TYPE_CPU, 16384, VK_API_VERSION_1_3)), 16384);
    EXPECT_EQ(
        DeviceUtils::scoreProperties(properties(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, 16384, VK_API_VERSION_1_1)), 0);
}

TEST(DeviceScoreTest, LaterOfEqualDevicesWins)
{
    const std::vector<std::pair<std::int32_t, VkPhysicalDevice>> equal = {{9192, fakeDevice(1)}, {9192, fakeDevice(2)}};
    // On a tie the last candidate is kept. std::max_element, which returns the first of equal
    // elements, would not do as a replacement.
    EXPECT_EQ(DeviceUtils::bestDevice(equal), fakeDevice(2));
    const std::vector<std::pair<std::int32_t, VkPhysicalDevice>> mixed
        = {{DeviceUtils::scoreProperties(properties(VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, 16384)), fakeDevice(1)},
            {DeviceUtils::scoreProperties(properties(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, 8192)), fakeDevice(2)}};
    // The bonus does not outweigh a larger image limit: the integrated device has 16384, the
    // discrete one 9192.
    EXPECT_EQ(DeviceUtils::bestDevice(mixed), fakeDevice(1));
}

TEST(DeviceScoreTest, NoDeviceOrScoreZeroFailsTheChoice)
{
    UlvoVulkanLibTest::RecordingListener listener;
    setLogListener(&listener);
    const std::vector<std::pair<std::int32_t, VkPhysicalDevice>> old
        = {{DeviceUtils::scoreProperties(properties(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, 16384, VK_API_VERSION_1_1)),
            fakeDevice(1)}};
    // A device that scores 0 must fail the same way as having no device at all, with the same code
    // and message.
    for (const auto& candidates : {old, std::vector<std::pair<std::int32_t, VkPhysicalDevice>>{}}) {
        try {
            DeviceUtils::bestDevice(candidates);
            // FAIL would return from the test at once, leaving the library with a pointer to the
            // destroyed listener. ADD_FAILURE lets the loop and the cleanup run on.
            ADD_FAILURE() << "no throw";
        } catch (const ErrorValue& error) {
            EXPECT_EQ(error.code(), ResultCode::UNSUPORTED_DEVICE);
            EXPECT_EQ(error.message(), "Failed to find a suitable GPU!");
        }
        EXPECT_TRUE(listener.contains(LogLevel::Error, "[UlvoVulkanLib] Failed to find a suitable GPU!"));
        // Emptying the log keeps the first round's message from satisfying the check in the second
        // round.
        listener.take();
    }
    setLogListener(nullptr);
}

VkQueueFamilyProperties family(VkQueueFlags flags)
{
    VkQueueFamilyProperties p{};
    p.queueFlags = flags;
    p.queueCount = 1;
    return p;
}

// presents[i] tells whether families[i] can present. createInfos lists the family indices expected
// in the queue create infos, in that order.
struct FamilyCase {
    std::vector<VkQueueFamilyProperties> families;
    std::vector<VkBool32> presents;
    std::uint32_t graphics;
    std::uint32_t present;
    std::vector<std::uint32_t> createInfos;
};

TEST(QueueFamilyTest, WalkAndCreateInfos)
{
    const std::vector<FamilyCase> cases = {
        {{family(VK_QUEUE_GRAPHICS_BIT), family(VK_QUEUE_TRANSFER_BIT)}, {VK_FALSE, VK_TRUE}, 0, 1, {0, 1}},
        {{family(VK_QUEUE_GRAPHICS_BIT), family(VK_QUEUE_GRAPHICS_BIT)}, {VK_TRUE, VK_TRUE}, 0, 0, {0}},
        // The walk stops once both roles are found, before family 2 that has both.
        {{family(VK_QUEUE_TRANSFER_BIT), family(VK_QUEUE_GRAPHICS_BIT), family(VK_QUEUE_GRAPHICS_BIT)},
            {VK_TRUE, VK_FALSE, VK_TRUE}, 1, 0, {0, 1}},
    };
    // The create infos hold a pointer to this value, so it has to live as long as they are read.
    const float priority = 1.0f;
    for (const FamilyCase& c : cases) {
        const QueueFamilyIndices indices = BufferUtils::findQueueFamilies(c.families, c.presents, true);
        EXPECT_EQ(indices.graphicsFamily, c.graphics);
        EXPECT_EQ(indices.presentFamily, c.present);
        const std::vector<VkDeviceQueueCreateInfo> infos = DeviceUtils::queueCreateInfos(indices, &priority);
        // A fatal check, because the loop below indexes both lists by the same counter.
        ASSERT_EQ(infos.size(), c.createInfos.size());
        for (std::size_t i = 0; i < infos.size(); ++i) {
            EXPECT_EQ(infos[i].queueFamilyIndex, c.createInfos[i]);
            EXPECT_EQ(infos[i].queueCount, 1u);
            EXPECT_EQ(infos[i].pQueuePriorities[0], 1.0f);
            EXPECT_EQ(infos[i].flags, 0u);
        }
    }
}

TEST(QueueFamilyTest, MissingRoleThrows)
{
    // The single family can draw but not present, which is a failure as long as presentation is
    // asked for.
    const std::vector<VkQueueFamilyProperties> families = {family(VK_QUEUE_GRAPHICS_BIT)};
    const std::vector<VkBool32> presents = {VK_FALSE};
    try {
        BufferUtils::findQueueFamilies(families, presents, true);
        FAIL() << "no throw";
    } catch (const ErrorValue& error) {
        EXPECT_EQ(error.code(), ResultCode::UNKNOWN_ERROR);
        EXPECT_EQ(error.message(), "No suitable queue families found.");
    }
    // Without a surface a graphics family is enough and also presents.
    const QueueFamilyIndices offscreen = BufferUtils::findQueueFamilies(families, presents, false);
    EXPECT_EQ(offscreen.graphicsFamily, 0u);
    EXPECT_EQ(offscreen.presentFamily, 0u);
    // Dropping the surface lifts only the presentation requirement; a compute-only family still
    // fails for lack of graphics.
    const std::vector<VkQueueFamilyProperties> compute = {family(VK_QUEUE_COMPUTE_BIT)};
    EXPECT_THROW(BufferUtils::findQueueFamilies(compute, presents, false), ErrorValue);
}

TEST(MemoryTypeTest, LowestFittingTypeOrNone)
{
    VkPhysicalDeviceMemoryProperties memory{};
    memory.memoryTypeCount = 3;
    memory.memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    memory.memoryTypes[1].propertyFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    memory.memoryTypes[2].propertyFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    const VkMemoryPropertyFlags coherent = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    // Bit i of the mask allows memory type i. Types 1 and 2 are both host-visible, so the lower
    // one wins; mask 0b101 rules out type 1 and leaves 2.
    EXPECT_EQ(BufferUtils::findMemoryType(memory, 0b111, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT), 1u);
    EXPECT_EQ(BufferUtils::findMemoryType(memory, 0b101, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT), 2u);
    EXPECT_EQ(BufferUtils::findMemoryType(memory, 0b111, coherent), 2u);
    // The mask allows types 0 and 1, and neither is coherent. A type must have all the requested
    // flags, so this yields kNoMemoryType rather than a partial match.
    EXPECT_EQ(BufferUtils::findMemoryType(memory, 0b011, coherent), kNoMemoryType);
    EXPECT_EQ(BufferUtils::findMemoryType(memory, 0b1000, 0), kNoMemoryType); // type 3 is past the count
}

} // namespace

namespace {

VkExtensionProperties offered(const char* name)
{
    VkExtensionProperties p{};
    // extensionName is a fixed array inside the structure, so the name is copied in, bounded by
    // the array's size and always terminated.
    std::snprintf(p.extensionName, sizeof(p.extensionName), "%s", name);
    return p;
}

TEST(ExtensionSelectionTest, MissingRequiredExtensionIsNamed)
{
    UlvoVulkanLibTest::RecordingListener listener;
    setLogListener(&listener);
    const std::vector<ExtensionName> wanted = VulkanConfig::instanceExtensionsFor(false);
    // The xcb surface is missing; an extension whose name only begins like a wanted one does not count.
    const std::vector<VkExtensionProperties> available = {offered("VK_KHR_external_memory_capabilities"),
        offered("VK_KHR_get_physical_device_properties2"), offered("VK_KHR_external_semaphore_capabilities"),
        offered("VK_KHR_surface"), offered("VK_KHR_xcb_surface_extra")};
    try {
        InstanceUtils::selectExtensions(wanted, available, "Required Vulkan instance extension not found: ");
        ADD_FAILURE() << "no throw";
    } catch (const ErrorValue& error) {
        EXPECT_EQ(error.code(), ResultCode::UNSUPORTED_DEVICE);
        EXPECT_EQ(error.message(), "Missing required extensions");
    }
    // One entry is expected although VK_KHR_portability_enumeration is absent as well: that one is
    // optional and must not be reported. The extension's name goes to the log, while the exception
    // carries a general message.
    const std::vector<UlvoVulkanLibTest::LogEntry> log = listener.take();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].level, LogLevel::Error);
    EXPECT_EQ(log[0].message, "[UlvoVulkanLib] Required Vulkan instance extension not found: VK_KHR_xcb_surface");
    setLogListener(nullptr);
}

TEST(ExtensionSelectionTest, OptionalExtensionsOnlyWhenOffered)
{
    const std::vector<ExtensionName> wanted = VulkanConfig::instanceExtensionsFor(false);
    // These are the five required names in a different order from the wanted list, so the match
    // cannot depend on position.
    std::vector<VkExtensionProperties> available
        = {offered("VK_KHR_surface"), offered("VK_KHR_xcb_surface"), offered("VK_KHR_external_memory_capabilities"),
            offered("VK_KHR_get_physical_device_properties2"), offered("VK_KHR_external_semaphore_capabilities")};
    std::vector<const char*> names = InstanceUtils::selectExtensions(wanted, available, "");
    // The optional extension is left out without an error when it is not offered, and joins the
    // result once it is.
    EXPECT_EQ(names.size(), 5u);
    available.push_back(offered("VK_KHR_portability_enumeration"));
    names = InstanceUtils::selectExtensions(wanted, available, "");
    // Fatal, since back() on an empty vector is undefined.
    ASSERT_EQ(names.size(), 6u);
    EXPECT_STREQ(names.back(), "VK_KHR_portability_enumeration");
}

} // namespace
