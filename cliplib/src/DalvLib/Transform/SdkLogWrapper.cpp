/*
 * Forwards SDK log messages to the library's log listener, which is looked up anew for each
 * message, so a listener set or removed later takes effect at once.
 */
#include "DalvLib/Transform/SdkLogWrapper.h"

#include "DalvLib/ILogListener.h"

namespace DalvLib::Sdk {

void SdkLogWrapper::release() { delete this; }

UlvoImageSdk::Types::UUID SdkLogWrapper::interfaceId() const
{
    // The id every plain SDK object answers.
    static const UlvoImageSdk::Types::UUID id("fffa5b46-3f06-4411-b4de-73e24992917a");
    return id;
}

void SdkLogWrapper::log(int level, const char* message, const char* sourceFile, int line)
{
    DalvLib::ILogListener* listener = DalvLib::getLogListener();
    // Level 1 and below are dropped, 2 and above go on.
    if (level < 2 || !listener) {
        return;
    }
    listener->log(static_cast<DalvLib::LogLevel>(level & 0xFF), message, sourceFile, line);
}

void SdkLogWrapper::flush() {}

SdkLogWrapper::~SdkLogWrapper() = default;

} // namespace DalvLib::Sdk
