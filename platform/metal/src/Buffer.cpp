#include "Metal/Buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include <sys/mman.h>

namespace MTL {

namespace {

// From this size on storage is mapped from the kernel, whose fresh pages are already zero: no pass
// over the bytes, which for a 4K frame cost more than decoding it. Smaller buffers stay on the heap.
constexpr uint64_t kMappedFrom = uint64_t(1) << 20;
// Mappings this large ask for huge pages: far fewer page faults when the frame is first written.
constexpr uint64_t kHugePagesFrom = uint64_t(2) << 20;

} // namespace

void Buffer::AlignedFree::operator()(uint8_t* p) const
{
    if (bytes >= kMappedFrom)
        ::munmap(p, bytes);
    else
        ::operator delete[](p, std::align_val_t{kAlignment});
}

// Zero-filled, on a page boundary, rounded up to whole pages.
Buffer::Storage Buffer::allocate(uint64_t length)
{
    if (length > UINT64_MAX - (kAlignment - 1))
        throw std::bad_alloc();
    const uint64_t rounded = (length + kAlignment - 1) / kAlignment * kAlignment;
    if (rounded >= kMappedFrom) {
        if (rounded > std::numeric_limits<size_t>::max())
            throw std::bad_alloc();
        void* mapped = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        if (rounded >= kHugePagesFrom)
            ::madvise(mapped, rounded, MADV_HUGEPAGE);
#endif
        return Storage(static_cast<uint8_t*>(mapped), AlignedFree{rounded});
    }
    Storage storage(static_cast<uint8_t*>(::operator new[](rounded, std::align_val_t{kAlignment})), AlignedFree{rounded});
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
