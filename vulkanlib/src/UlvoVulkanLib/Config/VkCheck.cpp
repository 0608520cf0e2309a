/*
 * Funnels failures into one path: vkCheck names the result and calls fail, which logs through
 * logLine and then throws ErrorValue.
 */
#include "Config/VkCheck.h"

#include "Config/VulkanNames.h"
#include "UlvoVulkanLib/Config/VulkanConfig.h"

namespace UlvoVulkanLib {

namespace {
constexpr std::string_view kPrefix = "[UlvoVulkanLib] ";
}

void logLine(LogLevel level, std::string_view text, SourcePlace where)
{
    ILogListener* listener = logListener();
    if (listener == nullptr) {
        return;
    }
    std::string line;
    line.reserve(kPrefix.size() + text.size());
    // The view need not end in a null character, so the listener gets a terminated copy that lives
    // only until log returns.
    line.append(kPrefix).append(text);
    listener->log(level, line.c_str(), sourcePath(where.file), where.line);
}

void fail(ResultCode code, std::string_view message, bool logged, std::string_view logText, SourcePlace where)
{
    if (logged) {
        logLine(LogLevel::Error, logText.empty() ? message : logText, where);
    }
    throw ErrorValue(code, std::string(message), sourcePath(where.file), where.line);
}

void vkCheck(VkResult result, ResultCode code, SourcePlace where)
{
    // Positive status codes such as VK_SUBOPTIMAL_KHR throw as well, so calls that may return them
    // need their own handling.
    if (result == VK_SUCCESS) {
        return;
    }
    fail(code, vkResultToString(result), true, {}, where);
}

} // namespace UlvoVulkanLib
