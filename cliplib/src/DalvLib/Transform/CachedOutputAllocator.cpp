#include "DalvLib/Transform/CachedOutputAllocator.h"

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
    class MemBlockWrapper;

    explicit Impl(SharedPtr<IMemoryAllocator> base) : base(std::move(base)) {}

    Result allocate(std::uint64_t widthBytes, std::uint64_t rows, std::uint64_t& outPitch, std::uint64_t* outOffset,
                    SharedPtr<IMemoryBlock>& block, const std::shared_ptr<Impl>& self);

    std::mutex mutex;
    SharedPtr<IMemoryAllocator> base;
    std::vector<SharedPtr<IMemoryBlock>> cache;
    std::uint64_t keyWidth = 0;
    std::uint64_t keyHeight = 0;
    std::uint64_t pitch = 0;
    std::uint64_t offset = 0;
};

class CachedOutputAllocator::Impl::MemBlockWrapper final : public IMemoryBlock {
public:
    MemBlockWrapper(std::weak_ptr<Impl> owner, SharedPtr<IMemoryBlock> block, std::uint64_t width,
                    std::uint64_t height)
        : mOwner(std::move(owner)), mBlock(std::move(block)), mWidth(width), mHeight(height)
    {
    }

    ~MemBlockWrapper() override
    {
        if (const auto owner = mOwner.lock()) {
            const std::lock_guard lock(owner->mutex);
            if (mWidth == owner->keyWidth && mHeight == owner->keyHeight) {
                owner->cache.push_back(std::move(mBlock));
            }
        }
    }

    void release() override { delete this; }
    UlvoImageSdk::Types::UUID interfaceId() const override { return mBlock->interfaceId(); }
    UlvoImageSdk::Types::UUID platformId() const override { return mBlock->platformId(); }
    std::uint64_t size() const override { return mBlock->size(); }
    void* data() override { return const_cast<void*>(std::as_const(*mBlock).data()); }
    const void* data() const override { return std::as_const(*mBlock).data(); }
    void* nativeHandle(const UlvoImageSdk::Types::UUID& platform) const override
    {
        return mBlock->nativeHandle(platform);
    }

private:
    std::weak_ptr<Impl> mOwner;
    SharedPtr<IMemoryBlock> mBlock;
    std::uint64_t mWidth;
    std::uint64_t mHeight;
};

Result CachedOutputAllocator::Impl::allocate(std::uint64_t widthBytes, std::uint64_t rows, std::uint64_t& outPitch,
                                             std::uint64_t* outOffset, SharedPtr<IMemoryBlock>& block,
                                             const std::shared_ptr<Impl>& self)
{
    std::vector<SharedPtr<IMemoryBlock>> dropped;
    SharedPtr<IMemoryBlock> inner;
    {
        const std::lock_guard lock(mutex);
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
            if (!inner) {
                return Result(ErrorCode::OutOfMemory, "Base allocator gave no block.");
            }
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
    SharedPtr<IMemoryBlock> wrapped(new (std::nothrow) MemBlockWrapper(self, std::move(inner), widthBytes, rows));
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

Result CachedOutputAllocator::free(SharedPtr<IMemoryBlock>)
{
    return Result(ErrorCode::Generic, "CachedOutputAllocator::free() can never be called.");
}

Result CachedOutputAllocator::releaseCache()
{
    std::vector<SharedPtr<IMemoryBlock>> dropped;
    const std::lock_guard lock(mImpl->mutex);
    dropped.swap(mImpl->cache);
    mImpl->keyWidth = 0;
    mImpl->keyHeight = 0;
    mImpl->pitch = 0;
    return Result::success();
}

} // namespace DalvLib::Sdk
