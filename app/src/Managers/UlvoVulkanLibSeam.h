#pragma once

#include <cstdint>
#include <string>

// Process-wide set-up of the Vulkan renderer library, as the composition root and the logger use it.
// The library itself is not part of the build yet; this keeps its configuration so start-up and
// shutdown run in their order, and gives way to the library's own header once it exists.
namespace UlvoVulkanLib {

class ILogListener {
public:
    virtual ~ILogListener() = default;
    // level: 1 error, 2 warning, 4 info, 8 debug; called from whichever thread logs.
    virtual void log(int level, const char* message, const char* sourceFile, int line) = 0;
};

struct Configuration {
    std::string applicationName;
    std::uint32_t applicationVersion = 0; // major << 22 | minor << 12 | patch
    std::string engineName;
    std::uint32_t engineVersion = 0;
    std::uint32_t apiVersion = 0;
    bool validationEnabled = false;
    bool initialised = false;
};

void init(const char* applicationName, int versionMajor, int versionMinor, int versionPatch, ILogListener* listener);
void setValidationEnabled(bool enabled);
void deinit();

Configuration configuration();
ILogListener* logListener();

} // namespace UlvoVulkanLib
