/*
 * Stands in for the renderer's fence wait, to simulate a stalled or failing device. The test
 * thread sets the state under mMutex; the renderer's thread reads it in wait and reports back
 * through mChanged.
 */
#include "FenceStall.h"

#include "RendererProbe.h"

#include <chrono>

namespace UlvoVulkanLib::Renderer {

void FenceStall::install(VulkanRendererBase& renderer)
{
    // The callback captures this, so the object must not move or die while installed.
    RendererProbe::setFenceWait(renderer, [this](VkDevice device, std::uint32_t count, const VkFence* fences,
                                              std::uint64_t timeoutNs) { return wait(device, count, fences, timeoutNs); });
}

void FenceStall::arm()
{
    std::lock_guard lock(mMutex);
    mArmed = true;
}

void FenceStall::waitUntilHeld()
{
    std::unique_lock lock(mMutex);
    mChanged.wait(lock, [this] { return mHeld; });
}

void FenceStall::release()
{
    {
        std::lock_guard lock(mMutex);
        mArmed = false;
        mAnswers = 0;
    }
    mChanged.notify_all();
}

bool FenceStall::held() const
{
    std::lock_guard lock(mMutex);
    return mHeld;
}

int FenceStall::heldWaits() const
{
    std::lock_guard lock(mMutex);
    return mHeldWaits;
}

void FenceStall::answer(VkResult result, int waits)
{
    std::lock_guard lock(mMutex);
    mAnswer = result;
    mAnswers = waits;
}

VkResult FenceStall::wait(VkDevice device, std::uint32_t count, const VkFence* fences, std::uint64_t timeoutNs)
{
    {
        std::unique_lock lock(mMutex);
        // Prepared answers come before the hold, and a negative count is never used up.
        if (mAnswers != 0) {
            if (mAnswers > 0) {
                --mAnswers;
            }
            return mAnswer;
        }
        if (mArmed) {
            mHeld = true;
            if (timeoutNs != 0) {
                ++mHeldWaits;
            }
            mChanged.notify_all();
            const bool released = mChanged.wait_for(
                lock, std::chrono::nanoseconds(timeoutNs), [this] { return !mArmed; });
            // Cleared by the waiting thread itself, so held may still be true just after release.
            mHeld = false;
            if (!released) {
                return VK_TIMEOUT;
            }
        }
    }
    // Reached without the mutex, so a long device wait does not block the test's calls.
    return vkWaitForFences(device, count, fences, VK_TRUE, timeoutNs);
}

} // namespace UlvoVulkanLib::Renderer
