/*
 * Keeps one process-wide configuration and one log listener. Setting up, tearing down and reading
 * the configuration take the same lock, and readers get a copy. The listener is a separate atomic
 * pointer, so a logging thread can fetch it without that lock.
 */
#include "Managers/UlvoVulkanLibSeam.h"

#include <atomic>
#include <mutex>

namespace UlvoVulkanLib {

namespace {
std::mutex gLock; // guards gConfiguration
Configuration gConfiguration;
std::atomic<ILogListener*> gListener{nullptr};

constexpr std::uint32_t makeVersion(std::uint32_t major, std::uint32_t minor, std::uint32_t patch)
{
    // Nothing is masked, so minor must stay below 1024 and patch below 4096: 1, 2, 0 gives 4194304
    // + 8192 = 4202496.
    return major << 22 | minor << 12 | patch;
}
} // namespace

void init(const char* applicationName, int versionMajor, int versionMinor, int versionPatch, ILogListener* listener)
{
    std::lock_guard lock(gLock);
    gConfiguration.applicationName = applicationName != nullptr ? applicationName : "";
    gConfiguration.applicationVersion = makeVersion(static_cast<std::uint32_t>(versionMajor),
                                                    static_cast<std::uint32_t>(versionMinor),
                                                    static_cast<std::uint32_t>(versionPatch));
    gConfiguration.engineName = "Ulvo Vulkan Library";
    gConfiguration.engineVersion = 0x2001;
    gConfiguration.apiVersion = makeVersion(1, 2, 0);
    gConfiguration.initialised = true;
    // Only the pointer is kept: the listener must live until deinit or another init replaces it.
    gListener.store(listener);
}

void setValidationEnabled(bool enabled)
{
    std::lock_guard lock(gLock);
    gConfiguration.validationEnabled = enabled;
}

void deinit()
{
    // Withdrawn first, so later callers of logListener get null while the configuration is still
    // being reset.
    gListener.store(nullptr);
    std::lock_guard lock(gLock);
    gConfiguration = Configuration{};
}

Configuration configuration()
{
    std::lock_guard lock(gLock);
    return gConfiguration;
}

ILogListener* logListener() { return gListener.load(); }

} // namespace UlvoVulkanLib
