#include "Metal/Buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace MTL {

namespace {
constexpr uint64_t kPage = 4096;
} // namespace

void Buffer::FreeAligned::operator()(uint8_t* p) const
{
    std::free(p);
}

// Zero-filled, rounded up to whole pages; throws std::bad_alloc.
Buffer::Storage Buffer::allocate(uint64_t length)
{
    if (length > UINT64_MAX - (kPage - 1))
        throw std::bad_alloc();
    const uint64_t rounded = (length + kPage - 1) / kPage * kPage;
    void* p = std::aligned_alloc(kPage, rounded);
    if (!p)
        throw std::bad_alloc();
    std::memset(p, 0, rounded);
    return Storage(static_cast<uint8_t*>(p));
}

Buffer::Buffer(Device* device, uint64_t length, StorageMode mode)
    : mDevice(Ref<Device>::retained(device)), mLength(length), mMode(mode)
{
    mGpuStorage = allocate(length);
    mGpu = mGpuStorage.get();
    if (mode == StorageMode::Shared) {
        mHost = mGpu;
    } else if (mode == StorageMode::Managed) {
        mHostStorage = allocate(length);
        mHost = mHostStorage.get();
    }
}

void* Buffer::contents()
{
    return mHost;
}

void Buffer::didModifyRange(Range range)
{
    if (mMode != StorageMode::Managed || range.location >= mLength)
        return;
    const uint64_t n = std::min(range.length, mLength - range.location);
    std::memcpy(mGpu + range.location, mHost + range.location, n);
}

void Buffer::synchronizeToHost()
{
    if (mMode == StorageMode::Managed)
        std::memcpy(mHost, mGpu, mLength);
}

} // namespace MTL
