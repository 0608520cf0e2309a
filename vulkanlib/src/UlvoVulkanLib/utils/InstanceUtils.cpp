/*
 * Creates the Vulkan instance on first use and shares it across the process. Access goes through
 * one Shared state under its mutex: sharedLocked builds the instance when there is none, and
 * acquire and release count its users. endSharedInstance succeeds only with no users left and is
 * final, because later requests then fail. createInstance needs an initialized configuration,
 * picks the extensions through selectExtensions and can also be called on its own, in which case
 * the caller owns the result.
 */
#include "utils/InstanceUtils.h"

#include "Config/VkCheck.h"
#include "Config/VulkanNames.h"
#include "utils/BufferUtils.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace UlvoVulkanLib::InstanceUtils {

namespace {

bool contains(const std::vector<const char*>& names, const char* name)
{
    return std::any_of(names.begin(), names.end(), [name](const char* n) { return std::strcmp(n, name) == 0; });
}

// Owns the process's instance and messenger; the messenger goes first.
class SharedInstance {
public:
    // If createInstance throws, no object exists and the destructor does not run, so
    // Shared::instance stays empty.
    SharedInstance()
        : mInstance(createInstance())
    {
    }
    ~SharedInstance()
    {
        if (mMessenger != VK_NULL_HANDLE) {
            // The extension's functions are looked up at run time, because the Vulkan loader need
            // not export them. The messenger is a child of the instance and must be gone before
            // vkDestroyInstance.
            auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
                vkGetInstanceProcAddr(mInstance, "vkDestroyDebugUtilsMessengerEXT"));
            if (destroy != nullptr) {
                destroy(mInstance, mMessenger, nullptr);
            }
        }
        vkDestroyInstance(mInstance, nullptr);
    }
    SharedInstance(const SharedInstance&) = delete;
    SharedInstance& operator=(const SharedInstance&) = delete;

    VkInstance instance() const { return mInstance; }

    // Creates the messenger on the first call and returns the same one afterwards. The result is
    // null when debug utils is not among the wanted extensions or its create function cannot be
    // found. If creation throws, mMessenger is still null and the next call tries again.
    VkDebugUtilsMessengerEXT messenger()
    {
        std::lock_guard lock(mMessengerMutex);
        const auto& wanted = VulkanConfig::requiredInstanceExtensions();
        const bool debugUtils = std::any_of(wanted.begin(), wanted.end(),
            [](const ExtensionName& e) { return std::strcmp(e.name, VK_EXT_DEBUG_UTILS_EXTENSION_NAME) == 0; });
        if (mMessenger == VK_NULL_HANDLE && debugUtils) {
            auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
                vkGetInstanceProcAddr(mInstance, "vkCreateDebugUtilsMessengerEXT"));
            if (create != nullptr) {
                const VkDebugUtilsMessengerCreateInfoEXT info = VulkanConfig::debugMessengerCreateInfo();
                vkCheck(create(mInstance, &info, nullptr, &mMessenger));
            }
        }
        return mMessenger;
    }

private:
    VkInstance mInstance;
    std::mutex mMessengerMutex; // guards mMessenger
    VkDebugUtilsMessengerEXT mMessenger = VK_NULL_HANDLE;
};

// The instance, its users and whether it was ended; a failed creation leaves it null, so the next use
// tries again. Destroyed at exit when the process ends that way.
struct Shared {
    std::mutex mutex; // guards every member
    std::unique_ptr<SharedInstance> instance;
    // Counts acquireSharedInstance calls not yet matched by a release; sharedInstance does not add
    // to it.
    int users = 0;
    // Set once and never cleared, which keeps a late caller from quietly creating a second
    // instance.
    bool ended = false;
};

Shared& shared()
{
    // A function-local static is initialised once even when several threads arrive together, and
    // is destroyed at normal exit.
    static Shared state;
    return state;
}

// The caller must hold state.mutex, and the returned reference should be used only while it does.
SharedInstance& sharedLocked(Shared& state)
{
    if (state.ended) {
        fail(ResultCode::COULD_NOT_CREATE_INSTANCE, "The Vulkan instance was ended.", false);
    }
    if (!state.instance) {
        state.instance = std::make_unique<SharedInstance>();
    }
    return *state.instance;
}

} // namespace

// Adds no user, so endSharedInstance may destroy the returned instance at any time; use
// acquireSharedInstance to keep it.
VkInstance sharedInstance()
{
    Shared& state = shared();
    const std::lock_guard lock(state.mutex);
    return sharedLocked(state).instance();
}

VkInstance acquireSharedInstance()
{
    Shared& state = shared();
    const std::lock_guard lock(state.mutex);
    const VkInstance instance = sharedLocked(state).instance();
    // Counted only after the instance was obtained, so a throw above leaves no user behind that
    // would block the end.
    ++state.users;
    return instance;
}

void releaseSharedInstance()
{
    Shared& state = shared();
    const std::lock_guard lock(state.mutex);
    // A release too many is ignored instead of taking the count below zero. Reaching zero does not
    // destroy the instance; that is left to endSharedInstance or process exit.
    if (state.users > 0) {
        --state.users;
    }
}

// False means users remain and nothing was changed. Repeated calls after success answer true
// again. Ending also works before the first use and then prevents any creation.
bool endSharedInstance()
{
    Shared& state = shared();
    const std::lock_guard lock(state.mutex);
    if (state.users > 0) {
        return false;
    }
    state.ended = true;
    state.instance.reset();
    return true;
}

VkDebugUtilsMessengerEXT sharedDebugMessenger()
{
    Shared& state = shared();
    const std::lock_guard lock(state.mutex);
    return sharedLocked(state).messenger();
}

bool hasExtension(std::span<const VkExtensionProperties> available, const ExtensionName& extension)
{
    return std::any_of(available.begin(), available.end(), [&extension](const VkExtensionProperties& p) {
        // Comparing the lengths first rules out prefixes: VK_KHR_swapchain has 16 characters, so
        // it does not match VK_KHR_swapchain_mutable_format. extension.length must therefore
        // exclude the terminator.
        const std::size_t length = strnlen(p.extensionName, VK_MAX_EXTENSION_NAME_SIZE);
        return length == extension.length && std::memcmp(p.extensionName, extension.name, length) == 0;
    });
}

// Keeps the order of wanted and throws at the first required extension that is not offered. The
// returned pointers are those held by wanted, so that text must outlive the result; available may
// go.
std::vector<const char*> selectExtensions(
    std::span<const ExtensionName> wanted, std::span<const VkExtensionProperties> available, const char* missingText)
{
    std::vector<const char*> names;
    for (const ExtensionName& extension : wanted) {
        if (hasExtension(available, extension)) {
            names.push_back(extension.name);
        } else if (!extension.whenOffered) {
            fail(ResultCode::UNSUPORTED_DEVICE, "Missing required extensions", true,
                std::string(missingText) + extension.name);
        }
    }
    return names;
}

VkInstance createInstance()
{
    VulkanConfig& cfg = config();
    if (!cfg.initialized) {
        fail(ResultCode::NOT_INITILIZED, "UlvoVulkanLib has to be initialized.", false);
    }
    const char* layers[] = {kValidationLayerName};
    if (cfg.validationEnabled) {
        // This call only adds a warning to the log. The layer is requested below either way, and
        // vkCreateInstance reports an error if it is absent.
        BufferUtils::checkValidationLayerSupport(layers);
    }
    const auto& wanted = VulkanConfig::requiredInstanceExtensions();

    std::uint32_t count = 0;
    vkCheck(vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr), ResultCode::UNSUPORTED_DEVICE);
    std::vector<VkExtensionProperties> available(count);
    vkCheck(vkEnumerateInstanceExtensionProperties(nullptr, &count, available.data()), ResultCode::UNSUPORTED_DEVICE);
    available.resize(count);

    const std::vector<const char*> enabled
        = selectExtensions(wanted, available, "Required Vulkan instance extension not found: ");

    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    // The loader hides drivers that implement only the portability subset unless this flag is set,
    // and the flag is valid only with the extension enabled.
    if (contains(enabled, VK_KHR_PORTABILITY_ENUMERATION_EXTENSION_NAME)) {
        info.flags = VK_INSTANCE_CREATE_ENUMERATE_PORTABILITY_BIT_KHR;
    }
    info.pApplicationInfo = &cfg.applicationInfo;
    info.enabledLayerCount = cfg.validationEnabled ? 1 : 0;
    info.ppEnabledLayerNames = cfg.validationEnabled ? layers : nullptr;
    info.enabledExtensionCount = static_cast<std::uint32_t>(enabled.size());
    info.ppEnabledExtensionNames = enabled.data();

    // The messenger create info is valid in the chain only with debug utils enabled.
    VkDebugUtilsMessengerCreateInfoEXT messenger = VulkanConfig::debugMessengerCreateInfo();
    VkValidationFeaturesEXT features = VulkanConfig::validationFeatures();
    // The chain is built from its end. With both options on it runs info, features, messenger;
    // with one on, just that struct; with none, pNext is null. The structs are locals and need to
    // live only until vkCreateInstance returns. A chained messenger reports on the creation and
    // destruction of the instance itself, which one created later cannot cover.
    const void* tail = contains(enabled, VK_EXT_DEBUG_UTILS_EXTENSION_NAME) ? &messenger : nullptr;
    if (cfg.validationFeaturesEnabled) {
        features.pNext = tail;
        tail = &features;
    }
    info.pNext = tail;

    VkInstance instance = VK_NULL_HANDLE;
    const VkResult result = vkCreateInstance(&info, nullptr, &instance);
    if (result != VK_SUCCESS) {
        logLine(LogLevel::Warning, std::string("Error creating Vulkan instance: ") + vkResultToString(result));
        if (instance == VK_NULL_HANDLE) {
            fail(ResultCode::COULD_NOT_CREATE_INSTANCE, "Error creating Vulkan instance.", false);
        }
        return instance;
    }
    logLine(LogLevel::Info, "Created Vulkan instance.");
    return instance;
}

} // namespace UlvoVulkanLib::InstanceUtils
