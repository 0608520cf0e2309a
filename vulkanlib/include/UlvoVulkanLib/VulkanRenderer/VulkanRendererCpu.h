#pragma once

#include "UlvoVulkanLib/VulkanRenderer/VulkanRendererBase.h"

namespace UlvoVulkanLib::Renderer {

// Shows frames from host memory: each upload copies the source (rowPitch x height bytes) into a cached image.
class VulkanRendererCpu : public VulkanRendererBase {
public:
    explicit VulkanRendererCpu(bool shared);

    std::shared_ptr<PitchedMemoryProvider> memoryProvider(bool monochrome) override;
    void upload(const void* source, std::uint32_t width, std::uint32_t height, std::uint32_t rowPitch,
        bool monochrome) override;
};

} // namespace UlvoVulkanLib::Renderer
