#pragma once

#include "BoundaryLayer/Caches/ResidentBytes.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace DalvQt {

// Image buffers of released frames, kept for the next frame of the same size so that steady-state
// decodes neither allocate nor clear (the kernel's zero-filled fresh pages, calloc's memset). A kept
// buffer's bytes stay reserved in the resident bytes until it is taken again or freed, so the resident
// total counts it. Any thread.
class FrameBufferPool {
public:
    struct Free {
        void operator()(std::uint8_t* bytes) const;
    };
    using Buffer = std::unique_ptr<std::uint8_t[], Free>;

    // Keeps at most maxBuffers; the oldest beyond them is freed.
    FrameBufferPool(std::shared_ptr<ResidentBytes> resident, std::size_t maxBuffers);
    ~FrameBufferPool();
    FrameBufferPool(const FrameBufferPool&) = delete;
    FrameBufferPool& operator=(const FrameBufferPool&) = delete;

    // A zero-filled buffer of size bytes (one at least); throws std::bad_alloc. Reserves nothing.
    static Buffer allocate(std::size_t size);

    // A kept buffer of exactly size bytes, whose reservation passes to the caller; null when none.
    Buffer take(std::size_t size);
    // Keeps the buffer of size bytes, whose reservation the pool takes over.
    void give(Buffer buffer, std::size_t size);
    // Frees the oldest kept buffer and releases its bytes; false when none is kept.
    bool freeOne();

    std::size_t keptCount() const;
    // Test statistic: buffers take has handed out.
    std::uint64_t reusedCount() const;
    const std::shared_ptr<ResidentBytes>& resident() const { return mResident; }

private:
    struct Kept {
        Buffer buffer;
        std::size_t size;
    };

    const std::shared_ptr<ResidentBytes> mResident;
    const std::size_t mMaxBuffers;
    mutable std::mutex mMutex;
    std::deque<Kept> mKept; // guarded by mMutex; oldest first
    std::uint64_t mReused = 0; // guarded by mMutex
};

} // namespace DalvQt
