/*
 * Forwards to OffscreenTarget while letting a test replace the results of the next two acquires
 * and the next present. Those results and the forced index are used once: taking one resets it, so
 * later calls answer normally again. failAttach instead stays set until it is cleared.
 */
#include "ScriptedTarget.h"

#include "UlvoVulkanLib/Config/ErrorValue.h"

#include <utility>

namespace UlvoVulkanLib::Renderer {

void ScriptedTarget::attach(const VulkanContext& context)
{
    if (failAttach) {
        throw ErrorValue(ResultCode::UNKNOWN_ERROR, "VK_ERROR_INITIALIZATION_FAILED", __FILE__, __LINE__);
    }
    OffscreenTarget::attach(context);
}

void ScriptedTarget::create(const VulkanContext& context, std::uint32_t width, std::uint32_t height)
{
    ++creations;
    OffscreenTarget::create(context, width, height);
}

VkResult ScriptedTarget::acquire(const VulkanContext& context, VkSemaphore signal, std::uint32_t& index)
{
    // With nextAcquire suboptimal and thenAcquire out of date, the first call takes suboptimal,
    // the second out of date and the third success.
    const VkResult scripted = std::exchange(nextAcquire, std::exchange(thenAcquire, VK_SUCCESS));
    // Out of date and failures acquire nothing and signal nothing.
    if (scripted != VK_SUCCESS && scripted != VK_SUBOPTIMAL_KHR) {
        return scripted;
    }
    const VkResult result = OffscreenTarget::acquire(context, signal, index);
    // A scripted failure has already returned, so a pending index waits for a later acquire.
    if (const std::optional<std::uint32_t> forced = std::exchange(nextIndex, std::nullopt)) {
        index = *forced;
    }
    return result != VK_SUCCESS ? result : scripted;
}

VkResult ScriptedTarget::present(const VulkanContext& context, VkSemaphore wait, std::uint32_t index)
{
    const VkResult scripted = std::exchange(nextPresent, VK_SUCCESS);
    // Failures other than these reject the request without waiting on the semaphore.
    if (scripted != VK_SUCCESS && scripted != VK_SUBOPTIMAL_KHR && scripted != VK_ERROR_OUT_OF_DATE_KHR
        && scripted != VK_ERROR_SURFACE_LOST_KHR) {
        return scripted;
    }
    // Out of date and surface lost still consume the semaphore, so the base present must run for
    // them too.
    const VkResult result = OffscreenTarget::present(context, wait, index);
    return result != VK_SUCCESS ? result : scripted;
}

} // namespace UlvoVulkanLib::Renderer
