#pragma once

#include "Core/Logger.h"
#include "UlvoVulkanLib/Config/ILogListener.h"

namespace DalvQt {

// The Vulkan renderer library's log listener; called from any thread.
class VulkanLogger : public UlvoVulkanLib::ILogListener {
public:
    static VulkanLogger& instance();

    ~VulkanLogger() override;
    void log(UlvoVulkanLib::LogLevel level, const char* message, const char* sourceFile, int line) override;

    ListenerTarget& target() { return mTarget; }

private:
    VulkanLogger() = default;
    ListenerTarget mTarget;
};

} // namespace DalvQt
