/*
 * Pairs the renderer library's init, which is given the shared VulkanLogger, with its deinit.
 */
#include "Managers/VulkanLibraryInitializer.h"

#include "Core/VulkanLogger.h"
#include "UlvoVulkanLib/Config/VulkanConfig.h"

VulkanLibraryInitializer::VulkanLibraryInitializer()
{
    UlvoVulkanLib::init("dalv-qt", 0, 0, 0, &DalvQt::VulkanLogger::instance());
    UlvoVulkanLib::setValidationEnabled(false);
}

// Whatever still uses the library must be destroyed before this runs.
VulkanLibraryInitializer::~VulkanLibraryInitializer() { UlvoVulkanLib::deinit(); }
