#pragma once

#include <cstdint>
#include <sstream>

namespace DalvLib {

enum class LogLevel : int {
    Error = 1,
    Warning = 2,
    Info = 4,
    Debug = 8,
};

// Receives the clip library's log messages. Called from any library thread, concurrently;
// must outlive its registration.
class ILogListener {
public:
    virtual void log(LogLevel level, const char* message, const char* sourceFile, std::int32_t line) = 0;
    virtual ~ILogListener();
};

// The process-wide listener; null drops every message. Atomic: safe to read from any thread.
void setLogListener(ILogListener* listener) noexcept;
void resetLogListener() noexcept;
ILogListener* getLogListener() noexcept;

} // namespace DalvLib

// Logs "[DalvLib] <message>" to the listener; the message is built only when one is set:
//   DALV_LOG(Warning, "frame " << n << " is short");
#define DALV_LOG(level, streamExpr)                                                              \
    do {                                                                                         \
        if (::DalvLib::ILogListener* dalvLogListener_ = ::DalvLib::getLogListener()) {           \
            std::ostringstream dalvLogStream_;                                                   \
            dalvLogStream_ << "[DalvLib] " << streamExpr;                                        \
            dalvLogListener_->log(::DalvLib::LogLevel::level, dalvLogStream_.str().c_str(), __FILE__, \
                                  __LINE__);                                                     \
        }                                                                                        \
    } while (false)
