#pragma once

#include "VulkanRenderer/OffscreenTarget.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <optional>

namespace UlvoVulkanLib::Renderer {

// An offscreen target whose next acquires or present answer with a given result, as a window's swapchain
// may, and whose device can be one that cannot be made (init fails). Set its fields between draws.
class ScriptedTarget : public OffscreenTarget {
public:
    VkResult nextAcquire = VK_SUCCESS;
    VkResult thenAcquire = VK_SUCCESS; // the acquire after the next
    VkResult nextPresent = VK_SUCCESS;
    // The image index the next successful acquire hands out in place of the real one.
    std::optional<std::uint32_t> nextIndex;
    bool failAttach = false;
    int creations = 0;

    void attach(const VulkanContext& context) override;
    void create(const VulkanContext& context, std::uint32_t width, std::uint32_t height) override;
    VkResult acquire(const VulkanContext& context, VkSemaphore signal, std::uint32_t& index) override;
    VkResult present(const VulkanContext& context, VkSemaphore wait, std::uint32_t index) override;
};

} // namespace UlvoVulkanLib::Renderer
