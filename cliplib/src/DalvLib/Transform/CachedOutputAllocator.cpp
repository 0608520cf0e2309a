/*
 * Keeps released memory blocks for reuse, as long as requests stay at one size. Both pitched calls
 * go through Impl::allocate(), which takes a cached block or asks the base allocator, then wraps
 * it so that its release leads to giveBack(). A request of another size empties the cache and sets
 * a new key, and blocks of the former size are no longer taken back. The mutex guards the cache,
 * the key and the recorded pitch and offset.
 */
#include "DalvLib/Transform/CachedOutputAllocator.h"

#include "Transform/ReturningMemoryBlock.h"

#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace DalvLib::Sdk {

using UlvoImageSdk::ErrorCode;
using UlvoImageSdk::Result;
using UlvoImageSdk::SharedPtr;
using UlvoImageSdk::Platform::IMemoryAllocator;
using UlvoImageSdk::Platform::IMemoryBlock;

class CachedOutputAllocator::Impl {
public:
    // The request a block was handed out for.
    struct Size {
        std::uint64_t widthBytes;
        std::uint64_t rows;
        bool operator==(const Size&) const = default;
    };
    using MemBlockWrapper = ReturningMemoryBlock<Impl, Size>;

    explicit Impl(SharedPtr<IMemoryAllocator> base) : base(std::move(base)) {}

    // Takes a released block back while the size is unchanged.
    void giveBack(SharedPtr<IMemoryBlock>& block, const Size& size)
    {
        const std::lock_guard lock(mutex);
        if (size == Size{keyWidth, keyHeight}) {
            cache.push_back(std::move(block));
        }
    }

    // A null outOffset selects the base call without an offset. self is the shared_ptr to this
    // same object, which the wrapper needs for the return.
    Result allocate(std::uint64_t widthBytes, std::uint64_t rows, std::uint64_t& outPitch, std::uint64_t* outOffset,
                    SharedPtr<IMemoryBlock>& block, const std::shared_ptr<Impl>& self);

    std::mutex mutex;
    SharedPtr<IMemoryAllocator> base;
    std::vector<SharedPtr<IMemoryBlock>> cache;
    // Width in bytes and rows of the latest request; zero for both before the first one and after
    // releaseCache().
    std::uint64_t keyWidth = 0;
    std::uint64_t keyHeight = 0;
    // The layout belongs to the key and not to a single block, so cached blocks are handed out
    // with these recorded values.
    std::uint64_t pitch = 0;
    std::uint64_t offset = 0;
};

Result CachedOutputAllocator::Impl::allocate(std::uint64_t widthBytes, std::uint64_t rows, std::uint64_t& outPitch,
                                             std::uint64_t* outOffset, SharedPtr<IMemoryBlock>& block,
                                             const std::shared_ptr<Impl>& self)
{
    // Declared outside the locked scope, so the old blocks are destroyed after the mutex is
    // released.
    std::vector<SharedPtr<IMemoryBlock>> dropped;
    SharedPtr<IMemoryBlock> inner;
    {
        const std::lock_guard lock(mutex);
        // After 7680x1080, a request for 3840x1080 drops the waiting blocks and moves the key. A
        // 7680x1080 block released later fails the comparison in giveBack(). The new key stays
        // even if the allocation below fails.
        if (widthBytes != keyWidth || rows != keyHeight) {
            dropped.swap(cache);
            keyWidth = widthBytes;
            keyHeight = rows;
        }
        if (!cache.empty()) {
            inner = std::move(cache.back());
            cache.pop_back();
        } else {
            std::uint64_t basePitch = 0;
            std::uint64_t baseOffset = 0;
            Result result = outOffset ? base->allocPitchedWithOffset(widthBytes, rows, basePitch, baseOffset, inner)
                                      : base->allocPitched(widthBytes, rows, basePitch, inner);
            if (!result) {
                return result;
            }
            // A success without a block is treated as an error, so the wrapper is never built
            // around null.
            if (!inner) {
                return Result(ErrorCode::OutOfMemory, "Base allocator gave no block.");
            }
            // Recorded for later requests that are met from the cache, where the base allocator
            // isn't asked.
            pitch = basePitch;
            if (outOffset) {
                offset = baseOffset;
            }
        }
        outPitch = pitch;
        if (outOffset) {
            *outOffset = offset;
        }
    }
    // Made and handed out unlocked: a wrapper released here returns its block under the mutex.
    SharedPtr<IMemoryBlock> wrapped(new (std::nothrow) MemBlockWrapper(std::move(inner), self, {widthBytes, rows}));
    // The inner block is then dropped and not cached, and the caller's block stays untouched.
    if (!wrapped) {
        return Result(ErrorCode::OutOfMemory, "Out of memory for a cached block.");
    }
    block = std::move(wrapped);
    return Result::success();
}

CachedOutputAllocator::CachedOutputAllocator(SharedPtr<IMemoryAllocator> base)
    : mImpl(std::make_shared<Impl>(std::move(base)))
{
}

CachedOutputAllocator::~CachedOutputAllocator() = default;

// Deletes the object itself, so it must come from new and must not be touched after this call.
void CachedOutputAllocator::release()
{
    delete this;
}

UlvoImageSdk::Types::UUID CachedOutputAllocator::interfaceId() const
{
    static const UlvoImageSdk::Types::UUID id("fffa5b46-3f06-4411-b4de-73e24992917a");
    return id;
}

UlvoImageSdk::Types::UUID CachedOutputAllocator::platformId() const
{
    return mImpl->base->platformId();
}

// A plain size has no width and rows to serve as a key, so such requests are refused and not
// passed to the base allocator.
Result CachedOutputAllocator::alloc(std::uint64_t, SharedPtr<IMemoryBlock>&)
{
    return Result(ErrorCode::NotImplemented, "Cached OutputAllocator knows only allocPitched or WithOffset.");
}

Result CachedOutputAllocator::allocAligned(std::uint64_t, std::uint64_t, SharedPtr<IMemoryBlock>&)
{
    return Result(ErrorCode::NotImplemented, "Cached OutputAllocator knows only allocPitched or WithOffset.");
}

Result CachedOutputAllocator::allocPitched(std::uint64_t widthBytes, std::uint64_t rows, std::uint64_t& pitch,
                                           SharedPtr<IMemoryBlock>& block)
{
    return mImpl->allocate(widthBytes, rows, pitch, nullptr, block, mImpl);
}

Result CachedOutputAllocator::allocPitchedWithOffset(std::uint64_t widthBytes, std::uint64_t rows,
                                                     std::uint64_t& pitch, std::uint64_t& offset,
                                                     SharedPtr<IMemoryBlock>& block)
{
    return mImpl->allocate(widthBytes, rows, pitch, &offset, block, mImpl);
}

// Blocks are returned by releasing them, not through this call.
Result CachedOutputAllocator::free(SharedPtr<IMemoryBlock>)
{
    return Result(ErrorCode::Generic, "CachedOutputAllocator::free() can never be called.");
}

Result CachedOutputAllocator::releaseCache()
{
    // Declared before the lock and so destroyed after it: the blocks are freed with the mutex
    // open.
    std::vector<SharedPtr<IMemoryBlock>> dropped;
    const std::lock_guard lock(mImpl->mutex);
    dropped.swap(mImpl->cache);
    // With the key cleared, blocks still in use under the former size are not cached when they are
    // released later.
    mImpl->keyWidth = 0;
    mImpl->keyHeight = 0;
    mImpl->pitch = 0;
    return Result::success();
}

} // namespace DalvLib::Sdk
