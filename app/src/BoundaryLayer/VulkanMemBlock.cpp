#include "BoundaryLayer/VulkanMemBlock.h"

#include <utility>

namespace DalvQt {

VulkanMemBlock::VulkanMemBlock(
    std::shared_ptr<UlvoVulkanLib::Renderer::PitchedMemory> memory, DalvLib::Platform platform)
    : mMemory(std::move(memory))
    , mPlatform(platform)
{
}

VulkanMemBlock::~VulkanMemBlock() = default;

DalvLib::Platform VulkanMemBlock::platform() const
{
    return mPlatform;
}

DalvLib::ByteView<std::uint8_t> VulkanMemBlock::data() const
{
    return {static_cast<std::uint8_t*>(mMemory->data), static_cast<std::size_t>(mMemory->byteSize)};
}

DalvLib::ByteView<const std::uint8_t> VulkanMemBlock::constData() const
{
    return {static_cast<const std::uint8_t*>(mMemory->data), static_cast<std::size_t>(mMemory->byteSize)};
}

void* VulkanMemBlock::nativeHandle() const
{
    return mMemory->data;
}

} // namespace DalvQt
