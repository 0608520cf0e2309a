#include "Core/VulkanLogger.h"

namespace DalvQt {

VulkanLogger& VulkanLogger::instance()
{
    static VulkanLogger listener;
    return listener;
}

VulkanLogger::~VulkanLogger() = default;

void VulkanLogger::log(UlvoVulkanLib::LogLevel level, const char* message, const char*, int)
{
    mTarget.write(static_cast<int>(level), message);
}

} // namespace DalvQt
