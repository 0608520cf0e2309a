#pragma once

#include "UlvoImageSdk/Core.h"

#include <cstddef>
#include <cstdint>

namespace UlvoImageSdk {

// Receives the library's log lines, from any library thread, concurrently.
// Levels: 1 error, 2 warning, 4 info, 8 debug (the library reports errors through Results
// and logs at 2, 4 and 8).
class ULVO_SDK_API ILogListener : public IObject {
public:
    virtual void log(int level, const char* message, const char* sourceFile, int line) = 0;
    virtual void flush() = 0;
    virtual ~ILogListener() = default;
};

// Starts the library once per process; the listener (may be empty) is kept until
// uninitialize(). The UUIDs name optional features (none exist; unknown ones fail) and the
// text is free-form information for the log. A second initialize() without uninitialize()
// fails. Elements, names, XML and reflection work without initialize().
ULVO_SDK_API Result initialize(const Types::UUID* features, std::size_t featureCount,
                               SharedPtr<ILogListener> listener, const char* information);
// Drops the listener; harmless when not initialised.
ULVO_SDK_API void uninitialize();
ULVO_SDK_API bool isInitialized() noexcept;

// "9.0.1"
ULVO_SDK_API const char* versionString() noexcept;

} // namespace UlvoImageSdk
