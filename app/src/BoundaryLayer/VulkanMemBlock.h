#pragma once

#include "DalvLib/IMemBlock.h"
#include "UlvoVulkanLib/VulkanRenderer/PitchedMemoryProvider.h"

#include <memory>

namespace DalvQt {

// A block over memory the Vulkan renderer handed out; keeps the renderer's record alive.
class VulkanMemBlock : public DalvLib::IMemBlock {
public:
    VulkanMemBlock(std::shared_ptr<UlvoVulkanLib::Renderer::PitchedMemory> memory, DalvLib::Platform platform);
    ~VulkanMemBlock() override;

    DalvLib::Platform platform() const override;
    DalvLib::ByteView<std::uint8_t> data() const override;
    DalvLib::ByteView<const std::uint8_t> constData() const override;
    void* nativeHandle() const override;

private:
    std::shared_ptr<UlvoVulkanLib::Renderer::PitchedMemory> mMemory;
    DalvLib::Platform mPlatform;
};

} // namespace DalvQt
