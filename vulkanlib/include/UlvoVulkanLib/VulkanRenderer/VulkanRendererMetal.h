#pragma once

#include "UlvoVulkanLib/VulkanRenderer/VulkanRendererBase.h"

namespace UlvoVulkanLib::Renderer {

// Shows frames from Metal buffers: the source of upload is an MTL::Buffer whose GPU-side bytes hold the
// image (rowPitch = the buffer's bytes per row). Its memory is imported once when the device can take host
// memory of that buffer and pitch; otherwise it is copied on every upload. The cached image keeps the buffer.
class VulkanRendererMetal : public VulkanRendererBase {
public:
    explicit VulkanRendererMetal(bool shared);

    std::shared_ptr<PitchedMemoryProvider> memoryProvider(bool monochrome) override;
    void upload(const void* source, std::uint32_t width, std::uint32_t height, std::uint32_t rowPitch,
        bool monochrome) override;
};

} // namespace UlvoVulkanLib::Renderer
