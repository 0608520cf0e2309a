#pragma once

#include "UlvoVulkanLib/Config/ErrorValue.h"
#include "UlvoVulkanLib/Config/ILogListener.h"

#include <vulkan/vulkan.h>

#include <source_location>
#include <string>
#include <string_view>

namespace UlvoVulkanLib {

// The repository-relative part of a compiler-given source path ("vulkanlib/src/...").
constexpr const char* sourcePath(const char* path)
{
    const std::string_view full(path);
    const std::size_t at = full.rfind("vulkanlib/");
    return at == std::string_view::npos ? path : path + at;
}

// Sends "[UlvoVulkanLib] " + text to the listener, when one is set.
void logLine(LogLevel level, std::string_view text, std::source_location where = std::source_location::current());

// Logs text at level 1 (when logged is true), then throws ErrorValue(code, message) naming the place.
[[noreturn]] void fail(ResultCode code, std::string_view message, bool logged, std::string_view logText = {},
                       std::source_location where = std::source_location::current());

// The guard of every Vulkan call that returns a VkResult: anything but VK_SUCCESS is logged at level 1
// with the result's name and thrown with that name as message.
void vkCheck(VkResult result, ResultCode code = ResultCode::UNKNOWN_ERROR,
             std::source_location where = std::source_location::current());

} // namespace UlvoVulkanLib
