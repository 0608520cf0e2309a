#pragma once

#include "UlvoVulkanLib/VulkanRenderer/VulkanRendererBase.h"

#include <vulkan/vulkan.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace UlvoVulkanLib::Renderer {

// A queue that stops making progress, seen through the renderer's fence waits: once armed, every wait
// finds the fences unsignalled until release (a wait that ends before then times out, as it would on a
// device that never finishes). Or a device that answers its waits at once with a result (a timeout, a lost
// device). The renderer's work itself runs as usual.
class FenceStall {
public:
    // The renderer's waits go through this stall from now on; it must outlive the renderer's use of it.
    void install(VulkanRendererBase& renderer);
    void arm();
    // Returns once a wait has found the fences held.
    void waitUntilHeld();
    // Ends the hold and the answers.
    void release();
    // Whether a wait is being held now.
    bool held() const;
    // The waits found held that had time to wait (not those asking only whether the fences are signalled).
    int heldWaits() const;
    // The next waits waits are answered with result at once; a negative count answers every wait until
    // release.
    void answer(VkResult result, int waits);

private:
    VkResult wait(VkDevice device, std::uint32_t count, const VkFence* fences, std::uint64_t timeoutNs);

    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    bool mArmed = false;
    bool mHeld = false;
    int mHeldWaits = 0;
    VkResult mAnswer = VK_SUCCESS;
    int mAnswers = 0;
};

} // namespace UlvoVulkanLib::Renderer
