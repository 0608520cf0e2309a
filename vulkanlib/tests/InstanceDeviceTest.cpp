/*
 * Checks Vulkan instance and device setup against a real lavapipe driver: which extensions are
 * required and enabled, what creation does before init and without the validation layer, which
 * device is picked, and when the instance can end. Most tests lean on one process-wide shared
 * instance, read directly or through a VulkanContext, so a test that changes global state (init,
 * the environment) puts it back before finishing. The last test ends that instance for good and
 * therefore runs in a child process. Failures are judged both by the ErrorValue thrown and by the
 * entries the log listener collected.
 */
#include "UlvoVulkanLib/Config/ErrorValue.h"
#include "UlvoVulkanLib/Config/VulkanConfig.h"
#include "support/LavapipeTest.h"
#include "utils/BufferUtils.h"
#include "utils/DeviceUtils.h"
#include "utils/InstanceUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace UlvoVulkanLib;
using UlvoVulkanLibTest::LavapipeTest;
using UlvoVulkanLibTest::LogEntry;

namespace {

class InstanceDeviceTest : public LavapipeTest { };

TEST_F(InstanceDeviceTest, ValidationOnFirstGivesSevenExtensionsEndingInDebugUtils)
{
    const auto& list = VulkanConfig::requiredInstanceExtensions();
    ASSERT_EQ(list.size(), 7u);
    EXPECT_STREQ(list.back().name, "VK_EXT_debug_utils");
    EXPECT_NE(InstanceUtils::sharedDebugMessenger(), VK_NULL_HANDLE);
    // Two calls must return the same handle: the instance is made once and then shared, not
    // created per call.
    EXPECT_EQ(InstanceUtils::sharedInstance(), InstanceUtils::sharedInstance());
}

TEST_F(InstanceDeviceTest, WithoutValidationLavapipeOffersAllSix)
{
    std::uint32_t count = 0;
    // The usual two-step Vulkan query: with a null array the call only writes the count, then the
    // second call fills a vector of exactly that size.
    ASSERT_EQ(vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr), VK_SUCCESS);
    std::vector<VkExtensionProperties> available(count);
    ASSERT_EQ(vkEnumerateInstanceExtensionProperties(nullptr, &count, available.data()), VK_SUCCESS);
    const std::vector<const char*> enabled
        = InstanceUtils::selectExtensions(VulkanConfig::instanceExtensionsFor(false), available, "");
    EXPECT_EQ(enabled.size(), 6u);
}

TEST_F(InstanceDeviceTest, CreationNeedsInitButTheSharedInstanceStays)
{
    const VkInstance shared = InstanceUtils::sharedInstance();
    // The listener is fetched before deinit because the same one has to be handed back to init
    // further down.
    ILogListener* listener = logListener();
    deinit();
    try {
        InstanceUtils::createInstance();
        ADD_FAILURE() << "no throw";
    } catch (const ErrorValue& error) {
        EXPECT_EQ(error.code(), ResultCode::NOT_INITILIZED);
        EXPECT_EQ(error.message(), "UlvoVulkanLib has to be initialized.");
    }
    // A context built while the library is not initialized still gets the earlier handle; deinit
    // neither ends nor replaces the shared instance.
    EXPECT_EQ(VulkanContext().instance, shared);
    setValidationEnabled(true);
    init("UlvoVulkanLibTests", 1, 2, 3, listener);
    const VkInstance second = InstanceUtils::createInstance();
    EXPECT_NE(second, VK_NULL_HANDLE);
    EXPECT_TRUE(UlvoVulkanLibTest::listener().contains(LogLevel::Info, "[UlvoVulkanLib] Created Vulkan instance."));
    // createInstance hands out a separate instance that the shared one knows nothing of, so the
    // test owns it and destroys it here.
    vkDestroyInstance(second, nullptr);
}

TEST_F(InstanceDeviceTest, WithoutTheValidationLayerCreationFails)
{
    // An empty layer path hides the installed layers from the loader.
    const char* tmp = std::getenv("TEST_TMPDIR");
    const std::filesystem::path empty = std::filesystem::path(tmp != nullptr ? tmp : "/tmp") / "no-vulkan-layers";
    std::filesystem::create_directories(empty);
    // The last argument 1 overwrites a value already in the environment; with 0 an existing path
    // would win and the layer could still be found.
    setenv("VK_LAYER_PATH", empty.c_str(), 1);
    try {
        const VkInstance instance = InstanceUtils::createInstance();
        vkDestroyInstance(instance, nullptr);
        ADD_FAILURE() << "no throw";
    } catch (const ErrorValue& error) {
        EXPECT_EQ(error.code(), ResultCode::COULD_NOT_CREATE_INSTANCE);
        EXPECT_EQ(error.message(), "Error creating Vulkan instance.");
    }
    // The environment belongs to the whole process, so the variable is removed before any later
    // test creates an instance.
    unsetenv("VK_LAYER_PATH");
    // The loader reports the missing layer through the chained messenger as well.
    std::vector<std::string> ours;
    for (const LogEntry& entry : takeLog()) {
        // A find result of 0 means the path starts with this prefix, which keeps the library's own
        // entries and drops those passed on from the loader.
        if (entry.file.find("vulkanlib/src/UlvoVulkanLib/utils/") == 0) {
            EXPECT_EQ(entry.level, LogLevel::Warning);
            ours.push_back(entry.message);
        }
    }
    // Comparing whole vectors fixes the order too: first the missing layer, then the failed
    // creation, and no third entry from the library.
    EXPECT_EQ(ours,
        (std::vector<std::string>{"[UlvoVulkanLib] Couldn't find Validation Layer VK_LAYER_KHRONOS_validation",
            "[UlvoVulkanLib] Error creating Vulkan instance: VK_ERROR_LAYER_NOT_PRESENT"}));
}

TEST_F(InstanceDeviceTest, AMissingLayerIsNamedInAWarning)
{
    const char* present[] = {kValidationLayerName};
    EXPECT_TRUE(BufferUtils::checkValidationLayerSupport(present));
    // An empty list asks for nothing, so it counts as supported.
    EXPECT_TRUE(BufferUtils::checkValidationLayerSupport({}));
    const char* missing[] = {kValidationLayerName, "VK_LAYER_ULVO_absent", "VK_LAYER_ULVO_other"};
    EXPECT_FALSE(BufferUtils::checkValidationLayerSupport(missing));
    const std::vector<LogEntry> log = takeLog();
    // Two of the three names are absent, but the check stops at the first, so only one warning is
    // expected.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].level, LogLevel::Warning);
    EXPECT_EQ(log[0].message, "[UlvoVulkanLib] Couldn't find Validation Layer VK_LAYER_ULVO_absent");
}

TEST_F(InstanceDeviceTest, ChoosesLavapipeWithoutASurfaceAndLogsIt)
{
    VulkanContext context;
    const PhysicalDeviceInfo chosen = DeviceUtils::pickPhysicalDevice(context.instance, VK_NULL_HANDLE);
    ASSERT_NE(chosen.device, VK_NULL_HANDLE);
    EXPECT_NE(std::string(chosen.properties.deviceName).find("llvmpipe"), std::string::npos);
    EXPECT_GE(DeviceUtils::rateDevice(chosen.device), 1);
    const std::uint32_t driver = chosen.properties.driverVersion;
    // The version is unpacked as 10 bits major, 10 bits minor and 12 bits patch. For example
    // 96477185 gives 96477185 >> 22 = 23, then 23554 & 0x3FF = 2, and the low 12 bits 1, printed
    // as "23.2.1".
    const std::string expected = std::string("[UlvoVulkanLib] Selected device ") + chosen.properties.deviceName
        + " Driver version " + std::to_string(driver >> 22) + "." + std::to_string((driver >> 12) & 0x3FF) + "."
        + std::to_string(driver & 0xFFF);
    EXPECT_TRUE(UlvoVulkanLibTest::listener().contains(LogLevel::Info, expected)) << expected;
}

TEST_F(InstanceDeviceTest, LogicalDeviceWithQueuesAndAReplaceableHolder)
{
    auto context = makeDeviceContext();
    ASSERT_NE(context->deviceHandle(), VK_NULL_HANDLE);
    EXPECT_NE(context->graphicsQueue, VK_NULL_HANDLE);
    // No surface was given, so there is nothing to present to and the graphics queue and its
    // family stand in for the present ones.
    EXPECT_EQ(context->presentQueue, context->graphicsQueue);
    EXPECT_EQ(context->graphicsFamily, context->presentFamily);
    // This copy shares ownership with the context. Replacing the context's device drops the other
    // share, so the count falls to 1 while the first handle stays alive.
    const DeviceHolder first = context->device;
    DeviceUtils::createLogicalDevice(*context, VK_NULL_HANDLE);
    EXPECT_NE(context->device, first);
    EXPECT_EQ(first.use_count(), 1); // only this test holds the first device now
    EXPECT_NE(*first, VK_NULL_HANDLE);
}

TEST_F(InstanceDeviceTest, EnabledDeviceExtensionsAreTheOfferedOnes)
{
    VulkanContext context;
    const PhysicalDeviceInfo chosen = DeviceUtils::pickPhysicalDevice(context.instance, VK_NULL_HANDLE);
    EXPECT_TRUE(DeviceUtils::checkDeviceExtensionSupport(chosen.device));
    const std::vector<const char*> enabled = DeviceUtils::enabledDeviceExtensions(chosen.device);
    // Copied into strings so that std::count compares the text; on const char* it would compare
    // pointers.
    std::vector<std::string> names(enabled.begin(), enabled.end());
    EXPECT_EQ(names.front(), "VK_KHR_external_semaphore");
    EXPECT_EQ(std::count(names.begin(), names.end(), "VK_KHR_swapchain"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "VK_EXT_metal_objects"), 0);
}

// The driver's own threads of this process: lavapipe's rasterizers and Mesa's shader cache writer.
int driverThreads()
{
    int count = 0;
    // Linux lists one directory per thread of the process here, and each one's comm file holds the
    // thread's name.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        // The whole || expression is the condition of the ?:. rfind with position 0 can match only
        // at the start, so it tests for a prefix, while "disk$" may stand anywhere in the name.
        count += name.rfind("llvmpipe", 0) == 0 || name.find("disk$") != std::string::npos ? 1 : 0;
    }
    return count;
}

// Held by a renderer's context or a device, the instance is not ended; once nothing holds it, ending it
// ends the driver's threads, and none is made again. In a process of its own: the others share the instance.
TEST_F(InstanceDeviceTest, TheInstanceEndsWithTheDriversThreadsOnceNothingHoldsIt)
{
    // In this style the child starts the test binary anew and runs only this test, instead of
    // carrying on from a fork of a process that already has driver threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The context is reset first and the device goes when the inner scope closes, so endInstance
    // is refused once for each remaining holder before it succeeds. The parent needs both exit
    // code 0 and "ENDED" on stderr.
    EXPECT_EXIT(
        {
            const auto check = [](bool ok, const char* what) {
                // A failed EXPECT inside the child would not reach the parent, so a failure is
                // printed and turned into exit code 1. _Exit leaves without running destructors or
                // exit handlers.
                if (!ok) {
                    std::fprintf(stderr, "FAILED: %s\n", what);
                    std::_Exit(1);
                }
            };
            {
                std::unique_ptr<VulkanContext> context = makeDeviceContext();
                DeviceHolder device = context->device;
                check(driverThreads() > 0, "the driver has threads");
                check(!endInstance(), "a context and a device hold it");
                context.reset();
                check(!endInstance(), "a device holds it");
            }
            check(endInstance(), "nothing holds it");
            check(driverThreads() == 0, "the driver's threads ended");
            bool refused = false;
            try {
                // Must throw: once ended, the instance is not made again on demand. No exception,
                // or one with another code, leaves refused false.
                VulkanContext again;
            } catch (const ErrorValue& error) {
                refused = error.code() == ResultCode::COULD_NOT_CREATE_INSTANCE;
            }
            check(refused, "no instance after the end");
            std::fputs("ENDED\n", stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "ENDED");
}

} // namespace
