/*
 * A counting semaphore that can be closed. Acquiring waits for a free slot or for closing, and a
 * SlotToken gives its slot back through release() when it is reset, overwritten or destroyed.
 */
#include "DalvLib/Semaphore.h"

#include "DalvLib/ErrorValue.h"

#include <utility>

namespace DalvLib {

Semaphore::SlotToken::SlotToken(SlotToken&& other) noexcept : mSemaphore(std::exchange(other.mSemaphore, nullptr)) {}

Semaphore::SlotToken& Semaphore::SlotToken::operator=(SlotToken&& other) noexcept
{
    if (this != &other) {
        // The slot already held goes back first; the self-check above keeps a self-move from
        // losing it.
        reset();
        mSemaphore = std::exchange(other.mSemaphore, nullptr);
    }
    return *this;
}

Semaphore::SlotToken::~SlotToken() { reset(); }

void Semaphore::SlotToken::reset() noexcept
{
    // Clearing the pointer before releasing makes a second reset() do nothing, so a slot is
    // returned once.
    if (Semaphore* semaphore = std::exchange(mSemaphore, nullptr)) {
        semaphore->release();
    }
}

void Semaphore::acquire()
{
    std::unique_lock lock(mMutex);
    mCondition.wait(lock, [this] { return mClosed || mCount > 0; });
    // Closing wins over free slots: even with mCount above 0 the caller gets END_OF_LIFE.
    if (mClosed) {
        DALV_THROW(END_OF_LIFE, "semaphore: closed");
    }
    --mCount;
}

Semaphore::SlotToken Semaphore::acquireSlot()
{
    acquire();
    return SlotToken(*this);
}

Semaphore::SlotToken Semaphore::acquireSlotUntil(std::chrono::steady_clock::time_point until)
{
    std::unique_lock lock(mMutex);
    const bool ready = mCondition.wait_until(lock, until, [this] { return mClosed || mCount > 0; });
    if (mClosed) {
        DALV_THROW(END_OF_LIFE, "semaphore: closed");
    }
    if (!ready) {
        // On timeout the token is empty and mCount is untouched.
        return SlotToken();
    }
    --mCount;
    return SlotToken(*this);
}

void Semaphore::release() noexcept
{
    {
        std::lock_guard lock(mMutex);
        ++mCount;
    }
    mCondition.notify_all();
}

void Semaphore::close() noexcept
{
    {
        std::lock_guard lock(mMutex);
        mClosed = true;
    }
    mCondition.notify_all();
}

} // namespace DalvLib
