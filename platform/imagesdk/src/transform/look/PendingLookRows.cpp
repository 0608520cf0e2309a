/*
 * Makes a look's rows on demand and recycles the futures that stand for them. make fills a pooled
 * or new future, the first wait runs the rows in bands and publishes the end through mStatus, and
 * release empties the future and returns it to the pool. The pool's mutex guards only the list of
 * idle futures, while each future's mRunMutex lets one thread at a time make its picture.
 */
#include "transform/look/PendingLookRows.h"

#include "core/Pooling.h"
#include "platform/BlockBytes.h"
#include "transform/TransformInstanceBase.h"

#include <algorithm>
#include <new>
#include <vector>

namespace UlvoImageSdk::Transform::detail {

namespace {

struct FuturePool {
    static constexpr std::size_t kCapacity = 8;
    std::mutex mutex; // guards futures
    std::vector<PendingLookRows*> futures;
};

FuturePool& futurePool()
{
    static auto* pool = [] {
        auto* p = new FuturePool; // never destroyed: futures may be released until the process ends
        // Reserving the full capacity here means the push_back in release never has to allocate.
        p->futures.reserve(FuturePool::kCapacity);
        return p;
    }();
    return *pool;
}

} // namespace

SharedPtr<Platform::ITaskFuture> PendingLookRows::make(const Rows& rows, std::shared_ptr<const LookProgram> program,
                                                        SharedPtr<IAsyncSample> input,
                                                        SharedPtr<Threading::detail::TaskExecutor> executor,
                                                        SharedPtr<Platform::IMemoryBlock> output)
{
    PendingLookRows* future = nullptr;
    {
        FuturePool& pool = futurePool();
        const std::lock_guard lock(pool.mutex);
        if (!pool.futures.empty()) {
            future = pool.futures.back();
            pool.futures.pop_back();
        }
    }
    if (!future) {
        future = new (std::nothrow) PendingLookRows;
        if (!future) {
            return {};
        }
    }
    future->mRows = rows;
    future->mProgram = std::move(program);
    future->mInput = std::move(input);
    future->mExecutor = std::move(executor);
    future->mOutput = std::move(output);
    // A pooled future still carries its last status and outcome, so both are reset. Relaxed order
    // is enough because no other thread has the future yet.
    future->mStatus.store(0, std::memory_order_relaxed);
    future->mOutcome = Result::success();
    return SharedPtr<Platform::ITaskFuture>(future);
}

void PendingLookRows::release()
{
    // The references go before the pool lock is taken, so whatever their destruction sets off runs
    // outside it, and an idle future keeps no picture alive.
    mProgram.reset();
    mInput.reset();
    mExecutor.reset();
    mOutput.reset();
    {
        FuturePool& pool = futurePool();
        const std::lock_guard lock(pool.mutex);
        if (UlvoImageSdk::detail::kPoolObjects && pool.futures.size() < FuturePool::kCapacity) {
            pool.futures.push_back(this);
            return;
        }
    }
    delete this;
}

std::uint32_t PendingLookRows::status() const { return mStatus.load(std::memory_order_acquire); }

Result PendingLookRows::result() const
{
    // Success is also the answer while the rows are unmade or in progress, so callers need status
    // to tell whether the picture is done.
    return mStatus.load(std::memory_order_acquire) == 4 ? mOutcome : Result::success();
}

Result PendingLookRows::awaitInput() const { return awaitSample(*mInput, "LookTransform"); }

std::uint32_t PendingLookRows::wait()
{
    // A second waiter blocks here until the first has finished, then returns the stored status
    // without making the rows again.
    const std::lock_guard lock(mRunMutex);
    if (const std::uint32_t status = mStatus.load(std::memory_order_acquire); status != 0) {
        return status;
    }
    mStatus.store(1, std::memory_order_release);
    if (Result input = awaitInput(); !input) {
        mOutcome = std::move(input);
        mStatus.store(4, std::memory_order_release);
        return 4;
    }
    const Rows& r = mRows;
    const LookProgram& program = *mProgram;
    // Two bands per thread, but no more than there are rows and at least one: 8 threads give 16
    // bands for 1080 rows, and 5 for 5 rows.
    const std::uint32_t bands =
        std::max<std::uint32_t>(1, std::min<std::uint32_t>(r.height, 2 * std::max<std::uint32_t>(1, mExecutor->threadCount())));
    // Pool threads waiting for this picture wait on mRunMutex: the caller takes bands too.
    const bool ok = mExecutor->parallelForAlongside(bands, [&](std::uint32_t band) {
        // Each band ends where the next begins, so no row is skipped or made twice: 1080 rows in
        // 16 bands start with 0 to 67, then 67 to 135.
        const auto y0 = static_cast<std::uint32_t>(std::uint64_t(r.height) * band / bands);
        const auto y1 = static_cast<std::uint32_t>(std::uint64_t(r.height) * (band + 1) / bands);
        for (std::uint32_t y = y0; y < y1; ++y) {
            r.run(program, reinterpret_cast<const float*>(r.in + y * r.inPitch),
                  reinterpret_cast<float*>(r.out + y * r.outPitch), r.width, r.channels);
        }
    });
    if (!ok) {
        mOutcome = Result(ErrorCode::Generic, "LookTransform: a band of rows failed");
    } else if (mOutput) {
        // Comes before the release store below, so a thread that reads status 2 also sees what
        // this call did.
        Platform::detail::blockWritten(*mOutput);
    }
    const std::uint32_t status = ok ? 2 : 4;
    mStatus.store(status, std::memory_order_release);
    return status;
}

} // namespace UlvoImageSdk::Transform::detail
