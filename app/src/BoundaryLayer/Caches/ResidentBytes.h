#pragma once

#include <atomic>
#include <cstdint>

namespace DalvQt {

// The bytes of decoded frames alive at a time, against a capacity: a frame's bytes are reserved before
// it is allocated and given back when its data is freed, wherever the last holder drops it. Any thread.
class ResidentBytes {
public:
    explicit ResidentBytes(std::uint64_t capacity) : mCapacity(capacity) {}

    // False, reserving nothing, when the bytes would take the resident total above the capacity.
    bool tryReserve(std::uint64_t bytes);
    void release(std::uint64_t bytes) { mResident.fetch_sub(bytes, std::memory_order_relaxed); }

    std::uint64_t capacity() const { return mCapacity; }
    std::uint64_t resident() const { return mResident.load(std::memory_order_relaxed); }
    // The highest resident total so far.
    std::uint64_t peak() const { return mPeak.load(std::memory_order_relaxed); }

private:
    const std::uint64_t mCapacity;
    std::atomic<std::uint64_t> mResident{0};
    std::atomic<std::uint64_t> mPeak{0};
};

} // namespace DalvQt
