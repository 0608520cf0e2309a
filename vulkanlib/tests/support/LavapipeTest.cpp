#include "support/LavapipeTest.h"

#include "UlvoVulkanLib/Config/VulkanConfig.h"
#include "utils/DeviceUtils.h"
#include "utils/InstanceUtils.h"

namespace UlvoVulkanLibTest {

RecordingListener& listener()
{
    static RecordingListener* recorder = [] {
        auto* made = new RecordingListener; // outlives the instance, which reports until process exit
        UlvoVulkanLib::setValidationEnabled(true);
        UlvoVulkanLib::init("UlvoVulkanLibTests", 1, 2, 3, made);
        return made;
    }();
    return *recorder;
}

void LavapipeTest::SetUp()
{
    listener();
    UlvoVulkanLib::InstanceUtils::sharedInstance();
    UlvoVulkanLib::InstanceUtils::sharedDebugMessenger();
    listener().take();
}

void LavapipeTest::TearDown()
{
    for (const LogEntry& entry : listener().take()) {
        if (entry.level == UlvoVulkanLib::LogLevel::Error) {
            ADD_FAILURE() << "error logged: " << entry.message << " (" << entry.file << ":" << entry.line << ")";
        }
    }
}

std::unique_ptr<UlvoVulkanLib::VulkanContext> LavapipeTest::makeDeviceContext()
{
    auto context = std::make_unique<UlvoVulkanLib::VulkanContext>();
    const UlvoVulkanLib::PhysicalDeviceInfo chosen =
        UlvoVulkanLib::DeviceUtils::pickPhysicalDevice(context->instance, VK_NULL_HANDLE);
    context->physicalDevice = chosen.device;
    context->properties = chosen.properties;
    UlvoVulkanLib::DeviceUtils::createLogicalDevice(*context, VK_NULL_HANDLE);
    return context;
}

} // namespace UlvoVulkanLibTest
