#include "Metal/Buffer.h"

#include <algorithm>
#include <cstring>

namespace MTL {

Buffer::Buffer(Device* device, uint64_t length, StorageMode mode)
    : mDevice(Ref<Device>::retained(device)), mLength(length), mMode(mode)
{
    mGpuStorage.reset(new uint8_t[length]());
    mGpu = mGpuStorage.get();
    if (mode == StorageMode::Shared) {
        mHost = mGpu;
    } else if (mode == StorageMode::Managed) {
        mHostStorage.reset(new uint8_t[length]());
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
