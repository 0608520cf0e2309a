#include "BoundaryLayer/Caches/ResidentBytes.h"

namespace DalvQt {

bool ResidentBytes::tryReserve(std::uint64_t bytes)
{
    std::uint64_t resident = mResident.load(std::memory_order_relaxed);
    std::uint64_t total = 0;
    do {
        if (bytes > mCapacity || resident > mCapacity - bytes)
            return false;
        total = resident + bytes;
    } while (!mResident.compare_exchange_weak(resident, total, std::memory_order_relaxed));
    std::uint64_t peak = mPeak.load(std::memory_order_relaxed);
    while (peak < total && !mPeak.compare_exchange_weak(peak, total, std::memory_order_relaxed)) {
    }
    return true;
}

} // namespace DalvQt
