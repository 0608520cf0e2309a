/*
 * Spreads numbered work over threads that draw the next number from one shared atomic counter, so
 * a slow frame holds up only its own thread.
 */
#include "FrameWorkers.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

void forEachFrame(std::uint32_t count, unsigned workers, const std::function<void(std::uint32_t)>& work)
{
    std::atomic<std::uint32_t> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    const auto serve = [&] {
        for (std::uint32_t n = next++; n < count; n = next++) {
            // An exception leaving a thread's function would end the process, so it is kept for
            // the caller. The loop carries on, and the remaining frames are still worked on.
            try {
                work(n);
            } catch (...) {
                const std::lock_guard lock(failureMutex);
                if (!failure)
                    failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(workers);
    try {
        for (unsigned w = 0; w < workers; ++w)
            threads.emplace_back(serve);
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "defaultclip: %zu of %u coding threads started (%s)\n", threads.size(), workers, e.what());
    }
    if (threads.empty())
        serve();
    for (std::thread& t : threads)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}
