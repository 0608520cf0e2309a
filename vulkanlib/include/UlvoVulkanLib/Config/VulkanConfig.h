#pragma once

#include "UlvoVulkanLib/Config/ILogListener.h"

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Process-wide set-up of the Vulkan renderer library. init, setValidationEnabled and deinit are called from
// one thread while no renderer works; validation takes effect only when switched on before the first renderer.
namespace UlvoVulkanLib {

// An extension name; an entry marked whenOffered is enabled only when the implementation lists it.
struct ExtensionName {
    const char* name;
    std::size_t length;
    bool whenOffered;
};

struct VulkanConfig {
    VkApplicationInfo applicationInfo;
    bool initialized;
    bool validationEnabled;
    bool validationFeaturesEnabled;

    // Built once, on first use; the debug-utils entry is appended when validation is on at that moment.
    static const std::vector<ExtensionName>& requiredInstanceExtensions();
    static const std::vector<ExtensionName>& requiredDeviceExtensions();
    // The instance list as it would be built with the given validation switch.
    static std::vector<ExtensionName> instanceExtensionsFor(bool validation);

    static VkValidationFeaturesEXT validationFeatures();
    static VkDebugUtilsMessengerCreateInfoEXT debugMessengerCreateInfo();
    static VKAPI_ATTR VkBool32 VKAPI_CALL debugCallback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
        VkDebugUtilsMessageTypeFlagsEXT types, const VkDebugUtilsMessengerCallbackDataEXT* data, void* userData);
    static void reset();
};

inline constexpr const char* kValidationLayerName = "VK_LAYER_KHRONOS_validation";

// The application name is not copied: the caller keeps it alive. The listener is not owned.
void init(
    const char* applicationName, std::uint32_t major, std::uint32_t minor, std::uint32_t patch, ILogListener* listener);
void deinit();
void setValidationEnabled(bool enabled);
// At the process's end, once no renderer is left: destroys the process's instance, and with it the driver's
// own threads; none is made after it. False, and nothing done, while a renderer or a device still holds it.
bool endInstance();

VulkanConfig& config();
ILogListener* logListener();
void setLogListener(ILogListener* listener);

} // namespace UlvoVulkanLib
