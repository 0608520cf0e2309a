/*
 * Recycles image memory between a frame that is destroyed and the next one decoded. give appends
 * at the back of a queue, take searches from the back and freeOne drops from the front, so
 * recently returned buffers are reused first and old ones go first. The mutex covers the queue and
 * the reuse counter, while ResidentBytes is told of freed bytes after the lock is left.
 */
#include "BoundaryLayer/Caches/FrameBufferPool.h"

#include <cstdlib>
#include <new>
#include <utility>

namespace DalvQt {

void FrameBufferPool::Free::operator()(std::uint8_t* bytes) const { std::free(bytes); }

FrameBufferPool::FrameBufferPool(std::shared_ptr<ResidentBytes> resident, std::size_t maxBuffers)
    : mResident(std::move(resident)), mMaxBuffers(maxBuffers)
{
}

FrameBufferPool::~FrameBufferPool()
{
    // Each kept buffer still holds a reservation, which destroying the deque alone would not
    // release.
    while (freeOne()) {
    }
}

FrameBufferPool::Buffer FrameBufferPool::allocate(std::size_t size)
{
    // calloc: large images come as untouched zero pages; one byte at least, so that an empty image has a
    // pointer of its own.
    Buffer buffer(static_cast<std::uint8_t*>(std::calloc(size == 0 ? 1 : size, 1)));
    if (!buffer)
        throw std::bad_alloc();
    return buffer;
}

FrameBufferPool::Buffer FrameBufferPool::take(std::size_t size)
{
    std::lock_guard lock(mMutex);
    for (auto it = mKept.rbegin(); it != mKept.rend(); ++it) {
        if (it->size == size) {
            Buffer buffer = std::move(it->buffer);
            // The base of a reverse iterator lies one element further on, so next(it).base() is
            // the element just found.
            mKept.erase(std::next(it).base());
            ++mReused;
            return buffer;
        }
    }
    return nullptr;
}

void FrameBufferPool::give(Buffer buffer, std::size_t size)
{
    Kept dropped{nullptr, 0};
    {
        std::lock_guard lock(mMutex);
        if (mMaxBuffers == 0) {
            dropped = Kept{std::move(buffer), size};
        } else {
            // With room for two and A, B kept, giving C drops A and leaves B, C.
            if (mKept.size() == mMaxBuffers) {
                dropped = std::move(mKept.front());
                mKept.pop_front();
            }
            mKept.push_back(Kept{std::move(buffer), size});
        }
    }
    // Freed outside the lock.
    if (dropped.buffer) {
        dropped.buffer.reset();
        mResident->release(dropped.size);
    }
}

bool FrameBufferPool::freeOne()
{
    Kept dropped{nullptr, 0};
    {
        std::lock_guard lock(mMutex);
        if (mKept.empty())
            return false;
        dropped = std::move(mKept.front());
        mKept.pop_front();
    }
    dropped.buffer.reset();
    mResident->release(dropped.size);
    return true;
}

std::size_t FrameBufferPool::keptCount() const
{
    std::lock_guard lock(mMutex);
    return mKept.size();
}

std::uint64_t FrameBufferPool::reusedCount() const
{
    std::lock_guard lock(mMutex);
    return mReused;
}

} // namespace DalvQt
