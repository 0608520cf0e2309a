#pragma once

#include <QDebug>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Ends a worker thread already told to stop, from its owner's destructor. The owner's lock guards
// `exited`, which the thread sets (and signals on `wake`) as it leaves. An idle thread is joined; work
// in hand (busy, since `started`) is given what is left of a second, so a call stalled by a mount does
// not hold up the exit: such a thread is detached, to end on its own, and the warning is logged. Returns
// with the lock released.
namespace StoppedThread {

// A healthy piece of work ends well within this; one running longer is taken as stalled.
constexpr auto kStopWait = std::chrono::milliseconds(1000);

inline void end(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, const bool& exited,
    std::thread& thread, bool busy, std::chrono::steady_clock::time_point started, const char* warning)
{
    const auto deadline = busy ? started + kStopWait : std::chrono::steady_clock::now() + kStopWait;
    const bool ended = wake.wait_until(lock, deadline, [&] { return exited; });
    lock.unlock();
    if (ended) {
        thread.join();
    } else {
        qWarning() << warning;
        thread.detach();
    }
}

} // namespace StoppedThread
