/*
 * Hands log signal frames to subscribed listeners and tracks one-off requests until a frame
 * answers them. A request is stored by ask, taken by the next admit, and cleared when publish or
 * pass settles that frame's number; if a later frame settles first, the request returns to the
 * queue. One mutex guards the list and the request state, while atomic counts let the listener
 * queries run without it.
 */
#include "DalvLib/Transform/LogSignalTap.h"

#include "DalvLib/ILogListener.h"

#include <algorithm>
#include <exception>

namespace DalvLib::Sdk {

std::uint64_t LogSignalTap::subscribe(Listener listener, bool clipPlane)
{
    std::lock_guard lock(mMutex);
    const std::uint64_t id = mNextId++;
    // The listener sits behind a shared_ptr, so the list copy made in publish shares it and keeps
    // it alive after an erase.
    mListeners.push_back(Entry{id, std::make_shared<Listener>(std::move(listener)), clipPlane, false});
    countListeners();
    return id;
}

std::uint64_t LogSignalTap::subscribeAsked(Listener listener)
{
    std::lock_guard lock(mMutex);
    const std::uint64_t id = mNextId++;
    mListeners.push_back(Entry{id, std::make_shared<Listener>(std::move(listener)), false, true});
    countListeners();
    return id;
}

// Changes only whether the listener counts toward wanting a signal from every frame; publish still
// calls it for each frame delivered. An unknown id has no effect.
void LogSignalTap::setTakesEveryFrame(std::uint64_t id, bool every)
{
    std::lock_guard lock(mMutex);
    for (Entry& entry : mListeners) {
        if (entry.id == id)
            entry.asked = !every;
    }
    countListeners();
}

// Call with the mutex held after any change to the list, or the lock-free queries and admit would
// work from stale counts.
void LogSignalTap::countListeners()
{
    mClipPlaneCount.store(static_cast<std::size_t>(std::count_if(mListeners.begin(), mListeners.end(),
                                                                 [](const Entry& e) { return e.clipPlane; })),
                          std::memory_order_release);
    mEveryFrameCount.store(static_cast<std::size_t>(std::count_if(mListeners.begin(), mListeners.end(),
                                                                  [](const Entry& e) { return !e.asked; })),
                           std::memory_order_release);
    mCount.store(mListeners.size(), std::memory_order_release);
}

// Once this returns, the listener is no longer running. It must not be called from inside a
// listener: the publish making that call is itself counted, so the wait would never end.
void LogSignalTap::unsubscribe(std::uint64_t id)
{
    std::unique_lock lock(mMutex);
    mListeners.erase(std::remove_if(mListeners.begin(), mListeners.end(), [id](const Entry& e) { return e.id == id; }),
                     mListeners.end());
    countListeners();
    // A publish that copied the list before the erase may still call it.
    mIdle.wait(lock, [this] { return mPublishing == 0; });
}

bool LogSignalTap::hasListeners() const
{
    return mCount.load(std::memory_order_acquire) != 0;
}

bool LogSignalTap::wantsClipPlane() const
{
    return mClipPlaneCount.load(std::memory_order_acquire) != 0;
}

// Zero means no step was asked for. So 0 and 4 give 4, 4 and 4 give 4, and 2 and 4 give 1.
std::uint32_t LogSignalTap::mergedStep(std::uint32_t a, std::uint32_t b)
{
    if (a == 0 || a == b)
        return b;
    // Pixels sampled at one step are not those of another: every pixel serves both.
    return b == 0 ? a : 1;
}

void LogSignalTap::ask(std::uint8_t what, std::uint32_t step)
{
    std::lock_guard lock(mMutex);
    mAsked |= what;
    mAskedStep = mergedStep(mAskedStep, step);
}

void LogSignalTap::askClipPlane(std::uint32_t step)
{
    // At least 1, since a step of 0 would vanish in the merge.
    ask(kAskSignal | kAskClipPlane, std::max<std::uint32_t>(1, step));
}

void LogSignalTap::askSignal()
{
    ask(kAskSignal, 0);
}

LogSignalTap::Admission LogSignalTap::admit()
{
    std::lock_guard lock(mMutex);
    Admission admission;
    admission.number = ++mAdmitted;
    // Relaxed loads are enough because the counts are written under the mutex held here.
    admission.clipPlane = mClipPlaneCount.load(std::memory_order_relaxed) != 0;
    admission.signal = mEveryFrameCount.load(std::memory_order_relaxed) != 0;
    if (mAsked != 0) {
        // An ask still on its way with an earlier frame goes with this one too: that frame may never come out,
        // and only one frame's asks are kept.
        if (mAskTakenBy != 0) {
            // Example: frame 7 carries step 4 when a new ask for step 2 arrives. Frame 8 then
            // takes both at step 1, and settling frame 7 no longer clears anything.
            mAsked |= mAskTaken;
            mAskedStep = mergedStep(mAskedStep, mAskTakenStep);
        }
        mAskTaken = mAsked;
        mAskTakenStep = mAskedStep;
        mAskTakenBy = admission.number;
        mAsked = 0;
        mAskedStep = 0;
        const bool asked = (mAskTaken & kAskClipPlane) != 0;
        // A listener of every frame's plane wants all of its pixels.
        if (asked && !admission.clipPlane)
            admission.clipPlaneStep = std::max<std::uint32_t>(1, mAskTakenStep);
        admission.clipPlane = admission.clipPlane || asked;
        admission.signal = true;
    }
    return admission;
}

// Needs the mutex held. Number 0 and frames older than the one carrying the ask change nothing.
void LogSignalTap::settle(std::uint64_t admitted) const
{
    if (admitted != 0 && mAskTakenBy != 0 && admitted >= mAskTakenBy) {
        // A later frame than the one that took the ask: that one never came out, the next takes it.
        if (admitted > mAskTakenBy) {
            mAsked |= mAskTaken;
            mAskedStep = mergedStep(mAskedStep, mAskTakenStep);
        }
        mAskTakenBy = 0;
        mAskTaken = 0;
        mAskTakenStep = 0;
    }
}

// Settles the frame's ask as publish does, but calls no listener.
void LogSignalTap::pass(std::uint64_t admitted) const
{
    std::lock_guard lock(mMutex);
    settle(admitted);
}

void LogSignalTap::publish(const std::shared_ptr<const LogSignalFrame>& frame, std::uint64_t admitted) const
{
    if (!frame || !hasListeners())
        return;
    std::vector<Entry> listeners;
    {
        std::lock_guard lock(mMutex);
        settle(admitted);
        listeners = mListeners;
        // Raised under the same lock as the copy, so unsubscribe either erases before the copy or
        // sees this publish and waits.
        ++mPublishing;
    }
    for (const Entry& entry : listeners) {
        // Listeners run unlocked, so they may subscribe or ask. Catching everything lets the
        // remaining listeners run and ensures the count below is lowered.
        try {
            (*entry.listener)(frame);
        } catch (const std::exception& error) {
            DALV_LOG(Warning, "A log signal listener failed on frame " << frame->frameNumber << ": " << error.what());
        } catch (...) {
            DALV_LOG(Warning, "A log signal listener failed on frame " << frame->frameNumber);
        }
    }
    {
        std::lock_guard lock(mMutex);
        --mPublishing;
    }
    mIdle.notify_all();
}

} // namespace DalvLib::Sdk
