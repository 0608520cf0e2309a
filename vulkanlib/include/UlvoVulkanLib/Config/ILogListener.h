#pragma once

namespace UlvoVulkanLib {

// Severity of a library log line; the library emits Error, Warning and Info.
enum class LogLevel : int { Error = 1, Warning = 2, Info = 4, Debug = 8 };

// Receives every log line of the library. Implemented by the application, not owned by the library.
// Called on the thread that runs library code, and for validation messages on the Vulkan implementation's
// thread. The message is valid during the call only; file and line name the reporting statement.
class ILogListener {
public:
    virtual ~ILogListener() = default;
    virtual void log(LogLevel level, const char* message, const char* file, int line) = 0;
};

} // namespace UlvoVulkanLib
