#pragma once

#include "BoundaryLayer/Caches/CacheItem.h"
#include "BoundaryLayer/Caches/FrameBufferPool.h"
#include "BoundaryLayer/Caches/IPrefetchStrategy.h"
#include "BoundaryLayer/Caches/ResidentBytes.h"
#include "DalvLib/Input/IClipSource.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace DalvQt {

// Decoded frames of one clip in memory, filled around the current frame by prefetch threads that read
// the clip through sources of their own (opened from the clip path). The capacity holds twice: the plan
// holds at most capacity / (bytes of frame 0) frames, and a frame whose data would take the resident
// bytes above the capacity is not decoded. Released frames' image buffers serve the next frames of their
// size (counted in the resident bytes while kept). A prefetch thread that cannot open the clip or read its
// frame count ends; the cache then never decodes and every item stays new.
// getFrame may be called on any thread; the destructor waits for the decode or replan in hand.
// Lock order: item lock, release lock and cached-set lock (taken together), then an item's mutex, then
// the work lock, then the frame lock; every other path holds one lock at a time.
class FrameCache {
public:
    // A capacity in bytes rather than whole GiB.
    struct Bytes {
        std::uint64_t capacity;
    };

    FrameCache(std::uint64_t cacheSizeGiB, const QString& clipPath, std::size_t prefetchThreadCount,
               std::unique_ptr<IPrefetchStrategy> strategy);
    FrameCache(Bytes capacity, const QString& clipPath, std::size_t prefetchThreadCount,
               std::unique_ptr<IPrefetchStrategy> strategy);
    ~FrameCache();
    FrameCache(const FrameCache&) = delete;
    FrameCache& operator=(const FrameCache&) = delete;

    // Makes the frame the current one (asking for a replan) and returns its item, created new if needed.
    std::shared_ptr<CacheItem> getFrame(int frame);

    std::uint64_t capacity() const { return mCapacity; }
    // Bytes of decoded frames still alive (in the map, waiting for release, or held by readers) and of
    // image buffers kept for reuse.
    std::uint64_t residentBytes() const { return mResident->resident(); }
    std::uint64_t peakResidentBytes() const { return mResident->peak(); }
    std::size_t itemCount() const;
    // The image size of a frame held ready, without asking its source (whose files may be gone); none
    // for a frame not cached.
    std::optional<std::size_t> cachedImageSize(int frame) const;
    // Image buffers kept for reuse, and how many decodes reused one.
    std::size_t keptBufferCount() const { return mBuffers->keptCount(); }
    std::uint64_t reusedBufferCount() const { return mBuffers->reusedCount(); }

private:
    void setCurrentFrame(int frame);
    std::shared_ptr<CacheItem> findOrCreateItem(int frame);
    void replan(std::size_t maxFrames);
    void evict(const std::unordered_set<int>& unplannedCached, const std::unordered_set<int>& planned);
    void storeFrame(int frame, DalvLib::Input::IClipSource& source);
    std::shared_ptr<FrameData> decode(int frame, DalvLib::Input::IClipSource& source);
    void prefetchLoop();
    // Tells the prefetch threads to stop and joins them.
    void stopThreads();
    void runPrefetch();
    bool readFrameCount(DalvLib::Input::IClipSource& source);
    // The frames the capacity holds, from frame 0's size; the last known budget (0 at first) when the size
    // cannot be read.
    std::size_t frameBudget(DalvLib::Input::IClipSource& source);
    std::shared_ptr<CacheItem> takeReleased();

    const QString mClipPath;
    const std::uint64_t mCapacity;
    const std::shared_ptr<ResidentBytes> mResident;
    const std::shared_ptr<FrameBufferPool> mBuffers;

    mutable std::shared_mutex mItemLock;
    std::size_t mFrameBudget = 0; // guarded by mItemLock
    std::unordered_map<int, std::shared_ptr<CacheItem>> mItems; // guarded by mItemLock

    const std::unique_ptr<IPrefetchStrategy> mStrategy;
    std::vector<std::thread> mThreads;

    std::atomic<bool> mStop{false}; // set under mWorkLock
    bool mReplanRequested = false;  // guarded by mWorkLock
    bool mReplanning = false;       // guarded by mWorkLock
    std::mutex mWorkLock;
    std::condition_variable mWorkCondition;
    std::vector<int> mWorkQueue; // guarded by mWorkLock; taken from the front

    std::mutex mCachedLock;
    std::unordered_set<int> mCached; // guarded by mCachedLock: decoded and not evicted since

    std::mutex mFrameLock;
    int mCurrentFrame = -1; // guarded by mFrameLock
    int mFrameCount = -1;   // guarded by mFrameLock

    std::mutex mReleaseLock;
    std::deque<std::shared_ptr<CacheItem>> mReleaseQueue; // guarded by mReleaseLock; evicted, oldest first
};

} // namespace DalvQt
