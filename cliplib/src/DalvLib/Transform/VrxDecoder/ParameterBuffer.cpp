/*
 * Keeps parameter buffers for reuse and lends them out as shared pointers. A buffer is either in
 * the free list, owned there, or in the used list as a raw pointer; its shared pointer's deleter
 * moves it back. getBuffer answers null when none is free, and the caller then makes one and
 * passes it to addNewBuffer. The mutex guards both lists.
 */
#include "DalvLib/Transform/VrxDecoder/ParameterBuffer.h"

#include "DalvLib/ErrorValue.h"

#include <Metal/Buffer.h>

#include <algorithm>

namespace DalvLib::Sdk::VrxDecoder {

ParameterBuffer::~ParameterBuffer() = default;

MetalParameterBuffer::MetalParameterBuffer(MTL::Buffer* buffer)
    : mBuffer(buffer), mLength(buffer ? buffer->length() : 0), mOwned(buffer)
{
}

MetalParameterBuffer::~MetalParameterBuffer()
{
    if (mOwned) {
        mOwned->release();
    }
}

std::shared_ptr<ParameterBufferCache> ParameterBufferCache::create()
{
    std::shared_ptr<ParameterBufferCache> cache(new ParameterBufferCache);
    // The cache needs its own shared pointer to hand to deleters. Kept as a strong reference, it
    // would stop the cache from ever being destroyed.
    cache->mSelf = cache;
    return cache;
}

ParameterBufferCache::~ParameterBufferCache()
{
    // Free buffers go with their unique_ptr, but used ones are raw pointers and have to be deleted
    // here. One can be left when returnBuffer failed in a deleter.
    for (ParameterBuffer* buffer : mUsedBuffers) {
        delete buffer;
    }
}

std::shared_ptr<ParameterBuffer> ParameterBufferCache::getBuffer()
{
    ParameterBuffer* buffer = nullptr;
    {
        const std::lock_guard lock(mMutex);
        if (mFreeBuffers.empty()) {
            return {};
        }
        // Room is made before the buffer leaves its unique_ptr, so the push_back below cannot
        // throw and lose it.
        mUsedBuffers.reserve(mUsedBuffers.size() + 1);
        buffer = mFreeBuffers.back().release();
        mFreeBuffers.pop_back();
        mUsedBuffers.push_back(buffer);
    }
    return handOut(buffer);
}

std::shared_ptr<ParameterBuffer> ParameterBufferCache::addNewBuffer(std::unique_ptr<ParameterBuffer> buffer)
{
    {
        const std::lock_guard lock(mMutex);
        // The unique_ptr still owns the buffer here, so a failing push_back frees it.
        mUsedBuffers.push_back(buffer.get());
    }
    return handOut(buffer.release());
}

// Outside the lock: when the pointer cannot be made, its deleter gives the buffer back before the
// exception passes on.
std::shared_ptr<ParameterBuffer> ParameterBufferCache::handOut(ParameterBuffer* buffer)
{
    std::shared_ptr<ParameterBufferCache> self;
    try {
        self = std::shared_ptr<ParameterBufferCache>(mSelf);
    } catch (...) {
        returnBuffer(buffer);
        throw;
    }
    return std::shared_ptr<ParameterBuffer>(buffer, [cache = std::move(self)](ParameterBuffer* returned) mutable {
        try {
            cache->returnBuffer(returned);
        } catch (...) {
            // Only buffers of this cache come here.
        }
        // Lets go of the cache now, not when the control block dies, which a weak pointer could
        // delay. The lock is already free if this destroys the cache.
        cache.reset();
    });
}

void ParameterBufferCache::returnBuffer(ParameterBuffer* buffer)
{
    const std::lock_guard lock(mMutex);
    const auto found = std::find(mUsedBuffers.begin(), mUsedBuffers.end(), buffer);
    if (found == mUsedBuffers.end()) {
        DALV_THROW(UNKNOWN_ERROR, "Internal Error: returning buffer not found");
    }
    // Reserving first means the move between the lists cannot fail halfway; if this throws, the
    // buffer simply stays in the used list.
    mFreeBuffers.reserve(mFreeBuffers.size() + 1);
    mFreeBuffers.emplace_back(buffer);
    mUsedBuffers.erase(found);
}

std::size_t ParameterBufferCache::freeCount() const
{
    const std::lock_guard lock(mMutex);
    return mFreeBuffers.size();
}

std::size_t ParameterBufferCache::usedCount() const
{
    const std::lock_guard lock(mMutex);
    return mUsedBuffers.size();
}

} // namespace DalvLib::Sdk::VrxDecoder
