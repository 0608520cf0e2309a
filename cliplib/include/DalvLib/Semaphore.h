#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace DalvLib {

// Closable counting semaphore. Once closed, acquire throws END_OF_LIFE "semaphore: closed",
// also in a thread already waiting.
class Semaphore {
public:
    // Move-only duty to release one acquired slot; an empty token releases nothing.
    class SlotToken {
    public:
        SlotToken() noexcept = default;
        // Adopts one slot already acquired from semaphore.
        explicit SlotToken(Semaphore& semaphore) noexcept : mSemaphore(&semaphore) {}
        SlotToken(SlotToken&& other) noexcept;
        SlotToken& operator=(SlotToken&& other) noexcept;
        SlotToken(const SlotToken&) = delete;
        SlotToken& operator=(const SlotToken&) = delete;
        ~SlotToken();

        explicit operator bool() const noexcept { return mSemaphore != nullptr; }
        void reset() noexcept;

    private:
        Semaphore* mSemaphore = nullptr;
    };

    explicit Semaphore(std::int32_t count) noexcept : mCount(count) {}

    void acquire();
    // acquire, with the slot held by the returned token.
    SlotToken acquireSlot();
    // acquireSlot, waiting no later than until; an empty token when no slot came by then.
    SlotToken acquireSlotUntil(std::chrono::steady_clock::time_point until);
    void release() noexcept;
    void close() noexcept;

private:
    std::mutex mMutex;  // guards mCount and mClosed
    std::condition_variable mCondition;
    std::int32_t mCount;
    bool mClosed = false;
};

} // namespace DalvLib
