#include "Core/VulkanLogger.h"

namespace DalvQt {

VulkanLogger& VulkanLogger::instance()
{
    static VulkanLogger listener;
    return listener;
}

VulkanLogger::~VulkanLogger() = default;

void VulkanLogger::log(int level, const char* message, const char*, int) { mTarget.write(level, message); }

} // namespace DalvQt
