#include "support/LavapipeTest.h"

#include "UlvoVulkanLib/Config/VulkanConfig.h"
#include "utils/DeviceUtils.h"
#include "utils/InstanceUtils.h"

#include <dlfcn.h>

namespace UlvoVulkanLibTest {

namespace {

// The loader unloads the driver and the layer with the instance; pinned here, their allocations that the
// leak checker reports at exit can still be named (and suppressed) by library.
void pinVulkanLibraries()
{
    for (const char* name : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"}) {
        dlopen(name, RTLD_NOW | RTLD_NODELETE);
    }
}

} // namespace

RecordingListener& listener()
{
    static RecordingListener* recorder = [] {
        pinVulkanLibraries();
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
    const UlvoVulkanLib::PhysicalDeviceInfo chosen
        = UlvoVulkanLib::DeviceUtils::pickPhysicalDevice(context->instance, VK_NULL_HANDLE);
    context->physicalDevice = chosen.device;
    context->properties = chosen.properties;
    UlvoVulkanLib::DeviceUtils::createLogicalDevice(*context, VK_NULL_HANDLE);
    return context;
}

} // namespace UlvoVulkanLibTest
