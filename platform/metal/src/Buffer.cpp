#include "Metal/Buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace MTL {

void Buffer::AlignedFree::operator()(uint8_t* p) const
{
    ::operator delete[](p, std::align_val_t{kAlignment});
}

// Zero-filled, on a page boundary, rounded up to whole pages.
Buffer::Storage Buffer::allocate(uint64_t length)
{
    if (length > UINT64_MAX - (kAlignment - 1))
        throw std::bad_alloc();
    const uint64_t rounded = (length + kAlignment - 1) / kAlignment * kAlignment;
    Storage storage(static_cast<uint8_t*>(::operator new[](rounded, std::align_val_t{kAlignment})));
    std::memset(storage.get(), 0, rounded);
    return storage;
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
