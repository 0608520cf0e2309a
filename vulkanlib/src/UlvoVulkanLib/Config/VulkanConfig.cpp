/*
 * Keeps the library's process-wide settings and derives from them what instance and device
 * creation need: extension lists, validation features and the debug messenger's description. init
 * fills the application info and sets the listener, while validation is switched separately by
 * setValidationEnabled. Validation messages come back through debugCallback, which filters them
 * and passes them to logLine and so to the current listener.
 */
#include "UlvoVulkanLib/Config/VulkanConfig.h"

#include "Config/VkCheck.h"
#include "utils/InstanceUtils.h"

#include <atomic>
#include <cstring>
#include <string>

namespace UlvoVulkanLib {

namespace {

VulkanConfig gConfig; // zero-initialised static storage
std::atomic<ILogListener*> gListener{nullptr}; // read by the validation callback on the implementation's threads

// Major starts at bit 22, minor at bit 12 and patch at bit 0, so 0.2.1 becomes 2 * 4096 + 1 =
// 8193. Nothing is masked: a minor above 1023 or a patch above 4095 spills into the next field.
constexpr std::uint32_t packVersion(std::uint32_t major, std::uint32_t minor, std::uint32_t patch)
{
    return (major << 22) | (minor << 12) | patch;
}

ExtensionName entry(const char* name, bool whenOffered = false)
{
    return {name, std::strlen(name), whenOffered};
}

} // namespace

std::vector<ExtensionName> VulkanConfig::instanceExtensionsFor(bool validation)
{
    std::vector<ExtensionName> list = {
        entry(VK_KHR_EXTERNAL_MEMORY_CAPABILITIES_EXTENSION_NAME),
        entry(VK_KHR_GET_PHYSICAL_DEVICE_PROPERTIES_2_EXTENSION_NAME),
        entry(VK_KHR_EXTERNAL_SEMAPHORE_CAPABILITIES_EXTENSION_NAME),
        entry(VK_KHR_SURFACE_EXTENSION_NAME),
        entry("VK_KHR_xcb_surface"),
        entry(VK_KHR_PORTABILITY_ENUMERATION_EXTENSION_NAME, true),
    };
    if (validation) {
        list.push_back(entry(VK_EXT_DEBUG_UTILS_EXTENSION_NAME));
    }
    return list;
}

// The list is fixed by the first call, with the validation setting of that moment. Call
// setValidationEnabled before it: neither a later change nor deinit rebuilds the list, while
// instanceExtensionsFor builds a new one each time.
const std::vector<ExtensionName>& VulkanConfig::requiredInstanceExtensions()
{
    static const std::vector<ExtensionName> list = instanceExtensionsFor(gConfig.validationEnabled);
    return list;
}

const std::vector<ExtensionName>& VulkanConfig::requiredDeviceExtensions()
{
    static const std::vector<ExtensionName> list = {
        entry(VK_KHR_EXTERNAL_SEMAPHORE_EXTENSION_NAME),
        entry(VK_KHR_GET_MEMORY_REQUIREMENTS_2_EXTENSION_NAME),
        entry(VK_KHR_SWAPCHAIN_EXTENSION_NAME),
        entry(VK_KHR_DEDICATED_ALLOCATION_EXTENSION_NAME),
        entry("VK_KHR_portability_subset", true),
        entry(VK_EXT_EXTERNAL_MEMORY_HOST_EXTENSION_NAME, true),
        entry(VK_KHR_EXTERNAL_MEMORY_FD_EXTENSION_NAME, true),
    };
    return list;
}

VkValidationFeaturesEXT VulkanConfig::validationFeatures()
{
    // Static because the returned struct only points at this array; a local one would be gone once
    // the function returns.
    static constexpr VkValidationFeatureEnableEXT kEnabled[]
        = {VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT};
    VkValidationFeaturesEXT features{};
    features.sType = VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT;
    features.enabledValidationFeatureCount = 1;
    features.pEnabledValidationFeatures = kEnabled;
    return features;
}

VkDebugUtilsMessengerCreateInfoEXT VulkanConfig::debugMessengerCreateInfo()
{
    VkDebugUtilsMessengerCreateInfoEXT info{};
    info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    info.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT
        | VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT
        | VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    info.pfnUserCallback = &VulkanConfig::debugCallback;
    return info;
}

// A message with several type bits gets one tag, tested in the order general, performance,
// validation. Errors and warnings are logged; lower severities, including the verbose ones the
// messenger asks for, are dropped. VK_FALSE tells the layer not to abort the Vulkan call that
// caused the message.
VkBool32 VulkanConfig::debugCallback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
    VkDebugUtilsMessageTypeFlagsEXT types, const VkDebugUtilsMessengerCallbackDataEXT* data, void*)
{
    const char* tag = "";
    if ((types & VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT) != 0) {
        tag = "[General] ";
    } else if ((types & VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT) != 0) {
        tag = "[Performance] ";
    } else if ((types & VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT) != 0) {
        tag = "[Validation] ";
    }
    LogLevel level;
    if ((severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) != 0) {
        level = LogLevel::Error;
    } else if ((severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) != 0) {
        level = LogLevel::Warning;
    } else {
        return VK_FALSE;
    }
    const char* message = data != nullptr && data->pMessage != nullptr ? data->pMessage : "";
    logLine(level, std::string(tag) + " " + message);
    return VK_FALSE;
}

void VulkanConfig::reset()
{
    gConfig.applicationInfo = VkApplicationInfo{};
    gConfig.initialized = false;
    gConfig.validationEnabled = false;
    gConfig.validationFeaturesEnabled = false;
}

// Keeps the applicationName pointer, not a copy, so the string must outlive its use in gConfig.
// The validation flags are left as they are, so they may be set before or after this call.
void init(
    const char* applicationName, std::uint32_t major, std::uint32_t minor, std::uint32_t patch, ILogListener* listener)
{
    VkApplicationInfo& info = gConfig.applicationInfo;
    info.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    info.pNext = nullptr;
    info.pApplicationName = applicationName;
    info.applicationVersion = packVersion(major, minor, patch);
    info.pEngineName = "Ulvo Vulkan Library";
    info.engineVersion = packVersion(0, 2, 1);
    info.apiVersion = VK_API_VERSION_1_2;
    gListener.store(listener);
    gConfig.initialized = true;
}

// Clears the listener first, so later log lines go nowhere, then the settings and validation
// flags. The shared instance is not ended here; that is endInstance's part.
void deinit()
{
    gListener.store(nullptr);
    VulkanConfig::reset();
}

bool endInstance() { return InstanceUtils::endSharedInstance(); }

void setValidationEnabled(bool enabled)
{
    gConfig.validationEnabled = enabled;
    gConfig.validationFeaturesEnabled = enabled;
}

VulkanConfig& config()
{
    return gConfig;
}

ILogListener* logListener()
{
    return gListener.load();
}

void setLogListener(ILogListener* listener)
{
    gListener.store(listener);
}

} // namespace UlvoVulkanLib
