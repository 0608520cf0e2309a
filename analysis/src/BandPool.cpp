/*
 * Spreads numbered bands over helper threads and the calling thread, which draw indices from one
 * counter under a shared mutex and run the bands unlocked. run publishes a job, wakes the helpers,
 * draws bands itself and then waits for those still running. Helpers sleep between jobs until the
 * destructor sets the stop flag.
 */
#include "DalvAnalysis/BandPool.h"

namespace DalvAnalysis {

BandPool::BandPool(std::size_t helpers, std::function<void()> onHelperStart)
{
    mHelpers.reserve(helpers);
    try {
        for (std::size_t i = 0; i < helpers; ++i) {
            mHelpers.emplace_back([this, onHelperStart] {
                if (onHelperStart) {
                    try {
                        onHelperStart();
                    } catch (...) {
                        // A helper that could not be set up still counts.
                    }
                }
                helperLoop();
            });
        }
    } catch (...) {
        // Fewer helpers than asked (no thread could be made): the caller does the rest.
    }
}

BandPool::~BandPool()
{
    {
        // Set under the lock, so a helper between testing its condition and sleeping cannot miss
        // the wake-up.
        std::lock_guard lock(mMutex);
        mStop = true;
    }
    mWake.notify_all();
    for (std::thread& helper : mHelpers)
        helper.join();
}

void BandPool::run(std::size_t bands, const std::function<void(std::size_t)>& band)
{
    if (bands == 0)
        return;
    std::unique_lock lock(mMutex);
    mBand = &band;
    mBands = bands;
    mNext = 0;
    mError = nullptr;
    ++mJob;
    // The lock is held until work takes band 0, so a lone band runs on the caller.
    if (bands > 1)
        mWake.notify_all();
    work(lock);
    // Waiting for mRunning too keeps the caller's band object alive until no helper uses it.
    mDone.wait(lock, [this] { return mNext == mBands && mRunning == 0; });
    mBand = nullptr;
    if (std::exception_ptr error = std::exchange(mError, nullptr))
        std::rethrow_exception(error);
}

void BandPool::work(std::unique_lock<std::mutex>& lock)
{
    while (mBand != nullptr && mNext < mBands) {
        const std::size_t i = mNext++;
        const std::function<void(std::size_t)>& band = *mBand;
        ++mRunning;
        lock.unlock();
        std::exception_ptr error;
        try {
            band(i);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        --mRunning;
        // Later errors are dropped, and the remaining bands still run.
        if (error && !mError)
            mError = error;
    }
    if (mNext == mBands && mRunning == 0)
        mDone.notify_all();
}

void BandPool::helperLoop()
{
    std::unique_lock lock(mMutex);
    std::size_t seen = 0;
    for (;;) {
        mWake.wait(lock, [&] { return mStop || (mJob != seen && mBand != nullptr && mNext < mBands); });
        if (mStop)
            return;
        seen = mJob;
        work(lock);
    }
}

} // namespace DalvAnalysis
