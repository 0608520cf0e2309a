#pragma once

#include "DalvLib/DynamicMetadata.h"
#include "DalvLib/IMemBlock.h"
#include "DalvLib/StaticMetadata.h"

#include <atomic>
#include <memory>

class GpuDevice;

namespace UlvoVulkanLib::Renderer {
class VulkanRendererBase;
}

// The viewer's render wrapper as the boundary layer sees it. Everything runs on the GUI thread: the
// viewer sink posts render there, the render-chain handler calls setGpuDevice and currentRenderer.
class IRenderWrapperAdapter {
public:
    virtual ~IRenderWrapperAdapter();

    // Draws the frame; false when nothing was drawn (an inactive wrapper, a block of another platform
    // than the selected device's). May throw.
    virtual bool render(std::shared_ptr<DalvLib::IMemBlock>& image, const DalvLib::DynamicMetadata& dm,
                        const DalvLib::StaticMetadata& sm)
        = 0;
    // Releases the renderers and initialises the one for the device's platform.
    virtual void setGpuDevice(const GpuDevice& device) = 0;
    // The renderer of the selected platform; throws std::runtime_error for platforms other than CPU
    // and METAL.
    virtual UlvoVulkanLib::Renderer::VulkanRendererBase& currentRenderer() = 0;

    void setActive(bool active) { mActive.store(active, std::memory_order_release); }
    bool isActive() const { return mActive.load(std::memory_order_acquire); }

protected:
    std::atomic<bool> mActive{false};
};
