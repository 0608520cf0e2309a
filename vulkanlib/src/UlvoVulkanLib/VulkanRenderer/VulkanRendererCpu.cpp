/*
 * Shows pictures that lie in ordinary host memory by copying them into images the host can write.
 * upload checks the arguments against the current device and leaves caching, copying and drawing
 * to UploadUtils::show.
 */
#include "UlvoVulkanLib/VulkanRenderer/VulkanRendererCpu.h"

#include "VulkanRenderer/UploadUtils.h"
#include "VulkanRenderer/VulkanRendererInternal.h"

namespace UlvoVulkanLib::Renderer {

VulkanRendererCpu::VulkanRendererCpu(bool shared)
    : VulkanRendererBase(shared)
{
}

std::shared_ptr<PitchedMemoryProvider> VulkanRendererCpu::memoryProvider(bool)
{
    return {};
}

void VulkanRendererCpu::upload(
    const void* source, std::uint32_t width, std::uint32_t height, std::uint32_t rowPitch, bool monochrome)
{
    VulkanRendererInternal& renderer = implementation();
    // Held to the end, so the device that is checked here is the one drawn with.
    std::lock_guard device(renderer.deviceMutex());
    renderer.remakeIfLost();
    if (!renderer.isInitialised()) {
        return;
    }
    const UploadUtils::UploadShape shape
        = UploadUtils::checkUpload(renderer.context(), source, width, height, rowPitch, monochrome);
    // Comes after the check, so a refused upload leaves the flag alone.
    renderer.clearClearedFlag();
    // The source address is the cache key: uploading again from the same buffer reuses its image.
    UploadUtils::show(renderer, source, shape, static_cast<const std::uint8_t*>(source),
        [&] { return UploadUtils::createHostImage(renderer.context(), shape); });
}

} // namespace UlvoVulkanLib::Renderer
