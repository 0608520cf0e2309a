#pragma once

#include "UlvoVulkanLib/Config/ErrorValue.h"
#include "UlvoVulkanLib/Config/ILogListener.h"

#include <vulkan/vulkan.h>

#include <string>
#include <string_view>

namespace UlvoVulkanLib {

// The place of a call, taken where a default argument is evaluated: at the caller.
struct SourcePlace {
    const char* file;
    int line;
    static constexpr SourcePlace current(const char* file = __builtin_FILE(), int line = __builtin_LINE())
    {
        return {file, line};
    }
};

// The repository-relative part of a compiler-given source path ("vulkanlib/src/...").
constexpr const char* sourcePath(const char* path)
{
    const std::string_view full(path);
    const std::size_t at = full.rfind("vulkanlib/");
    return at == std::string_view::npos ? path : path + at;
}

// Sends "[UlvoVulkanLib] " + text to the listener, when one is set.
void logLine(LogLevel level, std::string_view text, SourcePlace where = SourcePlace::current());

// Logs text at level 1 (when logged is true), then throws ErrorValue(code, message) naming the place.
[[noreturn]] void fail(ResultCode code, std::string_view message, bool logged, std::string_view logText = {},
    SourcePlace where = SourcePlace::current());

// The guard of every Vulkan call that returns a VkResult: anything but VK_SUCCESS is logged at level 1
// with the result's name and thrown with that name as message.
void vkCheck(VkResult result, ResultCode code = ResultCode::UNKNOWN_ERROR, SourcePlace where = SourcePlace::current());

} // namespace UlvoVulkanLib
