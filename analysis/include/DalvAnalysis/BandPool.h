#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace DalvAnalysis {

// A few threads of its own that share the bands of one measurement with the caller. Started by the constructor
// and joined by the destructor. run is called by one thread at a time (its owner); it returns when every band is
// done, and throws the first exception a band threw.
class BandPool {
public:
    // onHelperStart, when set, runs first thing on each helper thread (to lower its priority, name it).
    explicit BandPool(std::size_t helpers, std::function<void()> onHelperStart = {});
    ~BandPool();
    BandPool(const BandPool&) = delete;
    BandPool& operator=(const BandPool&) = delete;

    // The threads a measurement can use: the helpers and the caller.
    std::size_t threads() const { return mHelpers.size() + 1; }

    // Calls band(i) once for each i in [0, bands), on the helpers and the calling thread.
    void run(std::size_t bands, const std::function<void(std::size_t)>& band);

private:
    void helperLoop();
    // Takes and runs bands of the current job until none is left. Called with the lock held; returns with it.
    void work(std::unique_lock<std::mutex>& lock);

    // Guards everything below; helpers wait on mWake, run waits on mDone.
    std::mutex mMutex;
    std::condition_variable mWake;
    std::condition_variable mDone;
    const std::function<void(std::size_t)>* mBand = nullptr;
    std::size_t mBands = 0;
    std::size_t mNext = 0;
    std::size_t mRunning = 0;
    std::size_t mJob = 0;
    std::exception_ptr mError;
    bool mStop = false;
    std::vector<std::thread> mHelpers; // last: started once the members above exist
};

} // namespace DalvAnalysis
