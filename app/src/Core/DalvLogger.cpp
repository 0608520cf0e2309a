/*
 * Hands each clip library message to the listener target, dropping the source file and line
 * number.
 */
#include "Core/DalvLogger.h"

namespace DalvQt {

DalvLogger& DalvLogger::instance()
{
    static DalvLogger listener;
    return listener;
}

DalvLogger::~DalvLogger() = default;

void DalvLogger::log(DalvLib::LogLevel level, const char* message, const char*, std::int32_t)
{
    mTarget.write(static_cast<int>(level), message);
}

} // namespace DalvQt
