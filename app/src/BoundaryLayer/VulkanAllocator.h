#pragma once

#include "DalvLib/IMemBlock.h"
#include "UlvoVulkanLib/VulkanRenderer/PitchedMemoryProvider.h"

#include <memory>

namespace DalvQt {

// Lets the render chain write its output into memory of the Vulkan renderer. Only pitched blocks; without
// a provider (the renderers offer none) nothing is allocated. Holds no mutable state: any thread.
class VulkanAllocator : public DalvLib::IMemAllocator {
public:
    VulkanAllocator(
        std::shared_ptr<UlvoVulkanLib::Renderer::PitchedMemoryProvider> provider, DalvLib::Platform platform);
    ~VulkanAllocator() override;

    DalvLib::Platform platform() const override;
    // Never allocates: logs critically and returns null.
    std::unique_ptr<DalvLib::IMemBlock> alloc(std::size_t size) override;
    // Null, logged critically, without a provider or when the provider gives nothing.
    std::unique_ptr<DalvLib::IMemBlock> allocPitched(
        std::size_t width, std::size_t height, std::size_t& pitch) override;

private:
    std::shared_ptr<UlvoVulkanLib::Renderer::PitchedMemoryProvider> mProvider;
    DalvLib::Platform mPlatform;
};

} // namespace DalvQt
