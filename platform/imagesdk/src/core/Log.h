/*
 * Gives library code its logging macro, which asks hasLogListener() first and only then builds the
 * text and passes it to logMessage(). With no listener the stream expression is not evaluated, so
 * it must not have side effects the caller relies on.
 */
#pragma once

#include <sstream>
#include <string>

namespace UlvoImageSdk::detail {

// The macro puts the detail namespace in front of its level argument, so callers pass the bare
// enumerator name.
enum LogLevel : int { LogWarning = 2, LogInfo = 4, LogDebug = 8 };

bool hasLogListener() noexcept;
void logMessage(int level, const std::string& message, const char* sourceFile, int line);

} // namespace UlvoImageSdk::detail

// Formats only when a listener is set: ULVO_SDK_LOG(LogInfo, "n = " << n);
#define ULVO_SDK_LOG(level, streamExpr)                                                   \
    do {                                                                                  \
        if (::UlvoImageSdk::detail::hasLogListener()) {                                   \
            std::ostringstream ulvoSdkLogStream_;                                         \
            ulvoSdkLogStream_ << streamExpr;                                              \
            ::UlvoImageSdk::detail::logMessage(::UlvoImageSdk::detail::level,             \
                                               ulvoSdkLogStream_.str(), __FILE__, __LINE__); \
        }                                                                                 \
    } while (false)
