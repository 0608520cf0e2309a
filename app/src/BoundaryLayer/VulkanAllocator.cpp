#include "BoundaryLayer/VulkanAllocator.h"

#include "BoundaryLayer/VulkanMemBlock.h"

#include <QDebug>

#include <utility>

namespace DalvQt {

VulkanAllocator::VulkanAllocator(
    std::shared_ptr<UlvoVulkanLib::Renderer::PitchedMemoryProvider> provider, DalvLib::Platform platform)
    : mProvider(std::move(provider))
    , mPlatform(platform)
{
}

VulkanAllocator::~VulkanAllocator() = default;

DalvLib::Platform VulkanAllocator::platform() const
{
    return mPlatform;
}

std::unique_ptr<DalvLib::IMemBlock> VulkanAllocator::alloc(std::size_t)
{
    qCritical() << "alloc() not implemented for VulkanAllocator, use allocPitched()";
    return nullptr;
}

std::unique_ptr<DalvLib::IMemBlock> VulkanAllocator::allocPitched(
    std::size_t width, std::size_t height, std::size_t& pitch)
{
    if (!mProvider) {
        qCritical() << "allocPitched(): the Vulkan renderer provides no memory";
        return nullptr;
    }
    auto memory = mProvider->allocate(width, height);
    if (!memory) {
        qCritical() << "allocPitched(): the Vulkan renderer gave no memory for" << width << "x" << height;
        return nullptr;
    }
    pitch = static_cast<std::size_t>(memory->rowPitch);
    return std::make_unique<VulkanMemBlock>(std::move(memory), mPlatform);
}

} // namespace DalvQt
