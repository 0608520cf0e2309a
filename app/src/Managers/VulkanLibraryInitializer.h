#pragma once

// Initialises the Vulkan renderer library for the life of the composition root.
class VulkanLibraryInitializer {
public:
    VulkanLibraryInitializer();
    ~VulkanLibraryInitializer();

    VulkanLibraryInitializer(const VulkanLibraryInitializer&) = delete;
    VulkanLibraryInitializer& operator=(const VulkanLibraryInitializer&) = delete;
};
