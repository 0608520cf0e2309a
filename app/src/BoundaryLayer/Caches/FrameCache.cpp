/*
 * Fills a clip's frame cache in the background while readers ask for frames. getFrame records the
 * current frame and returns an item at once; a prefetch thread turns that request into a plan,
 * queues the planned frames that are not cached and evicts the cached ones outside the plan. The
 * threads then decode the queue, taking an item from New to Pending and on to Ready, or back to
 * New when no data came of it. Evicted items with data wait in a release queue until a decode
 * needs their turn or their room.
 */
#include "BoundaryLayer/Caches/FrameCache.h"

#include "BoundaryLayer/DalvLibUtils.h"
#include "BoundaryLayer/LibraryErrorTranslation.h"
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Input/MxfSource.h"

#include <DalvCpus/WorkerPriority.h>

#include <QDebug>

#include <algorithm>
#include <climits>
#include <limits>
#include <stdexcept>

namespace DalvQt {

namespace {

constexpr int kGiBShift = 30;
// Released image buffers kept for reuse: one frame is evicted and one decoded per step of playback;
// the second covers a reader still holding the evicted frame.
constexpr std::size_t kKeptBuffers = 2;

std::uint64_t capacityBytes(std::uint64_t cacheSizeGiB)
{
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // Sizes from 2^34 GiB up would lose their high bits in the shift, so they saturate instead. 8
    // GiB gives 8589934592 bytes.
    return cacheSizeGiB > (kMax >> kGiBShift) ? kMax : cacheSizeGiB << kGiBShift;
}

std::uint64_t addBytes(std::uint64_t total, std::uint64_t bytes)
{
    // Compared with the room left, because the sum itself would already have wrapped.
    if (bytes > std::numeric_limits<std::uint64_t>::max() - total)
        throw std::overflow_error("frame size beyond 64 bits");
    return total + bytes;
}

int clampFrameCount(std::int64_t count)
{
    // A negative count becomes 0, which keeps -1 free to mean that no count has been read.
    return static_cast<int>(std::clamp<std::int64_t>(count, 0, INT_MAX));
}

} // namespace

FrameCache::FrameCache(std::uint64_t cacheSizeGiB, const QString& clipPath, std::size_t prefetchThreadCount,
                       std::unique_ptr<IPrefetchStrategy> strategy)
    : FrameCache(Bytes{capacityBytes(cacheSizeGiB)}, clipPath, prefetchThreadCount, std::move(strategy))
{
}

FrameCache::FrameCache(Bytes capacity, const QString& clipPath, std::size_t prefetchThreadCount,
                       std::unique_ptr<IPrefetchStrategy> strategy)
    : mClipPath(clipPath), mCapacity(capacity.capacity), mResident(std::make_shared<ResidentBytes>(mCapacity)),
      mBuffers(std::make_shared<FrameBufferPool>(mResident, kKeptBuffers)), mStrategy(std::move(strategy))
{
    mThreads.reserve(prefetchThreadCount);
    // The destructor does not run for a constructor that throws, and destroying a joinable
    // std::thread ends the program, so the threads have to be joined here.
    try {
        for (std::size_t i = 0; i < prefetchThreadCount; ++i)
            mThreads.emplace_back([this] { prefetchLoop(); });
    } catch (...) {
        // A thread the system refused: those already running end before the error leaves.
        stopThreads();
        throw;
    }
}

// The threads use the members, so they are joined before any member is destroyed.
FrameCache::~FrameCache() { stopThreads(); }

void FrameCache::stopThreads()
{
    {
        std::lock_guard lock(mWorkLock);
        // Set under the lock so that a thread between testing its wait condition and going to
        // sleep cannot miss the notification.
        mStop = true;
    }
    mWorkCondition.notify_all();
    for (std::thread& thread : mThreads)
        thread.join();
    mThreads.clear();
}

std::shared_ptr<CacheItem> FrameCache::getFrame(int frame)
{
    // Nothing here waits for a decode: the item returned may still be New or Pending.
    setCurrentFrame(frame);
    return findOrCreateItem(frame);
}

std::size_t FrameCache::itemCount() const
{
    std::shared_lock lock(mItemLock);
    return mItems.size();
}

std::optional<std::size_t> FrameCache::cachedImageSize(int frame) const
{
    std::shared_ptr<CacheItem> item;
    {
        std::shared_lock lock(mItemLock);
        const auto found = mItems.find(frame);
        if (found == mItems.end())
            return std::nullopt;
        // The copied pointer keeps the item alive once the map is unlocked, so an eviction in
        // between does no harm and the two locks are not held together.
        item = found->second;
    }
    std::lock_guard lock(item->mutex);
    if (item->state != CacheItem::Ready || !item->data)
        return std::nullopt;
    return item->data->image().size();
}

void FrameCache::setCurrentFrame(int frame)
{
    {
        std::lock_guard lock(mWorkLock);
        // The next read asks again.
        if (mReplanning)
            return;
        mReplanRequested = true;
        // Stored before the work lock is left, so a replan that takes this request sees this frame.
        std::lock_guard frameLock(mFrameLock);
        // For an unchanged frame the request stays raised but wakes nobody; a thread finds it when
        // it next tests its wait condition.
        if (frame == mCurrentFrame)
            return;
        mCurrentFrame = frame;
    }
    // One thread is enough to replan; evict wakes the others when there is a new queue.
    mWorkCondition.notify_one();
}

std::shared_ptr<CacheItem> FrameCache::findOrCreateItem(int frame)
{
    {
        std::shared_lock lock(mItemLock);
        const auto found = mItems.find(frame);
        if (found != mItems.end())
            return found->second;
    }
    auto item = std::make_shared<CacheItem>();
    std::unique_lock lock(mItemLock);
    // Another thread may have added the frame between the two locks. try_emplace then keeps that
    // item and the new one is discarded, so both callers share one item.
    return mItems.try_emplace(frame, std::move(item)).first->second;
}

void FrameCache::replan(std::size_t maxFrames)
{
    {
        std::lock_guard lock(mWorkLock);
        // Several threads can leave the wait for the same request. The first to get here takes it
        // and the others go back to waiting.
        if (!mReplanRequested)
            return;
        mReplanRequested = false;
        mReplanning = true;
        // The old plan's frames are dropped at once, and mReplanning keeps threads from taking
        // work until evict clears it.
        mWorkQueue.clear();
    }
    int current = -1;
    int count = -1;
    {
        std::lock_guard lock(mFrameLock);
        current = mCurrentFrame;
        count = mFrameCount;
    }
    const std::vector<int> plan = mStrategy->plan(current, count, maxFrames);
    std::unordered_set<int> unplannedCached;
    {
        std::lock_guard lock(mCachedLock);
        unplannedCached = mCached;
    }
    std::vector<int> queue;
    // What is left in the set after this loop gets evicted. With 3 and 4 cached and a plan of 4,
    // 5, 6, frame 4 is kept, 5 and 6 are queued and 3 is evicted.
    for (const int frame : plan) {
        if (unplannedCached.erase(frame) == 0)
            queue.push_back(frame);
    }
    {
        // No thread takes from this queue before evict has run, so the first decodes of the new
        // plan find the evicted items ready to be freed.
        std::lock_guard lock(mWorkLock);
        mWorkQueue = std::move(queue);
    }
    evict(unplannedCached, std::unordered_set<int>(plan.begin(), plan.end()));
}

void FrameCache::evict(const std::unordered_set<int>& unplannedCached, const std::unordered_set<int>& planned)
{
    std::unique_lock itemLock(mItemLock, std::defer_lock);
    std::unique_lock releaseLock(mReleaseLock, std::defer_lock);
    std::unique_lock cachedLock(mCachedLock, std::defer_lock);
    // Taking the three together avoids a deadlock whatever order they are named in, and lets a
    // frame leave the map and the cached set in one step.
    std::lock(itemLock, releaseLock, cachedLock);
    for (const int frame : unplannedCached) {
        const auto found = mItems.find(frame);
        if (found != mItems.end()) {
            std::lock_guard item(found->second->mutex);
            // Freed later, by the next decode, outside these locks.
            if (found->second->data)
                mReleaseQueue.push_back(found->second);
        }
        mItems.erase(frame);
        mCached.erase(frame);
    }
    // Items that readers created for frames no plan covers; keeps the map bounded.
    for (auto it = mItems.begin(); it != mItems.end();) {
        bool drop = false;
        if (planned.count(it->first) == 0) {
            std::lock_guard item(it->second->mutex);
            // A Pending item stays, since a thread is decoding into it; once cached it can be
            // evicted by a later replan.
            drop = it->second->state == CacheItem::New;
            // A thread in storeFrame may already hold this item. The mark stops it from decoding
            // into one that is no longer in the map.
            if (drop)
                it->second->dropped = true;
        }
        it = drop ? mItems.erase(it) : std::next(it);
    }
    {
        // The work lock comes after the item locks in the lock order, so it may be taken while
        // they are held.
        std::lock_guard lock(mWorkLock);
        mReplanning = false;
    }
    mWorkCondition.notify_all();
}

std::shared_ptr<CacheItem> FrameCache::takeReleased()
{
    std::lock_guard lock(mReleaseLock);
    if (mReleaseQueue.empty())
        return nullptr;
    // The item is handed out rather than destroyed here, so that its data is freed outside the
    // release lock. A reader that still holds the item keeps its bytes alive until it lets go.
    std::shared_ptr<CacheItem> item = std::move(mReleaseQueue.front());
    mReleaseQueue.pop_front();
    return item;
}

void FrameCache::storeFrame(int frame, DalvLib::Input::IClipSource& source)
{
    // One evicted frame is freed per decode (more when this frame needs their room), before the decode
    // so that its bytes count no more.
    takeReleased().reset();
    const std::shared_ptr<CacheItem> item = findOrCreateItem(frame);
    {
        std::lock_guard lock(item->mutex);
        // Pending: another thread decodes it; ready: cached already.
        if (item->state != CacheItem::New || item->dropped)
            return;
        // The test and this change happen under one lock, so of two threads with the same frame
        // only one decodes it.
        item->state = CacheItem::Pending;
    }
    std::shared_ptr<FrameData> data;
    try {
        data = decode(frame, source);
    } catch (const DalvQtErrorValue& e) {
        // With data left null the item returns to New below and the frame stays out of mCached, so
        // a later replan that covers it queues it again.
        logHandled(e, "Prefetch of the frame failed; it is read directly.", __FILE__, __LINE__);
    }
    if (data) {
        std::lock_guard lock(mCachedLock);
        mCached.insert(frame);
    }
    {
        std::lock_guard lock(item->mutex);
        item->data = std::move(data);
        item->state = item->data ? CacheItem::Ready : CacheItem::New;
    }
    // Waiting readers copy the frame or, when it stays new, read it directly.
    item->changed.notify_all();
}

// Returns null, without an error, when the frame does not fit even after the kept buffers and the
// released items are used up.
std::shared_ptr<FrameData> FrameCache::decode(int frame, DalvLib::Input::IClipSource& source)
{
    return translateLibraryCall({}, __FILE__, __LINE__, [&]() -> std::shared_ptr<FrameData> {
        const std::uint64_t n = static_cast<std::uint64_t>(frame);
        const std::size_t imageSize = source.getImageSize(n);
        const std::uint16_t channels = source.getAudioChannelCount();
        std::vector<std::size_t> audioSizes;
        std::uint64_t bytes = imageSize;
        for (std::uint16_t c = 0; c < channels; ++c) {
            audioSizes.push_back(source.getAudioDataSize(n, c));
            bytes = addBytes(bytes, audioSizes.back());
        }
        // A kept buffer of this size comes with its bytes reserved. Kept buffers of other sizes, then
        // frames evicted earlier (whose buffers are kept when they go), make room.
        FrameBufferPool::Buffer image = mBuffers->take(imageSize);
        // A recycled image already has its reservation, so only the sound is added. For an image
        // of 1000 bytes and two channels of 100, bytes is 1200 and just 200 are reserved; without
        // a recycled buffer it is the full 1200.
        while (!mResident->tryReserve(image ? bytes - imageSize : bytes)) {
            if (mBuffers->freeOne())
                continue;
            // The item returned is destroyed at the end of this condition, so unless a reader
            // holds it, its bytes are given back before the next attempt.
            if (!takeReleased()) {
                if (image)
                    mBuffers->give(std::move(image), imageSize);
                // The buffer goes back with its reservation, so the resident total stays right.
                return nullptr;
            }
            // The frame just freed may have put a buffer of the right size into the pool; with it
            // the next attempt needs room for the sound only.
            if (!image)
                image = mBuffers->take(imageSize);
        }
        // From here FrameData owns the reservation and returns it when destroyed, so a read that
        // throws below needs no clean-up.
        auto data = std::make_shared<FrameData>(std::move(image), imageSize, audioSizes, bytes, mBuffers);
        // These spans point into the vectors of data->audio, which must not be resized while the
        // read runs.
        std::vector<DalvLib::span<std::uint8_t>> audio(data->audio.begin(), data->audio.end());
        try {
            source.readFrame(n, data->image(), audio, data->metadata);
        } catch (const DalvLib::ErrorValue& e) {
            // A frame whose sound cannot be read is kept without it; a file that cannot be read is not
            // read twice.
            if (audio.empty() || e.code() == DalvLib::ResultCode::FILE_IO_ERROR)
                throw;
            source.readFrame(n, data->image(), {}, data->metadata);
            data->soundUnreadable = true;
        }
        return data;
    });
}

void FrameCache::prefetchLoop()
{
    DalvCpus::lowerToPixelWorkerPriority();
    // An exception that left a thread's function would end the program, so it is logged and only
    // this thread stops.
    try {
        runPrefetch();
    } catch (const DalvQtErrorValue& e) {
        logHandled(e, "Shutdown prefetchLoop", __FILE__, __LINE__);
    } catch (const std::exception& e) {
        qDebug().noquote() << "Shutdown prefetchLoop:" << e.what();
    }
}

void FrameCache::runPrefetch()
{
    const std::unique_ptr<DalvLib::Input::IClipSource> source = DalvLibUtils::createClipSource(mClipPath);
    if (!source) {
        qDebug() << "Prefetch clip source could not be created.";
        return;
    }
    if (auto* mxf = dynamic_cast<DalvLib::Input::MxfSource*>(source.get())) {
        // A file that needs recovery is not prefetched: the thread ends before it reads a frame
        // count.
        if (translateLibraryCall({}, __FILE__, __LINE__, [&] { return mxf->needsRecovery(); }))
            return;
    }
    if (!readFrameCount(*source))
        return;
    for (;;) {
        std::unique_lock lock(mWorkLock);
        // A stop ends the wait even during a replan; otherwise threads sleep until the replan is
        // over and there is a request or a queued frame.
        mWorkCondition.wait(lock, [this] {
            return mStop || (!mReplanning && (mReplanRequested || !mWorkQueue.empty()));
        });
        // A request goes before queued frames, because the queue was planned for an earlier
        // position.
        if (mReplanRequested) {
            // Left before the budget is read, since frameBudget takes the item lock, which must
            // not be taken after the work lock.
            lock.unlock();
            replan(frameBudget(*source));
        } else if (mStop) {
            return;
        } else {
            const int frame = mWorkQueue.front();
            mWorkQueue.erase(mWorkQueue.begin());
            // Unlocked before the decode so that other threads can take the next frames meanwhile.
            lock.unlock();
            storeFrame(frame, *source);
        }
    }
}

bool FrameCache::readFrameCount(DalvLib::Input::IClipSource& source)
{
    {
        std::lock_guard lock(mFrameLock);
        // Another thread has already stored the count, and all threads share it.
        if (mFrameCount != -1)
            return true;
    }
    // Read outside the frame lock: readers take it on every read.
    std::int64_t count = 0;
    try {
        // A clip with fewer readable frames than its duration says (a recovered one) is read no further.
        count = translateLibraryCall({}, __FILE__, __LINE__, [&] {
            const std::int64_t duration = source.getStaticMetadata().clipInfo.clipDuration;
            const std::uint64_t frames = source.getFrameCount();
            // Capped before the cast so that a huge unsigned count cannot turn negative. A
            // duration of 1000 with 940 readable frames gives 940.
            return std::min<std::int64_t>(duration, static_cast<std::int64_t>(std::min<std::uint64_t>(frames, INT_MAX)));
        });
    } catch (const DalvQtErrorValue& e) {
        logHandled(e, "Shutdown prefetchLoop", __FILE__, __LINE__);
        return false;
    }
    std::lock_guard lock(mFrameLock);
    // Two threads may both have read the count; the first one stored stands.
    if (mFrameCount == -1)
        mFrameCount = clampFrameCount(count);
    return true;
}

std::size_t FrameCache::frameBudget(DalvLib::Input::IClipSource& source)
{
    std::unique_lock lock(mItemLock);
    try {
        // Frame 0 stands for every frame.
        const std::uint64_t bytes = translateLibraryCall({}, __FILE__, __LINE__, [&] {
            std::uint64_t total = source.getImageSize(0);
            const std::uint16_t channels = source.getAudioChannelCount();
            for (std::uint16_t c = 0; c < channels; ++c)
                total = addBytes(total, source.getAudioDataSize(0, c));
            return total;
        });
        // Rounded down: a capacity of 1000 bytes and a frame of 300 give 3 frames. A frame of no
        // bytes gives a budget of 0 instead of a division by zero.
        mFrameBudget = bytes == 0 ? 0 : static_cast<std::size_t>(mCapacity / bytes);
    } catch (const DalvQtErrorValue& e) {
        // A clip whose files went keeps what it cached: those frames can still be shown.
        logHandled(e, "The frame budget stays as it was.", __FILE__, __LINE__);
    }
    return mFrameBudget;
}

} // namespace DalvQt
