/*
 * Makes the objects that carry one frame's number, rate, metadata, memory and future, and recycles
 * them through a free list shared by the whole process. The free functions that build samples go
 * through make, which takes an idle object or allocates one; release empties an object and puts it
 * back or deletes it. The list has its own mutex, held only to push or pop, so allocating and
 * deleting happen outside it.
 */
#include "transform/AsyncSample.h"

#include "core/Pooling.h"

#include <mutex>
#include <new>
#include <vector>

namespace UlvoImageSdk::Transform {

namespace detail {

namespace {

struct SamplePool {
    static constexpr std::size_t kCapacity = 64;
    std::mutex mutex; // guards samples
    std::vector<AsyncSample*> samples;
};

SamplePool& samplePool()
{
    static auto* pool = [] {
        auto* p = new SamplePool; // never destroyed: samples may be released until the process ends
        p->samples.reserve(SamplePool::kCapacity);
        return p;
    }();
    return *pool;
}

} // namespace

AsyncSample* AsyncSample::make(std::uint64_t frame, const Types::Rational& rate,
                               SharedPtr<const Metadata::IMetaElement> metadata,
                               SharedPtr<Platform::IMemoryBlock> memory, SharedPtr<Platform::ITaskFuture> future)
{
    AsyncSample* sample = nullptr;
    {
        SamplePool& pool = samplePool();
        std::lock_guard lock(pool.mutex);
        if (!pool.samples.empty()) {
            sample = pool.samples.back();
            pool.samples.pop_back();
        }
    }
    if (!sample) {
        return new (std::nothrow) AsyncSample(frame, rate, std::move(metadata), std::move(memory), std::move(future));
    }
    // A pooled object still holds the frame number and rate of its previous use, as release
    // empties only the three pointers, so every field is set again here.
    sample->mFrame = frame;
    sample->mRate = rate;
    sample->mMetadata = std::move(metadata);
    sample->mMemory = std::move(memory);
    sample->mFuture = std::move(future);
    return sample;
}

void AsyncSample::release()
{
    // Emptied before the lock is taken, so a destructor run by a last reference does not run under
    // the pool's mutex, and an idle sample keeps no memory block alive.
    mMetadata.reset();
    mMemory.reset();
    mFuture.reset();
    {
        SamplePool& pool = samplePool();
        std::lock_guard lock(pool.mutex);
        // With 64 idle samples held, the next one released is deleted. The reserve at creation
        // covers all 64, so this push_back never reallocates.
        if (UlvoImageSdk::detail::kPoolObjects && pool.samples.size() < SamplePool::kCapacity) {
            pool.samples.push_back(this);
            return;
        }
    }
    delete this;
}

} // namespace detail

Result makeAsyncSample(std::uint64_t frameNumber, const Types::Rational& rate,
                       SharedPtr<const Metadata::IMetaElement> metadata, SharedPtr<Platform::IMemoryBlock> memory,
                       SharedPtr<Platform::ITaskFuture> future, SharedPtr<IAsyncSample>& sample)
{
    SharedPtr<IAsyncSample> made(
        detail::AsyncSample::make(frameNumber, rate, std::move(metadata), std::move(memory), std::move(future)));
    // On failure the caller's sample is left as it was.
    if (!made) {
        return Result(ErrorCode::OutOfMemory, "makeSample: out of memory");
    }
    sample = std::move(made);
    return Result::success();
}

Result makeSample(std::uint64_t frameNumber, const Types::Rational& rate,
                  SharedPtr<const Metadata::IMetaElement> metadata, SharedPtr<Platform::IMemoryBlock> memory,
                  SharedPtr<IAsyncSample>& sample)
{
    return makeAsyncSample(frameNumber, rate, std::move(metadata), std::move(memory), {}, sample);
}

Types::UUID transformInstanceInterfaceId() noexcept
{
    static const Types::UUID id("facca5d7-c495-4822-a90a-5be557b6c00d");
    return id;
}

} // namespace UlvoImageSdk::Transform
