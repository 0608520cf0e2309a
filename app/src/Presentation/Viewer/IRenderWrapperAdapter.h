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

// The viewer's render wrapper as the boundary layer sees it. The render-chain handler calls setGpuDevice
// and currentRenderer on the GUI thread; the viewer sink posts render to the GUI thread, or calls it on the
// chain's output thread when rendersOnAnyThread says so.
class IRenderWrapperAdapter {
public:
    virtual ~IRenderWrapperAdapter();

    // Draws the frame; false when nothing was drawn (an inactive wrapper, a block of another platform
    // than the selected device's). May throw.
    virtual bool render(std::shared_ptr<DalvLib::IMemBlock>& image, const DalvLib::DynamicMetadata& dm,
                        const DalvLib::StaticMetadata& sm)
        = 0;
    // True when render of the next frame may run on any thread, serialised with the wrapper's other
    // operations; the sink then draws on its output thread and the GUI thread takes no part in the frame's
    // upload and draw.
    virtual bool rendersOnAnyThread() const { return false; }
    // After a render that failed: true when no frame can be drawn until the user acts (the renderer's device
    // stopped and could not be started again).
    virtual bool drawingUnavailable() const { return false; }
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
