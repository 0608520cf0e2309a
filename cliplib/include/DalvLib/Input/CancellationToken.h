#pragma once

#include <atomic>

namespace DalvLib::Input {

// Stops a long metadata read: the starter keeps it in a shared_ptr shared with the worker and sets the
// flag from its own thread; the reader polls it between frames.
struct CancellationToken {
    std::atomic<bool> cancelled{false};

    void cancel() noexcept { cancelled.store(true, std::memory_order_relaxed); }
    bool isCancelled() const noexcept { return cancelled.load(std::memory_order_relaxed); }
};

} // namespace DalvLib::Input
