/*
 * Checks the library's configuration state, its error values and the tables that turn Vulkan codes
 * into text. The configuration and the log listener are global: init, setValidationEnabled and
 * setLogListener change them, and deinit clears them, so tests that touch them must put them back.
 * ConfigTest does that around each of its tests and collects log entries in a RecordingListener.
 * The table-driven tests compare exact strings, so a changed wording or spelling in the library
 * shows up here.
 */
#include "Config/VkCheck.h"
#include "Config/VulkanNames.h"
#include "UlvoVulkanLib/Config/ErrorValue.h"
#include "UlvoVulkanLib/Config/VulkanConfig.h"
#include "support/RecordingListener.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace UlvoVulkanLib;
using UlvoVulkanLibTest::LogEntry;
using UlvoVulkanLibTest::RecordingListener;

namespace {

class ConfigTest : public ::testing::Test {
protected:
    // The listener is registered by address and is a member of the fixture, so TearDown must
    // unregister it before the fixture is destroyed. deinit does this and also resets whatever
    // configuration a test has set.
    void SetUp() override { setLogListener(&mListener); }
    void TearDown() override { deinit(); }
    RecordingListener mListener;
};

TEST_F(ConfigTest, InitPacksTheVersionWithoutMasking)
{
    init("viewer", 1, 2, 3, &mListener);
    const VkApplicationInfo& info = config().applicationInfo;
    EXPECT_EQ(info.sType, VK_STRUCTURE_TYPE_APPLICATION_INFO);
    EXPECT_EQ(info.pNext, nullptr);
    EXPECT_STREQ(info.pApplicationName, "viewer");
    // Major sits at bit 22 and minor at bit 12: 1 * 4194304 + 2 * 4096 + 3 = 4202499. By the same
    // packing 0x2001 is 0.2.1 and 0x402000 is 1.2.0.
    EXPECT_EQ(info.applicationVersion, 4202499u);
    EXPECT_STREQ(info.pEngineName, "Ulvo Vulkan Library");
    EXPECT_EQ(info.engineVersion, 0x2001u);
    EXPECT_EQ(info.apiVersion, 0x402000u);
    EXPECT_TRUE(config().initialized);
    EXPECT_EQ(logListener(), &mListener);

    // Oversized parts carry into the field above instead of being cut off: minor 1024 shifted by
    // 12 is 1 << 22, and patch 4096 is 1 << 12, so 0.1024.4096 packs to the same number as 1.1.0.
    init("viewer", 0, 1024, 4096, &mListener);
    EXPECT_EQ(config().applicationInfo.applicationVersion, (1u << 22) | (1u << 12));
}

TEST_F(ConfigTest, DeinitSilencesAndClearsEverything)
{
    init("viewer", 1, 0, 0, &mListener);
    // One call switches on both flags, the plain validation flag and the one for validation
    // features.
    setValidationEnabled(true);
    EXPECT_TRUE(config().validationEnabled);
    EXPECT_TRUE(config().validationFeaturesEnabled);
    deinit();
    EXPECT_EQ(logListener(), nullptr);
    EXPECT_FALSE(config().initialized);
    EXPECT_FALSE(config().validationEnabled);
    EXPECT_FALSE(config().validationFeaturesEnabled);
    EXPECT_EQ(config().applicationInfo.pApplicationName, nullptr);
    EXPECT_EQ(config().applicationInfo.apiVersion, 0u);
}

// One Result and the exact text what() must build from it.
struct WhatCase {
    ResultCode code;
    const char* message;
    const char* file;
    int line;
    const char* text;
};

class ResultWhatTest : public ::testing::TestWithParam<WhatCase> { };

TEST_P(ResultWhatTest, BuildsItsText)
{
    const WhatCase& c = GetParam();
    const Result result(c.code, c.message, c.file, c.line);
    EXPECT_STREQ(result.what(), c.text);
    // The text must survive the conversion to ErrorValue and be reachable through std::exception,
    // since a handler may catch by that base alone.
    const ErrorValue error(result);
    EXPECT_STREQ(static_cast<const std::exception&>(error).what(), c.text);
}

INSTANTIATE_TEST_SUITE_P(Texts, ResultWhatTest,
    ::testing::Values(WhatCase{ResultCode::SUCCESS, "ignored", "a.cpp", 3, ""},
        WhatCase{
            ResultCode::UNKNOWN_ERROR, "VK_ERROR_DEVICE_LOST", "", 0, "Error UNKNOWN_ERROR: \"VK_ERROR_DEVICE_LOST\""},
        WhatCase{ResultCode::UNKNOWN_ERROR, "VK_ERROR_DEVICE_LOST", "vulkanlib/src/x.cpp", 0,
            "Error UNKNOWN_ERROR in file vulkanlib/src/x.cpp: \"VK_ERROR_DEVICE_LOST\""},
        WhatCase{ResultCode::INVALID_ARGUMENT, "bad", "x.cpp", 12, "Error INVALID_ARGUMENT in file x.cpp:12: \"bad\""},
        WhatCase{static_cast<ResultCode>(9), "m", "", 0, "Error UNKNOWN_ERROR_CODE: \"m\""}));

TEST(ResultTest, CodeNamesAndComparison)
{
    // The position in this array is the numeric value of the code, so reordering the enum or
    // inserting a code in its middle breaks the match.
    const char* names[] = {"SUCCESS", "NOT_INITILIZED", "COULD_NOT_CREATE_SURFACE", "COULD_NOT_CREATE_INSTANCE",
        "UNKNOWN_ERROR", "UNSUPORTED_DEVICE", "INVALID_ARGUMENT", "UNKNOWN_ERROR_CODE"};
    for (int code = 0; code < 8; ++code) {
        EXPECT_STREQ(Result(static_cast<ResultCode>(code), "", "", 0).codeName(), names[code]);
    }
    const Result a(ResultCode::UNKNOWN_ERROR, "m", "f", 1);
    Result b(ResultCode::UNKNOWN_ERROR, "m", "f", 1);
    b.what(); // the cached text takes no part in comparison
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    // Each of these differs from a in exactly one field: line, file, message, then code.
    EXPECT_NE(a, Result(ResultCode::UNKNOWN_ERROR, "m", "f", 2));
    EXPECT_NE(a, Result(ResultCode::UNKNOWN_ERROR, "m", "g", 1));
    EXPECT_NE(a, Result(ResultCode::UNKNOWN_ERROR, "n", "f", 1));
    EXPECT_NE(a, Result(ResultCode::INVALID_ARGUMENT, "m", "f", 1));
}

// The value is a wide integer so that one struct serves results, formats and color spaces; each
// test casts it to its own enum.
struct NameCase {
    std::int64_t value;
    const char* name;
};

TEST(VulkanNamesTest, ResultNamesAndUnhandled)
{
    // Values just past a run of known ones, such as 6 after VK_INCOMPLETE and -14 after
    // VK_ERROR_UNKNOWN, must reach the fallback text rather than a neighbour's name.
    const NameCase cases[] = {
        {0, "VK_SUCCESS"},
        {5, "VK_INCOMPLETE"},
        {7, "Unhandled VkResult"},
        {6, "Unhandled VkResult"},
        {-13, "VK_ERROR_UNKNOWN"},
        {-14, "Unhandled VkResult"},
        {VK_SUBOPTIMAL_KHR, "VK_SUBOPTIMAL_KHR"},
        {VK_PIPELINE_COMPILE_REQUIRED, "VK_PIPELINE_COMPILE_REQUIRED"},
        {VK_ERROR_OUT_OF_POOL_MEMORY, "VK_ERROR_OUT_OF_POOL_MEMORY"},
        {VK_ERROR_NOT_PERMITTED_KHR, "VK_ERROR_NOT_PERMITTED_KHR"},
        {VK_ERROR_COMPRESSION_EXHAUSTED_EXT, "VK_ERROR_COMPRESSION_EXHAUSTED_EXT"},
        {-1000023005, "VK_ERROR_VIDEO_STD_VERSION_NOT_SUPPORTED_KHR"},
        {VK_ERROR_OUT_OF_DATE_KHR, "VK_ERROR_OUT_OF_DATE_KHR"},
    };
    for (const NameCase& c : cases) {
        EXPECT_STREQ(vkResultToString(static_cast<VkResult>(c.value)), c.name) << c.value;
    }
}

TEST(VulkanNamesTest, FormatAndColorSpaceNames)
{
    // Both ends of the ranges matter: 184 is the last core format here and 185 falls through, and
    // likewise 1000054007 is named while 1000054008 is not.
    const NameCase formats[] = {
        {0, "VK_FORMAT_UNDEFINED"},
        {184, "VK_FORMAT_ASTC_12x12_SRGB_BLOCK"},
        {185, "Unhandled VkFormat"},
        {VK_FORMAT_R16G16B16A16_SFLOAT, "VK_FORMAT_R16G16B16A16_SFLOAT"},
        {1000054007, "VK_FORMAT_PVRTC2_4BPP_SRGB_BLOCK_IMG"},
        {1000054008, "Unhandled VkFormat"},
        {1000066000, "VK_FORMAT_ASTC_4x4_SFLOAT_BLOCK"},
        {1000156033, "VK_FORMAT_G16_B16_R16_3PLANE_444_UNORM"},
        {1000340001, "VK_FORMAT_A4B4G4R4_UNORM_PACK16"},
        {1000464000, "VK_FORMAT_R16G16_S10_5_NV"},
    };
    for (const NameCase& c : formats) {
        EXPECT_STREQ(vkFormatToString(static_cast<VkFormat>(c.value)), c.name) << c.value;
    }
    const NameCase spaces[] = {
        {0, "VK_COLOR_SPACE_SRGB_NONLINEAR_KHR"},
        {1000104001, "VK_COLOR_SPACE_DISPLAY_P3_NONLINEAR_EXT"},
        {1000104002, "VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT"},
        {1000104014, "VK_COLOR_SPACE_EXTENDED_SRGB_NONLINEAR_EXT"},
        {1000213000, "VK_COLOR_SPACE_DISPLAY_NATIVE_AMD"},
        {1, "Unhandled VkColorSpaceKHR"},
    };
    for (const NameCase& c : spaces) {
        EXPECT_STREQ(vkColorSpaceToString(static_cast<VkColorSpaceKHR>(c.value)), c.name) << c.value;
    }
}

// When logged is false, level and text are placeholders that the test does not read.
struct CallbackCase {
    VkDebugUtilsMessageSeverityFlagsEXT severity;
    VkDebugUtilsMessageTypeFlagsEXT types;
    bool logged;
    LogLevel level;
    const char* text;
};

// WithParamInterface adds the parameter without bringing a second Test base, so the listener set
// up by ConfigTest can be reused.
class DebugCallbackTest : public ConfigTest, public ::testing::WithParamInterface<CallbackCase> { };

TEST_P(DebugCallbackTest, TagsAndLevels)
{
    const CallbackCase& c = GetParam();
    VkDebugUtilsMessengerCallbackDataEXT data{};
    data.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CALLBACK_DATA_EXT;
    data.pMessage = "msg";
    // The cast is needed because a case may combine severity bits. VK_FALSE is required for each
    // message, since VK_TRUE would tell the validation layer to abort the Vulkan call that
    // triggered it.
    EXPECT_EQ(VulkanConfig::debugCallback(
                  static_cast<VkDebugUtilsMessageSeverityFlagBitsEXT>(c.severity), c.types, &data, nullptr),
        VK_FALSE);
    const std::vector<LogEntry> entries = mListener.take();
    if (!c.logged) {
        EXPECT_TRUE(entries.empty());
        return;
    }
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, c.level);
    EXPECT_EQ(entries[0].message, c.text);
    EXPECT_EQ(entries[0].file, "vulkanlib/src/UlvoVulkanLib/Config/VulkanConfig.cpp");
    // The line is only required to be set, so the callback can move within its file without
    // breaking the test.
    EXPECT_GT(entries[0].line, 0);
}

constexpr auto kError = VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
constexpr auto kWarning = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
constexpr auto kGeneral = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT;
constexpr auto kValidation = VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
constexpr auto kPerformance = VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;

// With several type bits a single tag is chosen: general and performance each win over validation.
// Without type bits the tag is absent but both spaces remain. Error wins over warning when both
// severities are set, and info and verbose messages are dropped.
INSTANTIATE_TEST_SUITE_P(Messages, DebugCallbackTest,
    ::testing::Values(
        CallbackCase{kError, kGeneral | kValidation, true, LogLevel::Error, "[UlvoVulkanLib] [General]  msg"},
        CallbackCase{
            kWarning, kPerformance | kValidation, true, LogLevel::Warning, "[UlvoVulkanLib] [Performance]  msg"},
        CallbackCase{kWarning, kValidation, true, LogLevel::Warning, "[UlvoVulkanLib] [Validation]  msg"},
        CallbackCase{kError | kWarning, 0, true, LogLevel::Error, "[UlvoVulkanLib]  msg"},
        CallbackCase{VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT, kGeneral, false, LogLevel::Info, ""},
        CallbackCase{VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT, kValidation, false, LogLevel::Info, ""}));

TEST(DebugCallbackSilentTest, WithoutListenerOnlyReturnsFalse)
{
    // There is no fixture here, so the test itself makes sure that no listener is registered.
    setLogListener(nullptr);
    VkDebugUtilsMessengerCallbackDataEXT data{};
    data.pMessage = "msg";
    EXPECT_EQ(
        VulkanConfig::debugCallback(VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT, kGeneral, &data, nullptr), VK_FALSE);
}

TEST(ConfigStructuresTest, MessengerAndValidationFeatures)
{
    const VkDebugUtilsMessengerCreateInfoEXT messenger = VulkanConfig::debugMessengerCreateInfo();
    EXPECT_EQ(messenger.pNext, nullptr);
    EXPECT_EQ(messenger.flags, 0u);
    // 0x1101 is error (0x1000), warning (0x100) and verbose (0x1); info (0x10) is not requested.
    // Verbose messages therefore reach the callback, which does not log them.
    EXPECT_EQ(messenger.messageSeverity, 0x1101u);
    EXPECT_EQ(messenger.messageType, unsigned(kGeneral | kValidation | kPerformance));
    EXPECT_EQ(messenger.pfnUserCallback, &VulkanConfig::debugCallback);
    EXPECT_EQ(messenger.pUserData, nullptr);

    const VkValidationFeaturesEXT features = VulkanConfig::validationFeatures();
    EXPECT_EQ(features.pNext, nullptr);
    // The structure is returned by value but holds a pointer to its feature list, so that list
    // must outlive the call for the read below to be valid.
    ASSERT_EQ(features.enabledValidationFeatureCount, 1u);
    EXPECT_EQ(features.pEnabledValidationFeatures[0], VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT);
    EXPECT_EQ(features.disabledValidationFeatureCount, 0u);
}

// Turns a list into plain strings for comparison and, on the way, checks that each stored length
// matches its name. A mismatch fails the calling test but does not stop it.
std::vector<std::string> names(const std::vector<ExtensionName>& list)
{
    std::vector<std::string> out;
    for (const ExtensionName& e : list) {
        EXPECT_EQ(e.length, std::string(e.name).size());
        out.emplace_back(e.name);
    }
    return out;
}

TEST(ExtensionListTest, InstanceListsWithAndWithoutValidation)
{
    const std::vector<std::string> six = {"VK_KHR_external_memory_capabilities",
        "VK_KHR_get_physical_device_properties2", "VK_KHR_external_semaphore_capabilities", "VK_KHR_surface",
        "VK_KHR_xcb_surface", "VK_KHR_portability_enumeration"};
    // Order is part of the expectation. Validation appends one name at the end and leaves the
    // first six untouched.
    EXPECT_EQ(names(VulkanConfig::instanceExtensionsFor(false)), six);
    std::vector<std::string> seven = six;
    seven.emplace_back("VK_EXT_debug_utils");
    EXPECT_EQ(names(VulkanConfig::instanceExtensionsFor(true)), seven);
}

TEST(ExtensionListTest, DeviceListHasNoMetalObjects)
{
    const std::vector<std::string> expected = {"VK_KHR_external_semaphore", "VK_KHR_get_memory_requirements2",
        "VK_KHR_swapchain", "VK_KHR_dedicated_allocation", "VK_KHR_portability_subset", "VK_EXT_external_memory_host",
        "VK_KHR_external_memory_fd"};
    EXPECT_EQ(names(VulkanConfig::requiredDeviceExtensions()), expected);
    std::vector<bool> offered;
    for (const ExtensionName& e : VulkanConfig::requiredDeviceExtensions()) {
        offered.push_back(e.whenOffered);
    }
    // The flags pair up with the names above by position: the first four extensions are required,
    // the last three are requested only if the device offers them.
    EXPECT_EQ(offered, (std::vector<bool>{false, false, false, false, true, true, true}));
}

TEST_F(ConfigTest, GuardLogsThenThrowsTheResultName)
{
    // vkCheck must stay exactly two lines below this one, because the caught error and the log
    // entry are both compared with its line number. Inserting a line in between breaks the test.
    const int line = __LINE__ + 2;
    try {
        vkCheck(VK_ERROR_DEVICE_LOST, ResultCode::UNSUPORTED_DEVICE);
        FAIL() << "no throw";
    } catch (const ErrorValue& error) {
        EXPECT_EQ(error.code(), ResultCode::UNSUPORTED_DEVICE);
        EXPECT_EQ(error.message(), "VK_ERROR_DEVICE_LOST");
        EXPECT_EQ(error.file(), "vulkanlib/tests/ConfigTest.cpp");
        EXPECT_EQ(error.line(), line);
    }
    // One failure gives one log entry, carrying the same line as the exception. The library prefix
    // appears in the log message but not in the error's own message.
    const std::vector<LogEntry> entries = mListener.take();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, LogLevel::Error);
    EXPECT_EQ(entries[0].message, "[UlvoVulkanLib] VK_ERROR_DEVICE_LOST");
    EXPECT_EQ(entries[0].line, line);
    // A success neither throws nor logs; the earlier take() has emptied the listener, so an entry
    // found here could only come from this call.
    EXPECT_NO_THROW(vkCheck(VK_SUCCESS));
    EXPECT_TRUE(mListener.take().empty());
}

} // namespace
